#pragma once
// Event-loop helpers for tests of Qt programs (Qt Core and Network): an application
// object, free loopback ports, waiting on the event loop, and daily logs read back.
#include <QtGlobal>
#include <functional>
#include <string>

namespace kmx::test
{

void ensureApp();
// A free loopback port, not handed out before in this run.
quint16 freePort();
// Runs the event loop until pred() holds or the time is up (generous: shared machines).
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);
// All log files of a folder, in name order, as UTF-8.
std::string readLog(const std::string& logFolder);
// A program of the build's bin folder ($KMX_BIN_DIR).
QString binProgram(const char* name);

} // namespace kmx::test
