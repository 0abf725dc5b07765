#pragma once
// A simulated modem that dials in to a remote port over TCP, for tests in the test's own
// event loop: the simulator's command table answers the requests, and answers are written in
// pieces of at most `chunk` bytes, a millisecond apart (so that the other end reads them one
// by one, as over a mobile link).
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <sys/socket.h>

#include "configurator/devicelink/frame_reassembler.h"
#include "tools/simmodem/sim_modem.h"

namespace kmx::test
{

class DialingModem
{
public:
    explicit DialingModem(std::size_t chunk = 0, sim::ModemState state = sim::ModemState::fresh())
        : modem(std::move(state)), chunk_(chunk)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received(); });
        pace_.setSingleShot(true);
        pace_.setInterval(1);
        QObject::connect(&pace_, &QTimer::timeout, [this] { writeNext(); });
    }

    void dial(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // each piece goes at once
    }
    void hangUp() { socket.disconnectFromHost(); }
    // Ends the connection with a reset instead of an orderly close.
    void reset()
    {
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                     sizeof hard);
        socket.abort();
    }
    // Sends bytes of its own (garbage, a frame the configurator did not ask for).
    void send(const Bytes& bytes) { queue(bytes); }

    sim::SimModem modem;
    QTcpSocket socket;
    std::vector<std::uint8_t> requests; // command codes received, in order

private:
    void received()
    {
        const QByteArray in = socket.readAll();
        frames_.feed(ByteView(reinterpret_cast<const std::uint8_t*>(in.data()),
                              static_cast<std::size_t>(in.size())),
                     [this](ByteView frame) {
                         requests.push_back(frame[7]);
                         for (const Bytes& w : modem.handleBlock(frame))
                             queue(w);
                     });
    }
    void queue(const Bytes& bytes)
    {
        const std::size_t step = chunk_ ? chunk_ : bytes.size();
        for (std::size_t at = 0; at < bytes.size(); at += step)
            pending_.emplace_back(bytes.begin() + static_cast<long>(at),
                                  bytes.begin() +
                                      static_cast<long>(std::min(at + step, bytes.size())));
        if (!pace_.isActive())
            writeNext();
    }
    void writeNext()
    {
        if (pending_.empty())
            return;
        const Bytes piece = std::move(pending_.front());
        pending_.pop_front();
        socket.write(reinterpret_cast<const char*>(piece.data()),
                     static_cast<qint64>(piece.size()));
        socket.flush();
        if (!pending_.empty())
            pace_.start();
    }

    frame::FrameReassembler frames_;
    std::deque<Bytes> pending_;
    QTimer pace_;
    std::size_t chunk_;
};

} // namespace kmx::test
