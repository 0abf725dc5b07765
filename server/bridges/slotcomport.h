#pragma once
// A modem slot's end of a virtual COM pair ("COMPORT" + slot number). The port name is
// "COM%dS"; the port itself is the link of that name in the pair folder. Line settings
// are left at their defaults (a pseudo-terminal ignores them anyway).
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "common/bytes.h"
#include "common/expected.h"
#include "server/sessions/backlogguard.h"

namespace kmx
{

class SlotComPort : public QObject
{
    Q_OBJECT
public:
    // Bytes queued towards a pair whose other end nobody reads; past this, data for the
    // port is dropped until it drains.
    static constexpr qint64 kWriteBacklogLimit = 64 * 1024;

    SlotComPort(int slot, QObject* parent = nullptr);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Name as the logs show it ("COM7S") and the path that is opened.
    void setPort(const QString& name, const QString& path);
    QString portName() const { return name_; }
    QString path() const { return path_; }

    // An error while opening closes the port again; the error says why.
    Expected<void> open();
    void close();
    bool isOpen() const { return port_.isOpen(); }
    // The path no longer leads to the terminal that is open (the pair was made anew or
    // removed), or the open terminal went away (its pair's process ended) since the last
    // open.
    bool leadsElsewhere() const;
    bool lost() const { return lost_; }

    // Writes when open and the backlog allows; returns whether it wrote.
    bool write(ByteView bytes);
    // True once per episode of data dropped for the backlog: the caller logs the first only.
    bool takeOverflowNotice();
    qint64 bytesWaiting() const { return port_.bytesAvailable(); }
    QByteArray read(qint64 max) { return port_.read(max); }

signals:
    // Characters were received; count is the number waiting.
    void rxChar(kmx::SlotComPort* sender, qint64 count);

private:
    QSerialPort port_;
    int tag_;
    QString name_;
    QString path_;
    quint64 device_ = 0; // the open terminal's device number
    bool lost_ = false;  // closed because its terminal went away
    BacklogGuard backlog_{kWriteBacklogLimit};
};

} // namespace kmx
