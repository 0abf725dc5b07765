#pragma once
// A short blocking dispatcher session for figures: log in, list the modems of the
// server's settings, and ask which of them hold a slot now.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/dispatcher_records.h"

namespace kmx::bench
{

class DispatcherProbe
{
public:
    // Connects to 127.0.0.1:port and logs in; error() tells why when ok() is false.
    DispatcherProbe(std::uint16_t port, const std::string& login, const std::string& password,
                    int timeoutMs = 10000);
    ~DispatcherProbe();
    DispatcherProbe(const DispatcherProbe&) = delete;
    DispatcherProbe& operator=(const DispatcherProbe&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The modem sections of the server's settings, in file order.
    std::vector<ModemParamsRecord> listModems();
    // How many of these IMEIs hold a slot now (identified, or connected and not yet
    // timed out); nothing when the server did not answer.
    std::optional<int> slotsInUse(const std::vector<std::string>& imeis);

private:
    // Sends a request and waits for the server's answer with this command code (or a
    // status answer); the answer's bytes, or nothing on a time-out or a closed link.
    std::optional<Bytes> ask(const Bytes& request, DispatcherCommand answer);

    int fd_ = -1;
    int timeoutMs_;
    Bytes pending_;
    std::string error_;
};

} // namespace kmx::bench
