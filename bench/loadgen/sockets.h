#pragma once
// Loopback TCP for the load generators: plain non-blocking sockets, watched by epoll.
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kmx::bench
{

// Prints "<program>: what" to stderr and ends the program with status 1.
[[noreturn]] void fail(const std::string& what);

sockaddr_in loopback(std::uint16_t port);
// Low delay and kernel arrival stamps (SO_TIMESTAMPNS).
void tune(int fd);

// A non-blocking socket whose connect to 127.0.0.1:port has begun (or is done); -1 when
// it failed at once. Completion shows as writable; connectResult() tells how it went.
int startConnect(std::uint16_t port);
// 0 once the connect of fd succeeded, else the errno of its failure.
int connectResult(int fd);
// A connected non-blocking, tuned socket to 127.0.0.1:port, or -1 when nobody accepts
// in time.
int connectLoopback(std::uint16_t port, int timeoutMs = 2000);
int connectWithRetry(std::uint16_t port, int attempts, int pauseMs);

// Listening ports come from from..to (both included) instead of the kernel's choice, so
// that a run stays within the ports its user may take on a shared machine.
void usePortRange(std::uint16_t from, std::uint16_t to);
int listenLoopback(std::uint16_t* port);
// A loopback port nobody listens on and not handed out before in this run.
std::uint16_t freePort();

// Blocking send of a whole buffer during set-up (fails the program on an error).
void sendAll(int fd, const std::uint8_t* data, std::size_t size);

// One recvmsg without blocking; *kernelNs gets the kernel's arrival stamp of the
// newest bytes read (0 when there is none). Returns what recvmsg returns.
ssize_t readStamped(int fd, std::uint8_t* buf, std::size_t size, std::uint64_t* kernelNs);

// What the kernel did not take yet of one socket's sends. While bytes wait, the socket
// is watched for writability too (epoll data `tag`); flush() sends them on.
class SendQueue
{
public:
    // Sends now what fits and keeps the rest; false on a send error (errno tells).
    bool send(int epoll, int fd, std::uint64_t tag, const std::uint8_t* data, std::size_t size);
    // On writability: sends what waits; false on a send error.
    bool flush(int epoll, int fd, std::uint64_t tag);
    bool empty() const { return pending_.empty(); }
    void clear() { pending_.clear(); }

private:
    std::vector<std::uint8_t> pending_;
};

} // namespace kmx::bench
