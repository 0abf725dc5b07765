#pragma once
// The field modem's TCP connection: it dials the configurator's remote-configuration port and
// speaks the same frames as on its USB port.
#include <optional>
#include <string>

#include "common/bytes.h"

namespace kmx::sim
{

struct DialTarget {
    std::string host;
    std::string port;
};

// "HOST:PORT" (a bracketed IPv6 address "[::1]:PORT" too); none when it is not that.
std::optional<DialTarget> parseDialTarget(const std::string& text);

class TcpLink
{
public:
    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Connects to the first address of `target` that answers; on failure `error` says why.
    bool dial(const DialTarget& target, std::string* error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The address the connection was made to, "HOST:PORT" as numbers.
    const std::string& peer() const { return peer_; }

    // One read of what is there (after poll reported the socket readable); `closed` is set
    // when the peer has closed or the connection broke (lastError() then says why).
    Bytes readSome(bool* closed);
    bool write(ByteView data);
    const std::string& lastError() const { return lastError_; }

private:
    int fd_ = -1;
    std::string peer_;
    std::string lastError_;
};

} // namespace kmx::sim
