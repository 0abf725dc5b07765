/*
 * Wraps a QSerialPort opened on the path of a virtual COM pair end. Its readyRead becomes rxChar
 * with the waiting count, and a resource error on an open port closes it and marks it lost. open()
 * records the opened terminal's device number, so leadsElsewhere() can compare it with what the
 * path names now. write() passes through the BacklogGuard.
 */
#include "slotcomport.h"

#include <QFile>
#include <sys/stat.h>

namespace kmx
{

SlotComPort::SlotComPort(int slot, QObject* parent) : QObject(parent), tag_(slot)
{
    setObjectName(QStringLiteral("COMPORT%1").arg(slot));
    connect(&port_, &QSerialPort::readyRead, this,
            [this] { emit rxChar(this, port_.bytesAvailable()); });
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The pair's joining process went away: the port is dead until reopened.
        if (e == QSerialPort::ResourceError && port_.isOpen()) {
            port_.close();
            lost_ = true;
        }
    });
}

void SlotComPort::setPort(const QString& name, const QString& path)
{
    name_ = name;
    path_ = path;
    port_.setPortName(path);
}

Expected<void> SlotComPort::open()
{
    if (port_.isOpen())
        return {};
    // On failure the port is closed again, so isOpen() stays false and a later open starts afresh.
    if (!port_.open(QIODevice::ReadWrite)) {
        std::string why = name_.toStdString() + ": " + port_.errorString().toStdString();
        port_.close();
        return Failure{std::move(why)};
    }
    lost_ = false;
    struct stat st {
    };
    // A failed fstat leaves device 0.
    device_ = ::fstat(static_cast<int>(port_.handle()), &st) == 0 ? st.st_rdev : 0;
    return {};
}

bool SlotComPort::leadsElsewhere() const
{
    if (!port_.isOpen())
        return lost_;
    struct stat st {
    };
    // stat() follows the link, so st_rdev is the device of the terminal the path names now; a path
    // that no longer resolves counts as leading elsewhere too.
    return ::stat(QFile::encodeName(path_).constData(), &st) != 0 ||
           static_cast<quint64>(st.st_rdev) != device_;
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
