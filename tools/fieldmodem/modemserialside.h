#pragma once
// The serial side of a simulated field modem: a real serial port or a pseudo-terminal,
// put in raw mode (8 data bits, one stop bit, no flow control, no character handling)
// whatever mode it was left in. Bytes read from it come out as packets cut by
// RtuFrameCutter; bytes from the server are written to it unchanged. A device that fails
// or goes away is closed and opened again once it is back.
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "rtuframecutter.h"
#include "serialline.h"
#include "server/sessions/backlogguard.h"

namespace kmx
{

class ModemSerialSide : public QObject
{
    Q_OBJECT
public:
    // Bytes from the server queued towards a device that does not take them; past this,
    // data for the device is dropped until it drains.
    static constexpr qint64 kWriteBacklogLimit = 64 * 1024;
    static constexpr int kRetryMs = 1000;

    ModemSerialSide(QString path, SerialLine line, QObject* parent = nullptr);

    const QString& path() const { return path_; }
    const SerialLine& line() const { return line_; }
    bool isOpen() const { return port_.isOpen(); }

    // Opens the device now, or keeps trying every kRetryMs until it opens.
    void start();
    // Data from the server; false when it was dropped (device closed or not reading).
    bool write(const QByteArray& bytes);

    // Timer handlers: the pause after the last byte read has passed; time to try again.
    void endOfPause();
    void retryOpen();

signals:
    void opened();
    // Once per episode of the device being unavailable: why it could not be opened.
    void openFailed(const QString& reason);
    // The open device failed or went away; it is closed now.
    void lost(const QString& reason);
    void packetRead(const QByteArray& packet);
    // Once per episode of data dropped because the device does not take it.
    void writeBacklogFull();

private:
    bool tryOpen();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    QString path_;
    SerialLine line_;
    QSerialPort port_;
    RtuFrameCutter cutter_;
    QTimer pause_;
    QTimer retry_;
    BacklogGuard backlog_{kWriteBacklogLimit};
    bool failureReported_ = false;
};

// Why a device could not be opened, with what usually fixes it on Linux.
QString explainDeviceError(const QString& path, QSerialPort::SerialPortError error,
                           const QString& systemText);

} // namespace kmx
