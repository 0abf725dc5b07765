#pragma once
// Readiness and status for the service manager (systemd's Type=notify): one datagram of
// "KEY=value" lines to the socket named by $NOTIFY_SOCKET (a path, or '@' and an abstract
// name). Without $NOTIFY_SOCKET nothing is sent.
#include <string>

#include "common/expected.h"

namespace kmx
{

// Sends `state` ("READY=1\nSTATUS=..."); fails, saying why, when the socket cannot take it.
// Succeeds without sending when no service manager asked for it.
Expected<void> notifyServiceManager(const std::string& state);

} // namespace kmx
