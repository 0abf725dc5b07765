/*
 * Runs a short, blocking dispatcher session over loopback. The constructor connects and logs in,
 * and every query goes through ask, which writes the whole request and then reads into pending_
 * until a message with the wanted command, or a status message, can be scanned out of it. Bytes
 * after the matched message stay in pending_ for the next call, so queries must run one after
 * another on one probe. listModems asks for the count and then fetches each record by index, and
 * slotsInUse asks for the state of each IMEI. Failures show up as empty results or as the text in
 * error_.
 */
#include "dispatcherprobe.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/dispatcher_scanner.h"
#include "sockets.h"
#include "traffic.h"

namespace kmx::bench
{

DispatcherProbe::DispatcherProbe(std::uint16_t port, const std::string& login,
                                 const std::string& password, int timeoutMs)
    : timeoutMs_(timeoutMs)
{
    // When the connect fails, fd_ stays negative, so every later ask returns nothing at once.
    fd_ = connectLoopback(port, timeoutMs);
    if (fd_ < 0) {
        error_ = "the dispatcher port " + std::to_string(port) + " does not accept";
        return;
    }
    AuthenticateRequest auth;
    auth.credentials.login = login;
    auth.credentials.password = password;
    // The answer to the log-in is awaited as a Status message.
    const auto answer = ask(auth.encode(drawScrambleKey()), DispatcherCommand::Status);
    if (!answer) {
        error_ = "no answer to the log-in";
        return;
    }
    const auto status = DispatcherShortMessage::decode(*answer);
    // A status that does not decode is reported as -1. Any status other than LoginAccepted sets
    // error_, which makes ok() false.
    if (!status || status->header.status != std::uint8_t(DispatcherStatus::LoginAccepted))
        error_ = "log-in refused (status " +
                 std::to_string(status ? int(status->header.status) : -1) +
                 "; the password is KMX_DISP_PASSWORD)";
}

DispatcherProbe::~DispatcherProbe()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<Bytes> DispatcherProbe::ask(const Bytes& request, DispatcherCommand answer)
{
    if (fd_ < 0)
        return std::nullopt;
    std::size_t done = 0;
    while (done < request.size()) {
        // MSG_NOSIGNAL makes a peer that has closed produce an error here instead of SIGPIPE, and
        // that error ends the call with nothing.
        const ssize_t n = ::send(fd_, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        // When the send buffer is full, the loop waits up to timeoutMs_ for room and then resends
        // from done. A wait that times out gives up.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs_) != 1)
                return std::nullopt;
            continue;
        }
        if (n <= 0)
            return std::nullopt;
        done += std::size_t(n);
    }
    // A single deadline covers the whole answer, however many reads it takes.
    const std::uint64_t giveUp = monoNs() + std::uint64_t(timeoutMs_) * 1000000ull;
    for (;;) {
        // Each pass rescans all of pending_. The erase removes everything up to the end of the
        // match, so unrelated messages before the match are dropped with it.
        for (const DispatcherMessage& m :
             scanDispatcherMessages(pending_, DispatcherSide::Server)) {
            if (m.header.command != std::uint8_t(answer) &&
                m.header.command != std::uint8_t(DispatcherCommand::Status))
                continue;
            Bytes out(m.bytes.begin(), m.bytes.end());
            pending_.erase(pending_.begin(), pending_.begin() + long(m.offset + m.bytes.size()));
            return out;
        }
        const std::uint64_t now = monoNs();
        if (now >= giveUp)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // The remaining time is rounded down to milliseconds, plus one. With 0.4 ms left, the
        // timeout is 0 + 1 = 1 ms rather than a poll that returns at once.
        if (::poll(&p, 1, int((giveUp - now) / 1000000ull) + 1) != 1)
            return std::nullopt;
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        // recv returning 0 means the server closed the link. EAGAIN and EINTR just loop back to
        // rescan and recheck the deadline.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return std::nullopt;
        if (n > 0)
            pending_.insert(pending_.end(), buf, buf + n);
    }
}

std::vector<ModemParamsRecord> DispatcherProbe::listModems()
{
    std::vector<ModemParamsRecord> modems;
    DispatcherWordMessage count;
    count.header = {DispatcherSide::Dispatcher, DispatcherCommand::GetModemCount};
    const auto answer = ask(count.encode(), DispatcherCommand::GetModemCount);
    const auto n = answer ? DispatcherWordMessage::decode(*answer) : std::nullopt;
    if (!n || n->header.command != std::uint8_t(DispatcherCommand::GetModemCount))
        return modems;
    // The loop stops at the first answer that does not decode or that has a nonzero status, so a
    // partial list is returned.
    for (std::uint16_t i = 0; i < n->value; ++i) {
        DispatcherWordMessage get;
        get.header = {DispatcherSide::Dispatcher, DispatcherCommand::GetModemParams};
        get.value = i;
        const auto a = ask(get.encode(), DispatcherCommand::GetModemParams);
        const auto r = a ? ModemParamsRecord::decode(*a) : std::nullopt;
        if (!r || r->header.status != 0)
            break;
        modems.push_back(*r);
    }
    return modems;
}

std::optional<int> DispatcherProbe::slotsInUse(const std::vector<std::string>& imeis)
{
    int inUse = 0;
    for (std::size_t i = 0; i < imeis.size(); ++i) {
        ModemStateRequest req;
        // row is the IMEI's index in imeis. A single undecodable answer makes the whole result
        // nothing, even if some slots were already counted.
        req.row = std::uint16_t(i);
        req.imei = imeis[i];
        const auto a = ask(req.encode(), DispatcherCommand::GetModemState);
        const auto r = a ? ModemStateRecord::decode(*a) : std::nullopt;
        if (!r)
            return std::nullopt;
        if (r->header.status == 0)
            ++inUse;
    }
    return inUse;
}

} // namespace kmx::bench
