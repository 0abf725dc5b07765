#include "slotcomport.h"

namespace kmx
{

SlotComPort::SlotComPort(int slot, QObject* parent) : QObject(parent), tag_(slot)
{
    setObjectName(QStringLiteral("COMPORT%1").arg(slot));
    connect(&port_, &QSerialPort::readyRead, this,
            [this] { emit rxChar(this, port_.bytesAvailable()); });
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The pair's joining process went away: the port is dead until reopened.
        if (e == QSerialPort::ResourceError && port_.isOpen())
            port_.close();
    });
}

void SlotComPort::setPort(const QString& name, const QString& path)
{
    name_ = name;
    port_.setPortName(path);
}

Expected<void> SlotComPort::open()
{
    if (port_.isOpen())
        return {};
    if (!port_.open(QIODevice::ReadWrite)) {
        std::string why = name_.toStdString() + ": " + port_.errorString().toStdString();
        port_.close();
        return Failure{std::move(why)};
    }
    return {};
}

void SlotComPort::close()
{
    if (port_.isOpen())
        port_.close();
}

bool SlotComPort::write(ByteView bytes)
{
    if (!port_.isOpen())
        return false;
    if (!backlog_.admit(port_.bytesToWrite(), static_cast<qint64>(bytes.size())))
        return false;
    return port_.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

bool SlotComPort::takeOverflowNotice()
{
    return backlog_.takeNotice();
}

} // namespace kmx
