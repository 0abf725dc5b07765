#pragma once
// The serial port through QSerialPort. Its readyRead arrives on the owning thread (the main
// thread), where the bytes move into a bounded buffer and the device link only arms its
// quiet-time countdown.
#include <QObject>
#include <QSerialPort>

#include "receive_buffer.h"
#include "serial_transport.h"

namespace kmx
{

class QtSerialTransport : public SerialTransport
{
public:
    QtSerialTransport();
    ~QtSerialTransport() override;

    bool open(const std::string& portName, std::string* error) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    long write(ByteView data) override;
    Bytes read(std::size_t max) override;
    void clearInput() override;
    std::uint64_t takeDropped() override { return received_.takeDropped(); }
    std::size_t buffered() const { return received_.size(); }

private:
    QSerialPort port_;
    ReceiveBuffer received_; // everything read from the port, bounded
    bool lossPending_ = false;
    unsigned openings_ = 0;
};

// Why a port did not open, and what usually fixes it on Linux.
std::string explainOpenError(const std::string& portName, QSerialPort::SerialPortError error,
                             const std::string& systemText);

} // namespace kmx
