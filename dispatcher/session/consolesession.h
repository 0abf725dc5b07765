#pragma once
// The dispatcher's session with the server: logging in, the listing chain that fills the
// modem table one answer at a time, the state polling that walks the table row by row,
// and the requests that change a modem's bridges or the server's settings. The window
// and kmxdisp own one each and react to its signals; it reaches the server only through
// a ServerLink.
#include <QObject>
#include <QString>
#include <functional>
#include <map>

#include "dispatcher/session/answerreader.h"
#include "dispatcher/session/entrychecks.h"
#include "dispatcher/session/modemtable.h"
#include "dispatcher/session/serverlink.h"

namespace kmx::disp
{

class ConsoleSession : public QObject, private ServerLink::Listener
{
    Q_OBJECT
public:
    explicit ConsoleSession(ServerLink& link, QObject* parent = nullptr);
    ~ConsoleSession() override;

    ModemTable& table() { return table_; }
    const ModemTable& table() const { return table_; }
    bool pollingOn() const { return pollingOn_; }
    quint16 pollingRow() const { return pollingRow_; }
    // The number of modems of the last count answer.
    int modemCount() const { return modemCount_; }
    bool isConnected() const { return link_.isOpen(); }

    // Where the login and password come from when the connection is established (the
    // login panel's fields at that moment); by default those given to logIn().
    void setCredentialsSource(std::function<DispatcherCredentials()> source);

    // The login button: checks the fields, then logs in on the open connection or opens
    // one (the login follows when it is established). False when a check refused.
    bool logIn(const LoginFields& fields);
    void close() { link_.close(); }

    // One tick of the polling timer: when the table is listed, a new round from row 1.
    void pollTick();
    // The list again from index 0 ("Обновить список").
    void refreshList();
    void requestServerParams();
    // The modem panel's "Изменить" for table row `row`: checks (also that no other modem
    // has the TCP port) and sends the row with the panel's values; columns 7 to 9 take
    // them when the server confirms. False when a check refused or the connection is
    // closed (said in a message; nothing sent).
    bool applyModemPanel(int row, ModemPanelFields fields, const QString& tcpMin,
                         const QString& tcpMax);
    // SetModemParams from the texts of table row `row`.
    bool sendModemParams(int row);
    // The server page's "Изменить настройки": checks, then SetServerParams.
    bool applyServerPage(const ServerPageFields& fields);

    // Handlers of the link's events (public so that tests can drive them).
    void linkConnected() override;
    void linkReceived(ByteView bytes) override;
    void linkClosed() override;
    void linkFailed(const QString& reason) override;

signals:
    // A message for the operator (the window's modal message box).
    void message(const QString& text);
    // A number that could not be converted (the standard error box).
    void conversionError(const QString& text);
    void connectFailed(const QString& reason);
    void loggedIn();
    void connectionLost();
    // The table got a new number of rows, or one row changed.
    void rowsReset();
    void rowChanged(int row);
    void serverParamsReceived(const kmx::ServerParamsRecord& record);
    // The server took new settings (its answer arrived; the disconnection follows).
    void serverParamsChanged();
    void modemParamsChanged(int row);
    // The listing chain reached the end of the server's list.
    void listingFinished();
    // A polling round reached the last row.
    void pollRoundFinished();

private:
    void report(const CheckFailure& failure);
    void handle(const DispatcherMessage& m);
    void onStatus(std::uint8_t status);
    void onModemCount(std::uint16_t count);
    void onModemParams(const ModemParamsRecord& r);
    void onModemState(const ModemStateRecord& r);
    void sendAuthenticate();
    void askModemParams(std::uint16_t index);
    void askModemState(std::uint16_t row);
    void sendShort(DispatcherCommand command);
    bool sendModemParams(int row, const ModemPanelFields* change);
    // True, with a message, when there is no connection to send on.
    bool refuseWhenClosed();

    ServerLink& link_;
    AnswerReader reader_;
    ModemTable table_;
    DispatcherCredentials credentials_;
    std::function<DispatcherCredentials()> credentialsSource_;
    bool pollingOn_ = false;
    quint16 pollingRow_ = 0;
    int modemCount_ = 0;
    // The server said that another dispatcher holds the session (it closes next).
    bool sessionBusy_ = false;
    // Panel values sent per table row, shown once the server confirms them.
    std::map<int, ModemPanelFields> pendingChanges_;
};

} // namespace kmx::disp
