#pragma once
// A modem slot's local TCP listener ("TCPPORT" + slot number): any number of local
// clients; what the modem sends goes to all of them, what each sends goes to the modem.
// A client that stops reading is cut off once its unsent backlog passes a bound, so it
// never holds up the modem or the other clients.
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <vector>

#include "common/bytes.h"
#include "common/expected.h"
#include "server/eventloop/guardedtcpserver.h"
#include "server/sessions/streamsocket.h"

namespace kmx
{

class LocalTcpPort : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kClientBacklogLimit = 256 * 1024;

    LocalTcpPort(int slot, QObject* parent = nullptr);
    ~LocalTcpPort() override;

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    quint16 port() const { return port_; }
    void setPort(quint16 port) { port_ = port; }

    // Listens on the port set; the error says why it could not.
    Expected<void> open(const QHostAddress& address);
    // Stops listening and drops every client.
    void close();
    // Kept here: looked at for every packet of the modem, and open() and close() are the
    // only ways in and out of listening.
    bool isActive() const { return listening_; }
    GuardedTcpServer& listener() { return server_; }
    int clientCount() const;

    // Writes to every connected client. A client whose backlog passes the bound is
    // disconnected and added to cutOff (it is deleted later, so the caller can still say
    // who it was). Returns the number of clients written to.
    int sendToClients(ByteView bytes, std::vector<StreamSocket*>& cutOff);

signals:
    // Bytes are waiting on one client.
    void clientRead(kmx::LocalTcpPort* sender, kmx::StreamSocket* client);

private:
    void accept();
    // Takes the client off the list, stops its signals and deletes it later.
    void drop(StreamSocket* client);

    GuardedTcpServer server_;
    // The connected clients, in the order they came (looked at for every modem packet).
    std::vector<StreamSocket*> clients_;
    int tag_;
    quint16 port_ = 0;
    bool listening_ = false;
};

} // namespace kmx
