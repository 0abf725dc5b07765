#include "qt_serial_transport.h"

namespace kmx
{

QtSerialTransport::QtSerialTransport()
{
    // Qt holds at most one read; the bytes move at once into the bounded buffer.
    port_.setReadBufferSize(static_cast<qint64>(ReceiveBuffer::kRead));
    QObject::connect(&port_, &QSerialPort::readyRead, [this] {
        const QByteArray bytes = port_.readAll();
        received_.append(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size())));
        notifyReceived();
    });
    // A device that hangs up leaves the read notifier firing on end-of-file or EIO without
    // end; Qt reports that as a read or resource error. The port is closed from the event
    // loop, outside Qt's own read handling, and the owner hears of the loss once.
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if (!port_.isOpen() || lossPending_ ||
            (e != QSerialPort::ReadError && e != QSerialPort::ResourceError))
            return;
        lossPending_ = true;
        QMetaObject::invokeMethod(
            &port_,
            [this, opening = openings_] {
                if (opening != openings_ || !port_.isOpen())
                    return; // closed or opened anew meanwhile
                lossPending_ = false;
                port_.close();
                notifyLost();
            },
            Qt::QueuedConnection);
    });
}

QtSerialTransport::~QtSerialTransport()
{
    close();
}

bool QtSerialTransport::open(const std::string& portName, std::string* error)
{
    close();
    port_.setPortName(QString::fromStdString(portName));
    port_.setBaudRate(QSerialPort::Baud19200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        if (error)
            *error = explainOpenError(portName, port_.error(), port_.errorString().toStdString());
        port_.close();
        return false;
    }
    // A pseudo-terminal has no modem lines: failing to set them is not a failed open.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    return true;
}

void QtSerialTransport::close()
{
    if (port_.isOpen())
        port_.close();
    received_ = ReceiveBuffer{};
    lossPending_ = false;
    ++openings_; // a loss noticed before the close is no loss of the next opening
}

long QtSerialTransport::write(ByteView data)
{
    if (!port_.isOpen())
        return -1;
    const qint64 n =
        port_.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    // Hand the bytes to the device now; a lost device shows up as an error here.
    port_.flush();
    if (n < 0 || port_.error() == QSerialPort::WriteError ||
        port_.error() == QSerialPort::ResourceError)
        return -1;
    return static_cast<long>(n);
}

Bytes QtSerialTransport::read(std::size_t max)
{
    return received_.take(max);
}

void QtSerialTransport::clearInput()
{
    received_.discard();
    port_.readAll(); // what Qt has buffered already
    port_.clear(QSerialPort::Input);
}

std::string explainOpenError(const std::string& portName, QSerialPort::SerialPortError error,
                             const std::string& systemText)
{
    std::string text = portName + ": " + systemText;
    switch (error) {
    case QSerialPort::PermissionError:
        text += " (permission denied or the port is in use: add the user to the \"dialout\" group"
                " and log in again, or add a udev rule for the device; ModemManager probing the"
                " port also holds it for a few seconds after plugging in)";
        break;
    case QSerialPort::DeviceNotFoundError:
        text += " (no such port: check the cable and the port name)";
        break;
    default:
        break;
    }
    return text;
}

} // namespace kmx
