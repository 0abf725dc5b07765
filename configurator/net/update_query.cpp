/*
 * Each question opens a fresh connection; the connect handler starts a short single-shot delay
 * whose expiry sends the question once, the first non-empty read is taken as the whole answer, and
 * end() closes everything. mode_ is the shared state: None means no question is pending, and the
 * handlers and secondTick check it so each question ends with one queryEnded.
 */
#include "update_query.h"

namespace kmx::net
{

UpdateQuery::UpdateQuery(NetTransport& transport, UpdateQueryEvents& events)
    : transport_(transport), events_(events)
{
    delay_.setSingleShot(true);
    delay_.setInterval(kSendDelayMs);
    QObject::connect(&delay_, &QTimer::timeout, [this] { sendQuestion(); });
}

UpdateQuery::~UpdateQuery()
{
    // Handlers are cleared before close, so closing cannot call back into an object being
    // destroyed.
    transport_.setHandlers({});
    transport_.close();
}

void UpdateQuery::askFirmware(const ServerEndpoint& server, int deviceType)
{
    deviceType_ = deviceType;
    ask(server, Mode::Firmware);
}

void UpdateQuery::askConfigurator(const ServerEndpoint& server)
{
    ask(server, Mode::Configurator);
}

void UpdateQuery::ask(const ServerEndpoint& server, Mode mode)
{
    delay_.stop();
    // mode_ is None while the old connection closes, so its close or error handlers find no
    // question and report nothing.
    mode_ = Mode::None;
    transport_.close();
    mode_ = mode;
    connected_ = false;
    sent_ = false;
    timeout_ = kAnswerSeconds;
    transport_.setHandlers({[this] {
                                connected_ = true;
                                delay_.start();
                            },
                            [this] { onReadable(); },
                            [this] {
                                // A close before any answer still ends the question, with
                                // queryEnded alone.
                                if (end())
                                    events_.queryEnded();
                            },
                            [this](int code, const std::string& text) {
                                if (!end())
                                    return;
                                events_.queryFailed(code, text);
                                events_.queryEnded();
                            }});
    transport_.open(server.host, server.port);
}

void UpdateQuery::sendQuestion()
{
    // Once per question, whether the wait's timer or a caller runs it first.
    if (mode_ == Mode::None || !connected_ || sent_)
        return;
    delay_.stop();
    sent_ = true;
    // Sent without a terminating zero or line end.
    transport_.write(mode_ == Mode::Firmware ? "Get_FW,type=" + QByteArray::number(deviceType_)
                                             : QByteArray("Get_CONFUPD:KMX232(485)#"));
    // The wait for the answer restarts once the question is sent.
    timeout_ = kAnswerSeconds;
}

void UpdateQuery::onReadable()
{
    const QByteArray answer = transport_.read(kAnswerRead);
    // An empty read is ignored; one read of at most kAnswerRead bytes is the full answer.
    if (mode_ == Mode::None || answer.isEmpty())
        return;
    // The mode is kept because end() resets it to None and it picks the event.
    const Mode mode = mode_;
    end();
    if (mode == Mode::Firmware)
        events_.firmwareOffered(answer.toStdString());
    else
        events_.configuratorOffered(answer.toStdString());
    events_.queryEnded();
}

void UpdateQuery::secondTick()
{
    // With timeout_ at 10, the tenth tick brings it to 0 and ends the question; 0 or below means
    // no countdown.
    if (mode_ == Mode::None || timeout_ <= 0 || --timeout_ > 0)
        return;
    end();
    events_.queryTimedOut();
    events_.queryEnded();
}

bool UpdateQuery::end()
{
    if (mode_ == Mode::None)
        return false;
    mode_ = Mode::None;
    timeout_ = 0;
    delay_.stop();
    transport_.close();
    return true;
}

} // namespace kmx::net
