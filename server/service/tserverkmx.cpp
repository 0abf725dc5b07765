#include "tserverkmx.h"

#include <QTcpSocket>

#include "server/bridges/localtcpport.h"
#include "server/bridges/slotcomport.h"
#include "server/dispatcher/dispatcher_handler.h"
#include "server/service/servicedispatcherbackend.h"
#include "server/sessions/modemconnection.h"

namespace kmx
{

TServerKMX::TServerKMX(const QString& homeFolder, const QString& comFolder, QObject* parent)
    : QObject(parent), home_(homeFolder), comFolder_(comFolder),
      ini_((homeFolder + "/" + kSettingsFileName).toStdString()),
      secrets_((homeFolder + "/" + kKeyFileName).toStdString()),
      log_((homeFolder + "/Log").toStdString()),
      dispatcherBackend_(std::make_unique<ServiceDispatcherBackend>(*this)),
      dispatcher_(std::make_unique<DispatcherHandler>(*dispatcherBackend_))
{
    setObjectName(QStringLiteral("ServerKMX"));
    modemPort_.setObjectName(QStringLiteral("ModemPort"));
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

bool TServerKMX::ServiceStart()
{
    settings_ = ServerSettings::load(ini_, secrets_);
    tcpBind_ = QHostAddress(QString::fromStdString(settings_.tcpBind));
    if (tcpBind_.isNull())
        tcpBind_ = QHostAddress(QHostAddress::LocalHost);
    log_.setFolder((home_ + "/Log").toStdString());
    WriteLog("Запуск службы");
    comFolderRefusalLogged_ = false;
    comFolderTrusted();
    for (int i = 0; i < ModemTable::kSlots; ++i)
        ResetSlot(i);
    table_.setCursor(0);
    dispatcher_->endSession();

    closeModemPort();
    if (modemPort_.listen(QHostAddress::Any, settings_.modemPort))
        WriteLog("Открыт порт модемов " + std::to_string(settings_.modemPort));
    else
        WriteLog("Ошибка открытия порта модемов");
    // Logs "Открыт порт диспетчера " and the port, or "Ошибка открытия порта диспетчера".
    dispatcher_->openListener(settings_.dispatcherPort);
    return true;
}

bool TServerKMX::ServiceStop()
{
    closeModemPort();
    dispatcher_->closeListener();
    for (int i = 0; i < ModemTable::kSlots; ++i)
        ResetSlot(i);
    WriteLog("Остановка службы");
    return true;
}

void TServerKMX::closeModemPort()
{
    modemPort_.close();
    // Closing the listener drops every modem connection with it.
    std::vector<std::uint32_t> handles;
    for (const auto& entry : connections_)
        handles.push_back(entry.first);
    for (std::uint32_t h : handles)
        endConnection(h, CloseReason::PortClosed);
}

} // namespace kmx
