#pragma once
// What the server's integration tests share: an event loop, free loopback ports, a
// service in a temporary home folder, and its log read back as UTF-8.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "server/service/tserverkmx.h"
#include "tools/fieldmodem/fieldmodem.h"

namespace kmx::test
{

// Lets the event loop run for a short while (for "nothing happens" checks).
void spin(int ms);

// A running service with its modem port on a free loopback port.
struct ServiceUnderTest {
    explicit ServiceUnderTest(const std::string& extraIni = {});
    TempDir home;
    TempDir comDir;
    quint16 modemPort = 0;
    quint16 dispatcherPort = 0;
    std::unique_ptr<TServerKMX> service;

    std::string iniPath() const;
    // The lines the service has written so far, deferred ones included.
    std::string log() const
    {
        service->log().flush();
        return readLog(home.file("Log"));
    }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool waitLog(const std::string& text, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return logHas(text); }, timeoutMs);
    }
};

// A simulated modem connecting to the service, identifying itself as r once connected.
std::unique_ptr<FieldModem> connectModem(const ServiceUnderTest& s, const IdentifyRecord& r);

// A raw loopback socket that reads only when told to: a peer that stops reading.
class StalledPeer
{
public:
    // A small receive buffer, so the sender's queue fills quickly.
    explicit StalledPeer(quint16 port, int receiveBuffer = 4096);
    ~StalledPeer();
    bool ok() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes);
    // Reads whatever is waiting, without blocking.
    QByteArray readNow();
    // True once the server has closed (or reset) the connection.
    bool closedByPeer();

private:
    int fd_ = -1;
};

} // namespace kmx::test
