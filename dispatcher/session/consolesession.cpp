/*
 * Speaks the dispatcher protocol over a ServerLink and keeps the modem table that the window and
 * kmxdisp show. Opening the link leads to linkConnected, which authenticates. On login acceptance
 * the session asks for the modem count and the server settings. The count resizes the table and
 * starts a chain that asks for one modem record at a time, each answer asking for the next, until
 * a not-found status ends the listing. After the last row arrives, polling may walk the rows'
 * states one by one. Changes are checked, sent, and held in pendingChanges_ until the server
 * confirms them, and every outcome reaches the user as a Russian message signal.
 */
#include "dispatcher/session/consolesession.h"

namespace kmx::disp
{
namespace
{

// Every request carries the dispatcher side's header, with the command as the only difference.
const DispatcherHeader request(DispatcherCommand command)
{
    return DispatcherHeader(DispatcherSide::Dispatcher, command);
}

} // namespace

ConsoleSession::ConsoleSession(ServerLink& link, QObject* parent) : QObject(parent), link_(link)
{
    // Registers for the link's callbacks. The destructor unregisters, so the link holds no pointer
    // to a destroyed session.
    link_.setListener(this);
    table_.setTitles();
}

ConsoleSession::~ConsoleSession()
{
    link_.setListener(nullptr);
}

void ConsoleSession::setCredentialsSource(std::function<DispatcherCredentials()> source)
{
    credentialsSource_ = std::move(source);
}

// Conversion failures have their own signal, so kmxdisp can give them a separate exit status.
void ConsoleSession::report(const CheckFailure& failure)
{
    if (failure.conversion)
        emit conversionError(failure.text);
    else
        emit message(failure.text);
}

// With the link already open, only the credentials are replaced and sent again, and the port is
// neither read nor used.
bool ConsoleSession::logIn(const LoginFields& fields)
{
    // An open connection needs no port: only the empty-field check applies to it.
    quint16 port = 0;
    auto failed = checkLoginFilled(fields);
    if (!failed && !link_.isOpen())
        failed = readPort(fields.port, QStringLiteral("Порт"), port);
    if (failed) {
        report(*failed);
        return false;
    }
    credentials_.login = fields.login.toStdString();
    credentials_.password = fields.password.toStdString();
    if (link_.isOpen()) {
        sendAuthenticate();
        return true;
    }
    // A fresh connection must not join bytes or a busy flag left from the previous one.
    reader_.clear();
    sessionBusy_ = false;
    link_.open(fields.address, port);
    return true;
}

void ConsoleSession::sendAuthenticate()
{
    AuthenticateRequest r;
    // A set credentials source takes precedence over the typed login. Each send draws a new
    // scramble key.
    r.credentials = credentialsSource_ ? credentialsSource_() : credentials_;
    link_.send(r.encode(drawScrambleKey()));
}

void ConsoleSession::sendShort(DispatcherCommand command)
{
    link_.send(DispatcherShortMessage{request(command)}.encode());
}

void ConsoleSession::askModemParams(std::uint16_t index)
{
    link_.send(DispatcherWordMessage{request(DispatcherCommand::GetModemParams), index}.encode());
}

void ConsoleSession::askModemState(std::uint16_t row)
{
    ModemStateRequest r;
    r.row = row;
    // The IMEI is sent along with the row, taken from the table as it stands.
    r.imei = table_.cell(row, ModemTable::Imei).toStdString();
    link_.send(r.encode());
}

void ConsoleSession::pollTick()
{
    // Does nothing until the listing has reached its last row. Otherwise it always restarts the
    // round at row 1.
    if (!pollingOn_)
        return;
    pollingRow_ = 1;
    askModemState(1);
}

void ConsoleSession::refreshList()
{
    link_.send(DispatcherWordMessage{request(DispatcherCommand::GetModemCount), 0}.encode());
}

void ConsoleSession::requestServerParams()
{
    sendShort(DispatcherCommand::GetServerParams);
}

bool ConsoleSession::refuseWhenClosed()
{
    if (link_.isOpen())
        return false;
    emit message(QStringLiteral("Нет соединения с сервером: ничего не отправлено"));
    return true;
}

bool ConsoleSession::applyModemPanel(int row, ModemPanelFields fields, const QString& tcpMin,
                                     const QString& tcpMax)
{
    if (refuseWhenClosed())
        return false;
    quint16 tcp = 0, com = 0;
    if (auto failed = checkModemPanel(fields, tcpMin, tcpMax, tcp, com)) {
        report(*failed);
        return false;
    }
    // Two modems on one local port: the second bridge could never open.
    if (tcp != 0) {
        // Row 0 holds titles. Rows with an empty IMEI are skipped, and ports are compared as
        // texts, so "5001" matches only "5001".
        for (int other = 1; other < table_.rowCount(); ++other) {
            if (other != row && table_.cell(other, ModemTable::TcpPort) == fields.tcpPort &&
                !table_.cell(other, ModemTable::Imei).isEmpty()) {
                emit message(QStringLiteral("Порт %1 уже назначен модему %2")
                                 .arg(fields.tcpPort, table_.cell(other, ModemTable::Imei)));
                return false;
            }
        }
    }
    // The panel's values go out without touching the table.
    return sendModemParams(row, &fields);
}

bool ConsoleSession::sendModemParams(int row)
{
    // Resends the row exactly as the table holds it.
    return sendModemParams(row, nullptr);
}

bool ConsoleSession::sendModemParams(int row, const ModemPanelFields* change)
{
    if (refuseWhenClosed())
        return false;
    // The row's texts, with the panel's values in place of columns 7 to 9; the table
    // takes them only when the server has confirmed them.
    const auto text = [&](int column) {
        if (change && column == ModemTable::TcpPort)
            return change->tcpPort;
        if (change && column == ModemTable::ComPort)
            return change->comPort;
        if (change && column == ModemTable::ToModem)
            return change->toModem;
        return table_.cell(row, column);
    };
    ModemParamsRecord r;
    r.header = request(DispatcherCommand::SetModemParams);
    r.index = static_cast<std::uint16_t>(row);
    r.imei = text(ModemTable::Imei).toStdString();
    r.type = text(ModemTable::Type).toStdString();
    r.name = text(ModemTable::Name).toStdString();
    r.number1 = text(ModemTable::Number1).toStdString();
    r.number2 = text(ModemTable::Number2).toStdString();
    r.toModem = text(ModemTable::ToModem).toStdString();
    const struct {
        int column;
        const char* field;
        // COM stops at 32767 because it goes into a signed 16-bit field.
        unsigned max;
    } numbers[] = {{ModemTable::Serial, "Serial", 65535},
                   {ModemTable::TcpPort, "TCP порт", 65535},
                   {ModemTable::ComPort, "COM порт", 32767}};
    unsigned values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto& n = numbers[i];
        if (auto failed =
                readNumber(text(n.column), QString::fromUtf8(n.field), n.max, values[i])) {
            report(*failed);
            return false;
        }
    }
    r.serial = static_cast<std::uint16_t>(values[0]);
    r.tcpPort = static_cast<std::uint16_t>(values[1]);
    r.comPort = static_cast<std::int16_t>(values[2]);
    link_.send(r.encode());
    // A second send for the same row before confirmation replaces the first pending values.
    pendingChanges_[row] = ModemPanelFields{text(ModemTable::TcpPort), text(ModemTable::ComPort),
                                            text(ModemTable::ToModem)};
    return true;
}

bool ConsoleSession::applyServerPage(const ServerPageFields& fields)
{
    if (refuseWhenClosed())
        return false;
    ServerParamsRecord r;
    // The check fills the record from the page's texts. Only the header is added here.
    if (auto failed = checkServerPage(fields, r)) {
        report(*failed);
        return false;
    }
    r.header = request(DispatcherCommand::SetServerParams);
    link_.send(r.encode(drawScrambleKey()));
    return true;
}

void ConsoleSession::linkConnected()
{
    sendAuthenticate();
}

void ConsoleSession::linkReceived(ByteView bytes)
{
    // Answers are handled in arrival order. Their byte views last only until the next feed.
    for (const DispatcherMessage& m : reader_.feed(bytes))
        handle(m);
}

void ConsoleSession::linkClosed()
{
    pollingOn_ = false;
    reader_.clear();
    pendingChanges_.clear(); // never confirmed: the rows keep what the server last said
    // Read before clearing, so the message can say whether the server closed the connection
    // because another dispatcher holds the session.
    const bool busy = sessionBusy_;
    sessionBusy_ = false;
    emit connectionLost();
    emit message(busy ? QStringLiteral("Соединение прервано: на сервере уже работает другой "
                                       "диспетчер")
                      : QStringLiteral("Соединение прервано"));
}

void ConsoleSession::linkFailed(const QString& reason)
{
    emit connectFailed(reason);
}

void ConsoleSession::handle(const DispatcherMessage& m)
{
    switch (static_cast<DispatcherCommand>(m.header.command)) {
    case DispatcherCommand::Status:
        onStatus(m.header.status);
        break;
    case DispatcherCommand::GetModemCount:
        if (auto w = DispatcherWordMessage::decode(m.bytes))
            onModemCount(w->value);
        break;
    case DispatcherCommand::GetModemParams:
        if (auto r = ModemParamsRecord::decode(m.bytes))
            onModemParams(*r);
        break;
    case DispatcherCommand::GetModemState:
        if (auto r = ModemStateRecord::decode(m.bytes))
            onModemState(*r);
        break;
    case DispatcherCommand::SetModemParams:
        if (auto w = DispatcherWordMessage::decode(m.bytes)) {
            // The server wrote them: now the row shows them.
            if (auto it = pendingChanges_.find(w->value); it != pendingChanges_.end()) {
                table_.setCell(w->value, ModemTable::TcpPort, it->second.tcpPort);
                table_.setCell(w->value, ModemTable::ComPort, it->second.comPort);
                table_.setCell(w->value, ModemTable::ToModem, it->second.toModem);
                pendingChanges_.erase(it);
                emit rowChanged(w->value);
            }
            emit modemParamsChanged(w->value);
            emit message(QStringLiteral("Параметры модема изменены"));
        }
        break;
    case DispatcherCommand::GetServerParams:
        if (auto r = ServerParamsRecord::decode(m.bytes))
            emit serverParamsReceived(*r);
        break;
    case DispatcherCommand::SetServerParams:
        // Status 1: written, the server restarts; 0: the server could not write them;
        // 2: it refused them (an empty password).
        if (m.header.status == kSetServerRefused) {
            emit message(QStringLiteral(
                "Параметры сервера не изменены: сервер не принимает пустой пароль диспетчера"));
            break;
        }
        // Status 1 means written and the server restarts. Status 0 and any other value are
        // reported as a failed write.
        if (m.header.status != 1) {
            emit message(
                QStringLiteral("Параметры сервера не изменены: сервер не смог их записать"));
            break;
        }
        emit serverParamsChanged();
        emit message(QStringLiteral("Параметры сервера изменены"));
        break;
    default:
        break;
    }
}

void ConsoleSession::onStatus(std::uint8_t status)
{
    switch (static_cast<DispatcherStatus>(status)) {
    case DispatcherStatus::NotLoggedIn:
        emit message(QStringLiteral("Вы не авторизованы"));
        break;
    case DispatcherStatus::LoginAccepted:
        // loggedIn goes out before both requests are sent, and the count's answer then starts the
        // listing chain.
        emit loggedIn();
        refreshList();
        requestServerParams();
        break;
    case DispatcherStatus::WrongLogin:
        emit message(QStringLiteral("Не правильно указан логин"));
        break;
    case DispatcherStatus::WrongPassword:
        emit message(QStringLiteral("Не правильно указан пароль"));
        break;
    case DispatcherStatus::SessionBusy:
        // The server closes the connection next; the disconnection says why.
        sessionBusy_ = true;
        break;
    }
}

void ConsoleSession::onModemCount(std::uint16_t count)
{
    modemCount_ = count;
    // Count 3 gives four rows (titles plus three). Count 0 gives two, so the table always shows at
    // least one empty row.
    table_.setRowCount(count == 0 ? 2 : count + 1);
    emit rowsReset();
    // Indexes start at 0 and each record lands in row index + 1.
    askModemParams(0);
}

void ConsoleSession::onModemParams(const ModemParamsRecord& r)
{
    // The not-found answer to the index after the last one ends the listing.
    if (r.header.status == kDispatcherNotFound) {
        emit listingFinished();
        return;
    }
    const int row = r.index + 1;
    table_.fillParams(row, r);
    emit rowChanged(row);
    // An index at the end of the 16-bit range has no next one to ask for.
    if (row <= 0xFFFF)
        askModemParams(static_cast<std::uint16_t>(row));
    // With count 3, row 3 is the last. Polling is switched on here, before the next ask's
    // not-found answer fires listingFinished.
    if (row == table_.rowCount() - 1)
        pollingOn_ = true;
}

void ConsoleSession::onModemState(const ModemStateRecord& r)
{
    // A row the server does not know has its state columns emptied rather than left stale.
    if (r.header.status == kDispatcherNotFound)
        table_.clearState(r.row);
    else
        table_.fillState(r.row, r);
    emit rowChanged(r.row);
    // The 16-bit polling row never wraps back to the top.
    if (pollingRow_ < 0xFFFF && ++pollingRow_ < table_.rowCount())
        askModemState(pollingRow_);
    else
        emit pollRoundFinished();
}

} // namespace kmx::disp
