/*
 * Serves one remote modem at a time through a RemoteListener and plugs it into the LinkSession as
 * its device link. open() starts listening unless a USB modem is present, and suspends the serial
 * search. An allowed caller is served at once, or queued while the served one has not identified.
 * serve() routes the link's sends through Send_gprs_data and received frames into Read_Data. Each
 * onSearchTick() call carries out a requested stop, drops a caller that stays unidentified, and
 * repeats the identification command. consentToSend() asks the user before a configuration write
 * or a password goes to a remote caller.
 */
#include "remote_config.h"

#include <cctype>

#include "common/dailylog.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/devicelink/monitoring_record.h"
#include "configurator/devicelink/trace_masker.h"
#include "configurator/shell/lang/language_file.h"
#include "remote_listener.h"
#include "remote_view.h"

namespace kmx
{

namespace
{
// Letters and digits as they are; any other character (a control byte, a separator that
// could pass for more text) as one '?'.
std::string plainImei(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A line break in "12\n34" gives "12?34"; non-ASCII bytes are never kept, even where
        // isalnum would accept them.
        if (c < 0x80 && std::isalnum(c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '?';
        // A two-byte UTF-8 letter yields one '?', not two, because its continuation bytes are
        // skipped.
        if (c >= 0xC0) // the rest of a UTF-8 sequence belongs to the same character
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
    }
    return out;
}

std::string replaced(std::string text, const std::string& mark, const std::string& value)
{
    // The search resumes after the inserted value, so a value that itself contains the mark is not
    // replaced again.
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}
} // namespace

std::string RemoteCaller::endpoint() const
{
    // IPv6 addresses are bracketed so the port stays readable: "2001:db8::1" with port 5000 gives
    // "[2001:db8::1]:5000".
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return host + ":" + std::to_string(port);
}

RemoteConfig::RemoteConfig(RemoteListener& listener, LinkSession& session, DeviceLinkView& view,
                           RemoteView& page, const LanguageFile& lang, DailyLog& log)
    : listener_(listener), session_(session), view_(view), page_(page), lang_(lang), log_(log)
{
    // The handlers are connected, readable, disconnected and error, in that order; the destructor
    // clears them before closing.
    listener_.setEvents({
        [this](int c, const std::string& address, std::uint16_t port) {
            clientConnected(c, address, port);
        },
        [this](int c) { clientRead(c); },
        [this](int c) { clientDisconnected(c); },
        [this](int c, int code) { clientError(c, code); },
    });
    session_.setSendCheck([this](SendConsent what) { return consentToSend(what); });
}

RemoteConfig::~RemoteConfig()
{
    // Both hooks are removed before the listener closes, so nothing it reports reaches a
    // half-destroyed object.
    session_.setSendCheck({});
    listener_.setEvents({});
    listener_.close();
    if (open_)
        session_.link().setRemote(false);
}

std::string RemoteConfig::message(int n) const
{
    return lang_.GetMessageA(n);
}

void RemoteConfig::clearStream()
{
    frames_.clear();
    received_.clear();
}

void RemoteConfig::trace(const std::string& line)
{
    log_.WriteLog(line);
}

std::uint16_t RemoteConfig::port() const
{
    return listener_.port();
}

RemoteConfig::OpenResult RemoteConfig::open(std::uint16_t port)
{
    // A second open while listening succeeds without doing anything.
    if (open_)
        return {Opened::Yes, {}};
    DeviceLink& link = session_.link();
    // While a modem is present on the link, the server does not open; the message is shown and
    // also returned.
    if (link.state().present) {
        view_.MessageShow(message(56));
        return {Opened::UsbModemPresent, message(56)};
    }
    std::string error;
    if (!listener_.listen(port, &error)) {
        // A failed listen closes the listener, so it is left in no half-open state.
        listener_.close();
        return {Opened::Failed, error};
    }
    open_ = true;
    page_.serverOpened(true);
    page_.showServerState(message(20));
    // The serial search stops, and a port it was trying is let go.
    link.setSearchSuspended(true);
    link.ClosePort();
    view_.setDeviceCaption("Remote config: wait ...");
    return {Opened::Yes, {}};
}

void RemoteConfig::StopConfigServer()
{
    listener_.close();
    open_ = false;
    // Every per-caller state is cleared along with the listener, and the serial search resumes.
    client_ = 0;
    waiting_.clear();
    unidentifiedSeconds_ = 0;
    clearStream();
    stopRequested_ = false;
    page_.serverOpened(false);
    page_.showServerState(message(59));
    DeviceLink& link = session_.link();
    link.setRemote(false);
    trafficSeen_ = false;
    countdown_ = 0;
    link.setSearchSuspended(false);
    // A modem served over the port is gone with it: the menu and the poll stop as after a
    // lost serial connection, instead of waiting on a link that no longer exists.
    if (link.state().connected || link.state().bootloader)
        link.ClosePortConnection();
}

void RemoteConfig::onSearchTick()
{
    // A stop requested by a disconnect or reset event runs here, on the next call, not inside the
    // listener event that asked for it.
    if (stopRequested_) {
        StopConfigServer();
        return;
    }
    // Calls are counted while the served caller has not identified. At kIdentifySeconds it is
    // dropped and the first waiting caller is served.
    if (client_ != 0 && !identified() && ++unidentifiedSeconds_ >= kIdentifySeconds) {
        dropUnidentified();
        return;
    }
    // A countdown of 0 means no identification is under way.
    if (countdown_ <= 0)
        return;
    const LinkState& state = session_.state();
    if (state.connected || state.bootloader) {
        countdown_ = 0; // the modem answered identification
        // Whoever waited will not be served: the port closes when this modem goes.
        for (const Waiting& w : waiting_)
            listener_.drop(w.client);
        waiting_.clear();
        return;
    }
    // Each time the countdown reaches zero, command 0x00 goes out with no data and the countdown
    // restarts at kIdentifyPeriod.
    if (--countdown_ == 0) {
        session_.link().SendCommand(0x00, {});
        countdown_ = kIdentifyPeriod;
    }
}

bool RemoteConfig::identified() const
{
    const LinkState& state = session_.state();
    // Identified means someone is served and the link reports a connected modem or a bootloader.
    return client_ != 0 && (state.connected || state.bootloader);
}

void RemoteConfig::clientConnected(int client, const std::string& address, std::uint16_t port)
{
    // The allow list is checked before anything else; a refused caller is dropped and logged.
    if (!allowed_.allows(address)) {
        listener_.drop(client);
        trace("Вызов с адреса " + address + " отклонён: адрес не в списке разрешённых");
        return;
    }
    if (client_ != 0) {
        // One modem at a time: a second caller would otherwise speak for the one served. It
        // waits while the one served has not identified, in case that one is not a modem.
        if (identified() || waiting_.size() >= kMaxWaiting)
            listener_.drop(client);
        else
            waiting_.push_back({client, address, port});
        return;
    }
    // With nobody served, the caller is served at once.
    serve({client, address, port});
}

void RemoteConfig::dropUnidentified()
{
    trace("Абонент " + address_ + " не ответил как модем KMX за " +
          std::to_string(kIdentifySeconds) + " с: соединение сброшено");
    listener_.drop(client_);
    client_ = 0;
    clearStream();
    countdown_ = 0;
    session_.link().setRemote(false);
    // A consent given for the dropped caller is withdrawn along with it.
    session_.withdrawConsent();
    stateShown_ = message(20);
    page_.showServerState(stateShown_);
    view_.setDeviceCaption("Remote config: wait ...");
    if (!waiting_.empty()) {
        const Waiting next = waiting_.front();
        waiting_.pop_front();
        serve(next);
        // Its earlier readable signals were ignored while it waited, so its data is read now.
        clientRead(next.client); // what it sent while it waited
    }
}

void RemoteConfig::serve(const Waiting& caller)
{
    client_ = caller.client;
    unidentifiedSeconds_ = 0;
    address_ = caller.address;
    peerPort_ = caller.port;
    // A snapshot of the record count, so caller() reports an IMEI only from records received after
    // this serve.
    recordsAtServe_ = session_.recordsReceived();
    session_.withdrawConsent();
    clearStream();
    stateShown_ = message(45) + ", IP:" + address_;
    page_.showServerState(stateShown_);
    trace("Установлено удаленное подключение, IP:" + address_);
    // From here on, the link's sends go to this caller.
    session_.link().setRemote(true, address_,
                              [this](ByteView data) { return Send_gprs_data(data); });
    // A countdown of 1 sends the first identification command on the next tick.
    countdown_ = 1;
}

RemoteCaller RemoteConfig::caller() const
{
    RemoteCaller c;
    if (client_ == 0)
        return c;
    c.address = address_;
    c.port = peerPort_;
    // The model is reported only once the modem has identified; before that it stays empty.
    if (identified())
        c.model = TypeDeviceToString(session_.state().deviceType);
    // A record an earlier modem left behind says nothing about this one.
    if (session_.recordsReceived() > recordsAtServe_)
        c.imei = plainImei(monitoring::imeiText(session_.monitoringRecord()));
    return c;
}

void RemoteConfig::showCallerState()
{
    if (client_ == 0 || !identified())
        return;
    const RemoteCaller c = caller();
    std::string text = message(45) + ", IP:" + c.endpoint() + ", " + c.model;
    if (!c.imei.empty())
        text += ", IMEI " + c.imei;
    // clientRead calls this after every block, so the page changes only when the text does.
    if (text == stateShown_)
        return;
    stateShown_ = text;
    page_.showServerState(text);
}

std::string RemoteConfig::consentQuestion(SendConsent what) const
{
    const RemoteCaller c = caller();
    std::string text =
        c.imei.empty()
            ? lang_.GetString("Remote", "NoImei",
                              "Модем на удаленном подключении не сообщил свой IMEI (адрес %2, "
                              "модель %3): неизвестно, какой это модем.//\\ The modem on the "
                              "remote link has not reported its IMEI (address %2, model %3): "
                              "which modem it is is not known.")
            : lang_.GetString("Remote", "Modem",
                              "Модем на удаленном подключении: IMEI %1, адрес %2, модель "
                              "%3.//\\ The modem on the remote link: IMEI %1, address %2, "
                              "model %3.");
    text = replaced(text, "%1", c.imei);
    text = replaced(text, "%2", c.endpoint());
    // The model falls back to "?" when the modem has not identified.
    text = replaced(text, "%3", c.model.empty() ? "?" : c.model);
    text += "\n";
    text += what == SendConsent::ConfigurationWrite
                ? lang_.GetString("Remote", "WriteQuestion",
                                  "Записать в него конфигурацию?//\\ Write the configuration "
                                  "into it?")
                : lang_.GetString("Remote", "PasswordQuestion",
                                  "Отправить ему пароль?//\\ Send it the password?");
    return text;
}

bool RemoteConfig::consentToSend(SendConsent what)
{
    if (!session_.remoteLink() || client_ == 0)
        return true; // the serial link, or nobody to send to: nothing goes to a caller
    // client_ is recorded before asking and compared afterwards. A yes for a caller that has since
    // gone or been replaced, or for a closed server, counts as no.
    const int asked = client_;
    const RemoteCaller who = caller();
    const bool yes = page_.confirmSend(who, consentQuestion(what));
    // The answer holds for the caller it named only: one that went meanwhile takes it along.
    const bool given = yes && open_ && client_ == asked;
    trace(std::string(what == SendConsent::ConfigurationWrite ? "Запись конфигурации"
                                                              : "Отправка пароля") +
          " модему " + who.endpoint() + ", IMEI " + (who.imei.empty() ? "не сообщён" : who.imei) +
          (given ? ": подтверждена" : ": отменена"));
    return given;
}

void RemoteConfig::clientRead(int client)
{
    // The condition is checked before each block, so reading stops once this client is no longer
    // the one served.
    while (client == client_) {
        const Bytes block = listener_.read(client, kReadSize);
        if (block.empty())
            return;
        trace("Приняты данные: " + received_.hex(block));
        // frames_ assembles frames across blocks. Each whole frame marks traffic as seen and goes
        // to Read_Data with the marker size.
        frames_.feed(block, [this](ByteView frame) {
            trafficSeen_ = true;
            session_.link().Read_Data(frame, frame::kMarker.size());
        });
        showCallerState();
    }
}

void RemoteConfig::clientDisconnected(int client)
{
    if (client != client_) {
        // A waiting caller that leaves is only removed from the queue.
        std::erase_if(waiting_, [client](const Waiting& w) { return w.client == client; });
        return;
    }
    client_ = 0;
    clearStream();
    session_.withdrawConsent();
    trace("Удаленное соединение закрыто!");
    // Nothing more can come: an operation or firmware transfer waiting for an answer stops
    // waiting (its time-out disarmed) instead of reporting a time-out later.
    LinkState& state = session_.state();
    if (state.firmwareUpdating || session_.operationFlag()) {
        state.firmwareUpdating = false;
        session_.progressEnd("0");
    }
    view_.MessageShow(message(57));
    // The server is stopped on the next tick by onSearchTick().
    stopRequested_ = true;
}

void RemoteConfig::clientError(int client, int code)
{
    // Errors of waiting callers are ignored.
    if (client != client_)
        return;
    trace("Ошибка удаленного подключения: " + std::to_string(code));
    // Only a reset by the peer stops the server; other codes are only logged.
    if (code == kResetByPeer) {
        view_.MessageShow(message(58));
        stopRequested_ = true;
    }
}

int RemoteConfig::Send_gprs_data(ByteView data)
{
    // -1 when nobody is served or the write fails, in which case nothing is logged.
    if (!open_ || client_ == 0)
        return -1;
    const long n = listener_.write(client_, data);
    if (n < 0)
        return -1;
    // The data is logged masked, as frame::maskedHex gives it.
    trace("Отправлены данные: " + frame::maskedHex(data));
    return static_cast<int>(n);
}

} // namespace kmx
