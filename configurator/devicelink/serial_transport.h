#pragma once
// The serial port as the device link sees it. The real one is QtSerialTransport; tests use
// a fake that feeds bytes, records writes and injects errors.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"

namespace kmx
{

class SerialTransport
{
public:
    virtual ~SerialTransport() = default;

    // Opens the port at 19200 bit/s, 8N1, no flow control, DTR and RTS inactive. False when
    // the port cannot be opened; `error` then says why and what may fix it.
    virtual bool open(const std::string& portName, std::string* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Returns the number of bytes written, or -1 after a write error.
    virtual long write(ByteView data) = 0;
    // Takes at most `max` bytes of what has arrived.
    virtual Bytes read(std::size_t max) = 0;
    // Discards everything still waiting in the input buffer.
    virtual void clearInput() = 0;
    // Received bytes dropped since the last call: what could not be kept while bytes came
    // without a pause, and what clearInput discarded.
    virtual std::uint64_t takeDropped() { return 0; }

    // Called whenever characters arrive (the character-received event).
    void setReceivedHandler(std::function<void()> handler) { received_ = std::move(handler); }
    // Called once when the open port is lost (its device hung up or vanished); the port is
    // already closed then.
    void setLostHandler(std::function<void()> handler) { lost_ = std::move(handler); }

protected:
    void notifyReceived()
    {
        if (received_)
            received_();
    }
    void notifyLost()
    {
        if (lost_)
            lost_();
    }

private:
    std::function<void()> received_;
    std::function<void()> lost_;
};

} // namespace kmx
