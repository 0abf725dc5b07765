/*
 * Runs one kmxdisp command against the dispatcher server and ends with an exit status. The
 * constructor wires the console session's signals. start() logs in, and proceed() waits until both
 * the modem listing and the server settings have arrived. It then prints the list (after one
 * polling round when polling is on), prints the server settings, or sends a modem or server
 * change. Which session message ends the run follows the flags listed_, server_, polling_, sent_
 * and done_, and finish() ends the run only once with code 0 (confirmed), 1 (refused or failed) or
 * 2 (number conversion).
 */
#include "dispatcher/kmxdisp/scriptjob.h"

#include "dispatcher/kmxdisp/scripttexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace kmx::disp
{
namespace
{

// Flushes after each line so that output reaches a pipe at once and keeps its order against the
// other stream.
void printLine(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

// JSON keys of the columns 1 to 13; numeric columns are numbers, empty state cells null.
const char* const kJsonKeys[ModemTable::kColumns] = {
    nullptr,   "imei",    "type",    "name",     "serial", "number1", "number2",
    "tcpport", "comport", "tomodem", "remoteip", "csq",    "state",   "lastmessage"};

// The JSON writer prints these columns as numbers through toInt(), so a cell that does not parse,
// or an empty one below RemoteIp, prints as 0.
bool isNumericColumn(int c)
{
    return c == ModemTable::Serial || c == ModemTable::TcpPort || c == ModemTable::ComPort ||
           c == ModemTable::Csq || c == ModemTable::State;
}

} // namespace

ServerPageFields serverPageFields(const ServerParamsRecord& r)
{
    // Turns the numbers back into the texts the server page's checks read. passwordAgain copies
    // the password so the confirmation matches unless a new password is given.
    ServerPageFields f;
    f.modemPort = QString::number(r.modemPort);
    f.dispatcherPort = QString::number(r.dispatcherPort);
    f.tcpMin = QString::number(r.tcpMin);
    f.tcpMax = QString::number(r.tcpMax);
    f.startComPort = QString::number(r.startComPort);
    f.login = QString::fromStdString(r.credentials.login);
    f.password = QString::fromStdString(r.credentials.password);
    f.passwordAgain = f.password;
    return f;
}

// session_(link_) relies on link_ being declared before session_, since members are built in
// declaration order.
ScriptJob::ScriptJob(ScriptCommand command, QObject* parent)
    : QObject(parent), command_(std::move(command)), session_(link_)
{
    connect(&session_, &ConsoleSession::message, this, &ScriptJob::onMessage);
    // Status 2 tells a value that is not an integer apart from other refusals.
    connect(&session_, &ConsoleSession::conversionError, this,
            [this](const QString& text) { finish(2, sessionText(text)); });
    connect(&session_, &ConsoleSession::connectFailed, this, [this](const QString& reason) {
        finish(1, where_ + ": " + say("нет соединения: ", "cannot connect: ") + reason);
    });
    connect(&session_, &ConsoleSession::serverParamsReceived, this,
            [this](const ServerParamsRecord& r) {
                server_ = r;
                proceed();
            });
    connect(&session_, &ConsoleSession::listingFinished, this, [this] {
        listed_ = true;
        proceed();
    });
    // Each answer that changes the table or confirms the login emits activity().
    for (auto signal : {&ConsoleSession::rowsReset, &ConsoleSession::loggedIn})
        connect(&session_, signal, this, &ScriptJob::activity);
    connect(&session_, &ConsoleSession::rowChanged, this, &ScriptJob::activity);
    // Only the round started by proceed() prints. Other rounds leave polling_ false and are
    // ignored.
    connect(&session_, &ConsoleSession::pollRoundFinished, this, [this] {
        if (polling_)
            printList();
    });
}

void ScriptJob::start(const QString& host, quint16 port, const QString& login,
                      const QString& password)
{
    // For example, host "srv" with port 7000 gives "srv:7000", the prefix of a connection
    // failure's text.
    where_ = host + ":" + QString::number(port);
    LoginFields f{host, QString::number(port), login, password};
    session_.logIn(f);
}

void ScriptJob::finish(int code, const QString& text)
{
    // After the first call, later signals such as a message raised by closing the session change
    // neither the status nor the output.
    if (done_)
        return;
    done_ = true;
    exitCode_ = code;
    if (!text.isEmpty())
        printLine(code == 0 ? stdout : stderr, code == 0 ? text : "kmxdisp: " + text);
    session_.close();
    emit finished(code);
}

void ScriptJob::onMessage(const QString& text)
{
    // What the window would show in its message box; the two confirmations end a run
    // well, anything else (a refusal, a lost connection) ends it with status 1.
    if (sent_ && (text == QStringLiteral("Параметры модема изменены") ||
                  text == QStringLiteral("Параметры сервера изменены")))
        finish(0, sessionText(text));
    else
        finish(1, sessionText(text));
}

void ScriptJob::proceed()
{
    // Runs once, when the later of the listing and the server settings arrives. A run that already
    // sent or is polling waits for the session's answer instead.
    if (done_ || !listed_ || !server_ || sent_ || polling_)
        return;
    switch (command_.kind) {
    case ScriptCommand::List:
        // pollingOn() becomes true when the last listed row arrives, so it is set by the time
        // listingFinished fires. An empty list prints at once.
        if (session_.modemCount() > 0 && session_.pollingOn()) {
            polling_ = true; // one polling round fills the live columns
            session_.pollTick();
        } else {
            printList();
        }
        break;
    case ScriptCommand::Set:
        runSet();
        break;
    case ScriptCommand::Server: {
        const ServerPageFields f = serverPageFields(*server_);
        if (command_.json) {
            QJsonObject o;
            o.insert("modemsport", server_->modemPort);
            o.insert("dispport", server_->dispatcherPort);
            o.insert("tcpmin", server_->tcpMin);
            o.insert("tcpmax", server_->tcpMax);
            o.insert("startcomport", server_->startComPort);
            o.insert("displogin", f.login);
            // JSON leaves the password out, while the text form shows a masked placeholder.
            printLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
            finish(0);
            break;
        }
        printLine(stdout, "modemsport=" + f.modemPort);
        printLine(stdout, "dispport=" + f.dispatcherPort);
        printLine(stdout, "tcpmin=" + f.tcpMin);
        printLine(stdout, "tcpmax=" + f.tcpMax);
        printLine(stdout, "startcomport=" + f.startComPort);
        printLine(stdout, "displogin=" + f.login);
        printLine(stdout, "disppass=********");
        finish(0);
        break;
    }
    case ScriptCommand::ServerSet:
        runServerSet();
        break;
    }
}

void ScriptJob::printList()
{
    const ModemTable& t = session_.table();
    // With no modems the table keeps two rows, so rows = min(0, 1) = 0 and nothing but the status
    // is printed. Row 0 holds the titles and is skipped.
    const int rows = std::min(session_.modemCount(), t.rowCount() - 1);
    for (int r = 1; r <= rows; ++r) {
        if (command_.json) {
            QJsonObject o;
            o.insert("row", r);
            for (int c = 1; c < ModemTable::kColumns; ++c) {
                const QString cell = t.cell(r, c);
                // Empty live columns (RemoteIp onwards) become null, so a modem not yet polled is
                // told apart from a zero.
                if (cell.isEmpty() && c >= ModemTable::RemoteIp)
                    o.insert(kJsonKeys[c], QJsonValue::Null);
                else if (isNumericColumn(c))
                    o.insert(kJsonKeys[c], cell.toInt());
                else
                    o.insert(kJsonKeys[c], cell);
            }
            printLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        } else {
            QStringList cells{QString::number(r)};
            for (int c = 1; c < ModemTable::kColumns; ++c)
                cells << t.cell(r, c);
            printLine(stdout, cells.join('\t'));
        }
    }
    finish(0);
}

void ScriptJob::runSet()
{
    const ModemTable& t = session_.table();
    const int row = t.findImei(command_.imei);
    // Ends with 1 before anything is sent when the IMEI is not a listed modem.
    if (row < 0)
        return finish(1, say("IMEI %1 нет в списке сервера", "IMEI %1 is not in the server's list")
                             .arg(command_.imei));
    // The row's stored values: a key left out keeps its value, also a forwarding to a
    // modem that the list does not hold (the window's drop-down would drop it).
    ModemPanelFields f;
    f.tcpPort = t.cell(row, ModemTable::TcpPort);
    f.comPort = t.cell(row, ModemTable::ComPort);
    f.toModem = t.cell(row, ModemTable::ToModem);
    // Any key other than tcpport and comport is taken as the forwarding target and must be one of
    // these choices, checked in command order.
    const QStringList choices = t.forwardingChoices(row);
    for (const auto& [key, value] : command_.values) {
        if (key == QLatin1String("tcpport")) {
            f.tcpPort = value;
        } else if (key == QLatin1String("comport")) {
            f.comPort = value;
        } else {
            if (!choices.contains(value))
                return finish(1, value == command_.imei
                                     ? say("модем не может перенаправлять данные сам себе",
                                           "a modem cannot pass its data on to itself")
                                     : "tomodem: " + say("IMEI %1 нет в списке сервера",
                                                         "IMEI %1 is not in the server's list")
                                                         .arg(value));
            f.toModem = value;
        }
    }
    // A failing check emits its message synchronously before this returns, while sent_ is still
    // false, so onMessage ends the run with 1. Only a later confirmation ends it with 0.
    sent_ = session_.applyModemPanel(row, f, QString::number(server_->tcpMin),
                                     QString::number(server_->tcpMax));
}

void ScriptJob::runServerSet()
{
    // Starts from the server's current values, so only the named keys change.
    ServerPageFields f = serverPageFields(*server_);
    for (const auto& [key, value] : command_.values) {
        // Any key not named here writes the login field.
        QString* field = key == QLatin1String("modemsport")     ? &f.modemPort
                         : key == QLatin1String("dispport")     ? &f.dispatcherPort
                         : key == QLatin1String("tcpmin")       ? &f.tcpMin
                         : key == QLatin1String("tcpmax")       ? &f.tcpMax
                         : key == QLatin1String("startcomport") ? &f.startComPort
                                                                : &f.login;
        *field = value;
    }
    if (command_.newPassword) {
        f.password = *command_.newPassword;
        // Without a second password the confirmation is empty and is compared against the new one
        // by the page's checks.
        f.passwordAgain = command_.newPasswordAgain.value_or(QString());
    }
    sent_ = session_.applyServerPage(f);
}

} // namespace kmx::disp
