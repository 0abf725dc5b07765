#pragma once
// The dispatcher commands: one message in, at most one answer out. No sockets here;
// the handler that owns the connections sends the answer and then runs what must
// follow it.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/dispatcher_scanner.h"
#include "common/repeatedline.h"
#include "server/dispatcher/dispatcher_backend.h"
#include "server/dispatcher/dispatcher_session.h"

namespace kmx
{

struct DispatcherReply {
    Bytes answer; // empty: nothing is sent
    // The start steps are to be run again once the answer is out.
    bool restartService = false;
    // An Authenticate that was checked: its status (accepted, wrong login or password).
    std::optional<DispatcherStatus> login;
};

class DispatcherCommands
{
public:
    DispatcherCommands(DispatcherBackend& backend, DispatcherSession& session)
        : backend_(backend), session_(session)
    {
    }

    // Handles one request found by the scanner, received from `peer`.
    DispatcherReply handle(const DispatcherMessage& message, const DispatcherPeer& peer);
    // A start: the notices given once per run may be given again.
    void resetNotices() { factoryPasswordNoticed_ = false; }
    // The connection is gone: the count of its repeated refusals, if any, is logged.
    void peerGone(const DispatcherPeer& peer);

private:
    DispatcherReply authenticate(const DispatcherMessage& message, const DispatcherPeer& peer);
    DispatcherReply getModemCount();
    DispatcherReply getModemParams(const DispatcherMessage& message);
    DispatcherReply getMaxConnections();
    DispatcherReply getModemState(const DispatcherMessage& message);
    DispatcherReply setModemParams(const DispatcherMessage& message);
    DispatcherReply getServerParams();
    DispatcherReply setServerParams(const DispatcherMessage& message);

    DispatcherReply refuseLogin(DispatcherStatus status, const std::string& why,
                                const DispatcherPeer& peer);
    void endRefusals(const DispatcherPeer& peer);

    DispatcherBackend& backend_;
    DispatcherSession& session_;
    bool factoryPasswordNoticed_ = false;
    // Per connection: its run of identical refused log-ins, logged once with a count.
    std::map<std::pair<std::string, std::uint16_t>, RepeatedLine> refusals_;
};

// The status answer (code 4) with `status`.
Bytes dispatcherStatusAnswer(DispatcherStatus status);

} // namespace kmx
