#pragma once
// One kmxdisp run: logs in through the dispatcher session, lets the listing chain and
// the server settings arrive, then does the one command and ends with its exit status.
#include <QObject>
#include <QStringList>
#include <optional>

#include "dispatcher/session/consolesession.h"
#include "dispatcher/session/tcpserverlink.h"

namespace kmx::disp
{

struct ScriptCommand {
    enum Kind { List, Set, Server, ServerSet } kind = List;
    bool json = false;                     // List, Server
    QString imei;                          // Set
    QList<QPair<QString, QString>> values; // Set, ServerSet: KEY=VALUE in order
    std::optional<QString> newPassword;    // ServerSet
    std::optional<QString> newPasswordAgain;
};

class ScriptJob : public QObject
{
    Q_OBJECT
public:
    ScriptJob(ScriptCommand command, QObject* parent = nullptr);

    // Logs in; the event loop then runs until finished() is emitted.
    void start(const QString& host, quint16 port, const QString& login, const QString& password);
    int exitCode() const { return exitCode_; }
    bool done() const { return done_; }

signals:
    void finished(int exitCode);
    // An answer arrived: the server is still working on the run.
    void activity();

private:
    void finish(int code, const QString& text = {});
    void onMessage(const QString& text);
    void proceed();
    void printList();
    void runSet();
    void runServerSet();

    ScriptCommand command_;
    TcpServerLink link_;
    ConsoleSession session_;
    QString where_; // host:port, for the reason of a failed connection
    std::optional<ServerParamsRecord> server_;
    bool listed_ = false;
    bool polling_ = false;
    bool sent_ = false;
    bool done_ = false;
    int exitCode_ = 1;
};

// The texts of a server settings record as the server page shows them.
ServerPageFields serverPageFields(const ServerParamsRecord& r);

} // namespace kmx::disp
