/*
 * Drives one QSerialPort through open, read and recovery. start() tries to open the port, and
 * retry_ tries again every kRetryMs until the port opens. Bytes read go to the RtuFrameCutter:
 * each 1020-byte packet leaves at once, and the remainder leaves when pause_ expires after the
 * last read. A hang-up, read error or write error closes the port, drops the partial packet, emits
 * lost and restarts retry_. failureReported_ limits openFailed to one signal per stretch of failed
 * opens, and it is reset by a successful open and by a loss.
 */
#include "modemserialside.h"

#include <chrono>

namespace kmx
{

namespace
{

QSerialPort::Parity toQt(SerialLine::Parity p)
{
    // Parity::None maps to NoParity through the return after the switch.
    switch (p) {
    case SerialLine::Parity::Even:
        return QSerialPort::EvenParity;
    case SerialLine::Parity::Odd:
        return QSerialPort::OddParity;
    case SerialLine::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

} // namespace

ModemSerialSide::ModemSerialSide(QString path, SerialLine line, QObject* parent)
    : QObject(parent), path_(std::move(path)), line_(line)
{
    port_.setPortName(path_);
    // The timer counts whole milliseconds: the cut comes at the first millisecond at or
    // after the pause.
    const auto gap = RtuFrameCutter::gapFor(line_.baud);
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    // At 9600 bit/s the gap is 4011 µs, so the timer is set to 5 ms.
    pause_.setInterval(std::chrono::ceil<std::chrono::milliseconds>(gap));
    connect(&pause_, &QTimer::timeout, this, &ModemSerialSide::endOfPause);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &ModemSerialSide::retryOpen);
    connect(&port_, &QSerialPort::readyRead, this, &ModemSerialSide::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &ModemSerialSide::onError);
}

void ModemSerialSide::start()
{
    failureReported_ = false;
    if (!tryOpen())
        retry_.start();
}

void ModemSerialSide::retryOpen()
{
    // The retry timer also stops if the port is already open, whoever opened it.
    if (port_.isOpen() || tryOpen())
        retry_.stop();
}

bool ModemSerialSide::tryOpen()
{
    // The line settings are applied again before every attempt, so a reopened device gets the same
    // mode.
    port_.setBaudRate(line_.baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(toQt(line_.parity));
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Opening sets raw mode: no echo, no line editing, no translation of CR and LF, no
    // XON/XOFF, no signals from control characters.
    if (!port_.open(QIODevice::ReadWrite)) {
        const QString why = explainDeviceError(path_, port_.error(), port_.errorString());
        port_.close();
        if (!failureReported_) {
            failureReported_ = true;
            emit openFailed(why);
        }
        return false;
    }
    // Clears any error left from earlier attempts so it is not read as current.
    port_.clearError();
    // Drops bytes cut off by an earlier loss so that they do not start the first packet of the new
    // session.
    cutter_.clear();
    failureReported_ = false;
    emit opened();
    return true;
}

bool ModemSerialSide::write(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    // The backlog guard weighs bytes still queued in the port plus this write against
    // kWriteBacklogLimit. takeNotice limits the signal to one per stretch of drops.
    if (!backlog_.admit(port_.bytesToWrite(), bytes.size())) {
        if (backlog_.takeNotice())
            emit writeBacklogFull();
        return false;
    }
    // Returns true only when the port accepted every byte.
    return port_.write(bytes) == bytes.size();
}

void ModemSerialSide::onReadyRead()
{
    const QByteArray chunk = port_.readAll();
    // An empty read does not restart the pause timer.
    if (chunk.isEmpty())
        return;
    cutter_.feed(ByteView(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                          static_cast<std::size_t>(chunk.size())),
                 [this](ByteView full) {
                     emit packetRead(QByteArray(reinterpret_cast<const char*>(full.data()),
                                                static_cast<qsizetype>(full.size())));
                 });
    // The pause is counted from the last byte read.
    if (cutter_.hasPending())
        pause_.start();
    else
        pause_.stop();
}

void ModemSerialSide::endOfPause()
{
    pause_.stop();
    const Bytes rest = cutter_.takePending();
    if (!rest.empty())
        emit packetRead(QByteArray(reinterpret_cast<const char*>(rest.data()),
                                   static_cast<qsizetype>(rest.size())));
}

void ModemSerialSide::onError(QSerialPort::SerialPortError error)
{
    // Errors while the port is closed, such as those from a failed open, are handled by tryOpen.
    if (!port_.isOpen())
        return;
    QString why;
    switch (error) {
    case QSerialPort::ResourceError:
        // errno after a hang-up says little ("Operation not supported" on a pseudo-terminal).
        why = QStringLiteral("it hung up or was removed");
        break;
    case QSerialPort::ReadError:
        why = QStringLiteral("reading failed: ") + port_.errorString();
        break;
    case QSerialPort::WriteError:
        why = QStringLiteral("writing failed: ") + port_.errorString();
        break;
    // Other errors, such as timeouts, leave the port open and are not reported.
    default:
        return;
    }
    pause_.stop();
    cutter_.clear();
    port_.close();
    emit lost(why);
    // Reset so the first failed reopen after this loss is reported.
    failureReported_ = false;
    retry_.start();
}

QString explainDeviceError(const QString& path, QSerialPort::SerialPortError error,
                           const QString& systemText)
{
    QString text = path + ": " + systemText;
    if (error == QSerialPort::PermissionError)
        text += QStringLiteral(" (is the user in the \"dialout\" group, or does another program"
                               " hold the device?)");
    else if (error == QSerialPort::DeviceNotFoundError)
        text += QStringLiteral(" (no such device: is it plugged in, is the path right?)");
    return text;
}

} // namespace kmx
