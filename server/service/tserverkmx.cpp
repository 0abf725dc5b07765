#include "tserverkmx.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/bridges/localtcpport.h"
#include "server/bridges/slotcomport.h"
#include "server/dispatcher/dispatcher_handler.h"
#include "server/service/servicedispatcherbackend.h"
#include "server/service/servicenotify.h"
#include "server/sessions/modemconnection.h"

namespace kmx
{

namespace
{

// The system's reason for a listener that did not open.
std::string listenFailure(const QTcpServer& server)
{
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return std::strerror(EADDRINUSE);
    case QAbstractSocket::SocketAccessError:
        return std::strerror(EACCES);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return std::strerror(EADDRNOTAVAIL);
    case QAbstractSocket::UnsupportedSocketOperationError:
        return std::strerror(EAFNOSUPPORT);
    default:
        return server.errorString().toStdString();
    }
}

// A bind address from the settings: empty is every address.
Expected<QHostAddress> bindAddress(const std::string& text)
{
    if (text.empty())
        return QHostAddress(QHostAddress::Any);
    const QHostAddress address(QString::fromStdString(text));
    if (address.isNull())
        return Expected<QHostAddress>::failure("bind address \"" + text +
                                               "\" is not an IP address");
    return address;
}

std::string addressText(const std::string& bind)
{
    return bind.empty() ? std::string("all addresses") : bind;
}

} // namespace

TServerKMX::TServerKMX(const QString& homeFolder, const QString& comFolder, QObject* parent)
    : QObject(parent), home_(homeFolder), comFolder_(comFolder),
      // IMEIs, telephone numbers and the login are for the service alone.
      ini_((homeFolder + "/" + kSettingsFileName).toStdString(), 0600),
      secrets_((homeFolder + "/" + kKeyFileName).toStdString()),
      log_((homeFolder + "/Log").toStdString()),
      dispatcherBackend_(std::make_unique<ServiceDispatcherBackend>(*this)),
      dispatcher_(std::make_unique<DispatcherHandler>(*dispatcherBackend_))
{
    setObjectName(QStringLiteral("ServerKMX"));
    connections_.reserve(2 * ModemTable::kSlots);
    // The lines of one pass of the event loop go to the log file with one write, before
    // the loop waits again: a write per line cost more than relaying the packet.
    if (auto* loop = QAbstractEventDispatcher::instance()) {
        log_.setDeferred(true);
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { log_.flush(); });
    }
    modemPort_.setObjectName(QStringLiteral("ModemPort"));
    modemPort_.setTakesDescriptors(true);
    modemPort_.setGuardLog("Порт модемов", [this](const std::string& line) { WriteLog(line); });
    // All 256 modems may come back at once after a restart.
    modemPort_.setListenBacklogSize(ModemTable::kSlots);
    connect(&modemPort_, &QTcpServer::newConnection, this, &TServerKMX::ModemPortAccept);
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &TServerKMX::Timer1Timer);
    timer1_.start();
}

TServerKMX::~TServerKMX()
{
    timer1_.stop();
    dispatcher_->closeListener();
    modemPort_.close();
    for (auto& [handle, conn] : connections_) {
        conn->socket()->disconnect(this);
        delete conn;
    }
    connections_.clear();
}

void TServerKMX::WriteLog(std::string_view utf8Message)
{
    log_.WriteLog(utf8Message);
}

std::int64_t TServerKMX::monotonicSecondsNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

Expected<void> TServerKMX::ServiceStart()
{
    // A settings file that is there but cannot be read must not count as missing: the
    // service would come up on the default ports and login, and the next identification
    // would write a file holding only its own section.
    const auto file = ini_.load();
    if (!file) {
        WriteLog("Ошибка чтения ini файла, служба не запущена: " + file.error());
        log_.flush(); // the service does not run: its reason must not wait for a pass
        return Failure{"settings file " + file.error()};
    }
    settings_ = ServerSettings::load(*file, secrets_);
    tcpBind_ = QHostAddress(QString::fromStdString(settings_.tcpBind));
    if (tcpBind_.isNull())
        tcpBind_ = QHostAddress(QHostAddress::LocalHost);
    log_.setFolder((home_ + "/Log").toStdString());
    log_.setKeepDays(settings_.logDays);
    WriteLog("Запуск службы");
    comFolderRefusalLogged_ = false;
    comFolderTrusted();
    if (!settings_.passwordUsable)
        WriteLog("Пароль диспетчера не открывается (" + settings_.passwordError +
                 "); вход диспетчера невозможен, пока не восстановлен файл ключа или disppass "
                 "не записан в ini файл заново");
    for (int i = 0; i < ModemTable::kSlots; ++i)
        ResetSlot(i);
    table_.setCursor(0);
    dispatcher_->endSession();

    closeModemPort();
    std::vector<std::string> problems;
    const auto modemAddress = bindAddress(settings_.modemBind);
    if (modemAddress && modemPort_.listen(*modemAddress, settings_.modemPort)) {
        WriteLog("Открыт порт модемов " + std::to_string(settings_.modemPort));
    } else {
        WriteLog("Ошибка открытия порта модемов");
        const std::string why = modemAddress ? listenFailure(modemPort_) : modemAddress.error();
        WriteLog("Порт модемов " + std::to_string(settings_.modemPort) + " (" +
                 addressText(settings_.modemBind) + "): " + why);
        problems.push_back("modem port " + std::to_string(settings_.modemPort) + " on " +
                           addressText(settings_.modemBind) + " not open: " + why);
    }
    // Logs "Открыт порт диспетчера " and the port, or "Ошибка открытия порта диспетчера".
    const auto dispatcherAddress = bindAddress(settings_.dispatcherBind);
    std::string dispatcherWhy;
    if (!dispatcherAddress) {
        dispatcher_->closeListener();
        WriteLog("Ошибка открытия порта диспетчера");
        dispatcherWhy = dispatcherAddress.error();
    } else if (!dispatcher_->openListener(settings_.dispatcherPort, *dispatcherAddress)) {
        dispatcherWhy = listenFailure(dispatcher_->listener());
    }
    if (!dispatcherWhy.empty()) {
        WriteLog("Порт диспетчера " + std::to_string(settings_.dispatcherPort) + " (" +
                 addressText(settings_.dispatcherBind) + "): " + dispatcherWhy);
        problems.push_back("dispatcher port " + std::to_string(settings_.dispatcherPort) + " on " +
                           addressText(settings_.dispatcherBind) + " not open: " + dispatcherWhy);
    }
    log_.flush();
    std::string status;
    for (const std::string& p : problems) {
        if (problemReport_)
            problemReport_(p);
        status += (status.empty() ? "" : "; ") + p;
    }
    if (status.empty())
        status = "modem port " + std::to_string(settings_.modemPort) + ", dispatcher port " +
                 std::to_string(settings_.dispatcherPort) + " open";
    // The service counts as started also with a listener closed; the status says which.
    if (auto told = notifyServiceManager("READY=1\nSTATUS=" + status); !told)
        WriteLog("Сообщение о готовности службы не отправлено: " + told.error());
    return {};
}

bool TServerKMX::ServiceStop()
{
    notifyServiceManager("STOPPING=1");
    closeModemPort();
    dispatcher_->closeListener();
    for (int i = 0; i < ModemTable::kSlots; ++i)
        ResetSlot(i);
    WriteLog("Остановка службы");
    log_.flush();
    return true;
}

void TServerKMX::closeModemPort()
{
    modemPort_.close();
    // Closing the listener drops every modem connection with it.
    std::vector<std::uint32_t> handles;
    for (const auto& entry : connections_)
        handles.push_back(entry.first);
    std::sort(handles.begin(), handles.end()); // oldest first, as they came
    for (std::uint32_t h : handles)
        endConnection(h, CloseReason::PortClosed);
}

} // namespace kmx
