#pragma once
// The two questions to the update server: the newest firmware for a device type, and the
// newest configurator release. One connection per question; the answer is the offered
// file's name. The owner's one-second timer calls secondTick(): a question without an
// answer within kAnswerSeconds (from its start, connecting included) is dropped silently.
#include <QTimer>
#include <string>

#include "configurator/net/net_transport.h"
#include "configurator/net/server_endpoint.h"

namespace kmx::net
{

class UpdateQueryEvents
{
public:
    virtual ~UpdateQueryEvents() = default;
    virtual void firmwareOffered(const std::string& answer) = 0;
    virtual void configuratorOffered(const std::string& answer) = 0;
    virtual void queryFailed(int socketCode, const std::string& text) = 0;
    virtual void queryTimedOut() {}
    // The question is over: answered, closed without an answer, failed or timed out.
    virtual void queryEnded() {}
};

class UpdateQuery
{
public:
    enum class Mode { None = 0, Firmware = 1, Configurator = 2 };
    static constexpr int kAnswerSeconds = 10;
    static constexpr int kSendDelayMs = 100;
    static constexpr qint64 kAnswerRead = 2048;

    UpdateQuery(NetTransport& transport, UpdateQueryEvents& events);
    ~UpdateQuery();
    UpdateQuery(const UpdateQuery&) = delete;
    UpdateQuery& operator=(const UpdateQuery&) = delete;

    // deviceType: the identified modem's type byte, 10 while none is identified.
    void askFirmware(const ServerEndpoint& server, int deviceType);
    void askConfigurator(const ServerEndpoint& server);

    // The short wait after connecting has passed (its timer's handler).
    void sendQuestion();
    void secondTick();
    Mode mode() const { return mode_; }
    int secondsLeft() const { return timeout_; }

private:
    void ask(const ServerEndpoint& server, Mode mode);
    void onReadable();
    // Drops the question; false when none was pending.
    bool end();

    NetTransport& transport_;
    UpdateQueryEvents& events_;
    Mode mode_ = Mode::None;
    int deviceType_ = 10;
    bool connected_ = false;
    bool sent_ = false; // the question went out on this connection
    int timeout_ = 0;
    QTimer delay_;
};

} // namespace kmx::net
