#include "remote_config.h"

#include "common/dailylog.h"
#include "common/hex.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/shell/lang/language_file.h"
#include "remote_listener.h"
#include "remote_view.h"

namespace kmx
{

RemoteConfig::RemoteConfig(RemoteListener& listener, LinkSession& session, DeviceLinkView& view,
                           RemoteView& page, const LanguageFile& lang, DailyLog& log)
    : listener_(listener), session_(session), view_(view), page_(page), lang_(lang), log_(log)
{
    listener_.setEvents({
        [this](int c, const std::string& address) { clientConnected(c, address); },
        [this](int c) { clientRead(c); },
        [this](int c) { clientDisconnected(c); },
        [this](int c, int code) { clientError(c, code); },
    });
}

RemoteConfig::~RemoteConfig()
{
    listener_.setEvents({});
    listener_.close();
    if (open_)
        session_.link().setRemote(false);
}

std::string RemoteConfig::message(int n) const
{
    return lang_.GetMessageA(n);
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
    if (open_)
        return {Opened::Yes, {}};
    DeviceLink& link = session_.link();
    if (link.state().present) {
        view_.MessageShow(message(56));
        return {Opened::UsbModemPresent, message(56)};
    }
    std::string error;
    if (!listener_.listen(port, &error)) {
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
    client_ = 0;
    waiting_.clear();
    unidentifiedSeconds_ = 0;
    frames_.clear();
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
    if (stopRequested_) {
        StopConfigServer();
        return;
    }
    if (client_ != 0 && !identified() && ++unidentifiedSeconds_ >= kIdentifySeconds) {
        dropUnidentified();
        return;
    }
    if (countdown_ <= 0)
        return;
    const LinkState& state = session_.state();
    if (state.connected || state.bootloader) {
        countdown_ = 0; // the modem answered identification
        // Whoever waited will not be served: the port closes when this modem goes.
        for (const auto& [waiting, address] : waiting_)
            listener_.drop(waiting);
        waiting_.clear();
        return;
    }
    if (--countdown_ == 0) {
        session_.link().SendCommand(0x00, {});
        countdown_ = kIdentifyPeriod;
    }
}

bool RemoteConfig::identified() const
{
    const LinkState& state = session_.state();
    return client_ != 0 && (state.connected || state.bootloader);
}

void RemoteConfig::clientConnected(int client, const std::string& address)
{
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
            waiting_.emplace_back(client, address);
        return;
    }
    serve(client, address);
}

void RemoteConfig::dropUnidentified()
{
    trace("Абонент " + address_ + " не ответил как модем KMX за " +
          std::to_string(kIdentifySeconds) + " с: соединение сброшено");
    listener_.drop(client_);
    client_ = 0;
    frames_.clear();
    countdown_ = 0;
    session_.link().setRemote(false);
    page_.showServerState(message(20));
    view_.setDeviceCaption("Remote config: wait ...");
    if (!waiting_.empty()) {
        const auto [next, address] = waiting_.front();
        waiting_.pop_front();
        serve(next, address);
        clientRead(next); // what it sent while it waited
    }
}

void RemoteConfig::serve(int client, const std::string& address)
{
    client_ = client;
    unidentifiedSeconds_ = 0;
    address_ = address;
    frames_.clear();
    page_.showServerState(message(45) + ", IP:" + address);
    trace("Установлено удаленное подключение, IP:" + address);
    session_.link().setRemote(true, address,
                              [this](ByteView data) { return Send_gprs_data(data); });
    countdown_ = 1;
}

void RemoteConfig::clientRead(int client)
{
    while (client == client_) {
        const Bytes block = listener_.read(client, kReadSize);
        if (block.empty())
            return;
        trace("Приняты данные: " + toHex(block));
        frames_.feed(block, [this](ByteView frame) {
            trafficSeen_ = true;
            session_.link().Read_Data(frame, frame::kMarker.size());
        });
    }
}

void RemoteConfig::clientDisconnected(int client)
{
    if (client != client_) {
        std::erase_if(waiting_, [client](const auto& w) { return w.first == client; });
        return;
    }
    client_ = 0;
    frames_.clear();
    trace("Удаленное соединение закрыто!");
    // Nothing more can come: an operation or firmware transfer waiting for an answer stops
    // waiting (its time-out disarmed) instead of reporting a time-out later.
    LinkState& state = session_.state();
    if (state.firmwareUpdating || session_.operationFlag()) {
        state.firmwareUpdating = false;
        session_.progressEnd("0");
    }
    view_.MessageShow(message(57));
    stopRequested_ = true;
}

void RemoteConfig::clientError(int client, int code)
{
    if (client != client_)
        return;
    trace("Ошибка удаленного подключения: " + std::to_string(code));
    if (code == kResetByPeer) {
        view_.MessageShow(message(58));
        stopRequested_ = true;
    }
}

int RemoteConfig::Send_gprs_data(ByteView data)
{
    if (!open_ || client_ == 0)
        return -1;
    const long n = listener_.write(client_, data);
    if (n < 0)
        return -1;
    trace("Отправлены данные: " + toHex(data));
    return static_cast<int>(n);
}

} // namespace kmx
