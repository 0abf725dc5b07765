// fieldmodem: simulated field modems for the modem server. Connects one or many modems
// to host:port, identifies each, sends data (standard input, or a pattern at a rate) and
// signal reports, and prints what each receives. With --device, one modem fronts a serial
// device instead, as a real modem fronts its RS-232/485 port.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "common/hex.h"
#include "common/programinfo.h"
#include "fieldmodem.h"
#include "modemserialside.h"

using kmx::FieldModem;
using kmx::ModemSerialSide;

namespace
{

// Numeric base: adds i and zero-pads to the base's width, so "860000000000001" with i=2 gives
// "860000000000003" and "999" with 1 gives "1000". A non-numeric base, or one too large for an
// unsigned long long, keeps the first modem as given and suffixes the index for the others: "abc"
// with 1 gives "abc1".
QString imeiPlus(const QString& base, int i)
{
    bool ok = false;
    const qulonglong v = base.toULongLong(&ok);
    if (!ok)
        return i == 0 ? base : base + QString::number(i);
    return QStringLiteral("%1").arg(v + static_cast<qulonglong>(i), base.size(), 10, QChar('0'));
}

QString expand(QString text, int i, const QString& imei)
{
    // For example, "Modem %i" for modem 2 becomes "Modem 2". "%i" is replaced before "%e".
    return text.replace(QStringLiteral("%i"), QString::number(i))
        .replace(QStringLiteral("%e"), imei);
}

// The device and the server connection: data both ways; the connection exists only while
// the device is open.
void wireDevice(ModemSerialSide& side, FieldModem& modem, const QString& host, quint16 port)
{
    // Converted once so the lambdas below can capture a copy. They hold side and modem by
    // reference, so both must outlive the connections.
    const std::string path = side.path().toStdString();
    QObject::connect(&side, &ModemSerialSide::opened, &modem, [&side, &modem, host, port, path] {
        std::printf("device %s open (%s), connecting to %s:%u\n", path.c_str(),
                    side.line().text().c_str(), qPrintable(host), static_cast<unsigned>(port));
        std::fflush(stdout);
        // A reopen while a connection attempt or a connection already exists does not restart it.
        if (modem.socket().state() == QAbstractSocket::UnconnectedState)
            modem.connectTo(host, port);
    });
    QObject::connect(&side, &ModemSerialSide::openFailed, &modem, [](const QString& why) {
        std::fprintf(stderr, "fieldmodem: cannot open device %s; waiting for it\n",
                     qPrintable(why));
    });
    QObject::connect(&side, &ModemSerialSide::lost, &modem, [&modem, path](const QString& why) {
        std::fprintf(stderr,
                     "fieldmodem: device %s failed or went away (%s): connection to the server "
                     "closed, waiting for the device\n",
                     path.c_str(), qPrintable(why));
        // Drops the connection at once. The reconnect timers in main check that the device is open
        // before connecting again, so no new connection starts while the device is gone.
        modem.socket().abort();
    });
    QObject::connect(&side, &ModemSerialSide::writeBacklogFull, &modem, [path] {
        std::fprintf(stderr,
                     "fieldmodem: device %s does not take data: dropping what the server "
                     "sends until it does\n",
                     path.c_str());
    });
    // Each cut from the device becomes data packets; sendData would split it further, but the
    // cutter never yields more than 1020 bytes.
    QObject::connect(&side, &ModemSerialSide::packetRead, &modem, &FieldModem::sendData);
    // write's false result, for a closed or backlogged device, is ignored here: that data is lost.
    QObject::connect(&modem, &FieldModem::dataReceived, &side, &ModemSerialSide::write);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fieldmodem"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Simulated field modems. Texts may hold %i (the modem's index) and %e (its IMEI)."));
    cli.addHelpOption();
    const QCommandLineOption host({"H", "host"}, "Server host (default: 127.0.0.1).", "host",
                                  "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Server modem port (default: 10300).", "port",
                                  "10300");
    const QCommandLineOption count({"n", "count"}, "Number of modems (default: 1).", "n", "1");
    const QCommandLineOption imei(
        "imei", "IMEI of the first modem; the next ones count up (default: 860000000000001).",
        "imei", "860000000000001");
    const QCommandLineOption name("name", "Device name (default: Modem %i).", "text", "Modem %i");
    const QCommandLineOption kind("kind", "Device kind byte (10 = KMX 232(485)) (default: 10).",
                                  "byte", "10");
    const QCommandLineOption fw("fw", "Firmware version a.b.c (default: 3.7.0).", "a.b.c", "3.7.0");
    const QCommandLineOption serial("serial", "Serial number of the first modem (default: 1000).",
                                    "n", "1000");
    const QCommandLineOption num1("number1", "First number text (default: +70000000001).", "text",
                                  "+70000000001");
    const QCommandLineOption num2("number2", "Second number text (default: empty).", "text", "");
    const QCommandLineOption k(
        "k", "Keep-alive half period K, seconds (0 = never timed) (default: 30).", "s", "30");
    const QCommandLineOption useStdin("stdin", "Send standard input as data (from every modem).");
    const QCommandLineOption rate(
        "rate", "Pattern data packets per second per modem (0 = none) (default: 0).", "r", "0");
    const QCommandLineOption size("size", "Payload bytes of a pattern packet (default: 64).",
                                  "bytes", "64");
    const QCommandLineOption csq("csq", "Signal quality to report (default: 20).", "0-31", "20");
    const QCommandLineOption signalEvery(
        "signal", "Seconds between signal reports (0 = none) (default: 10).", "s", "10");
    const QCommandLineOption hex("hex", "Print received data as hex instead of text.");
    const QCommandLineOption quiet({"q", "quiet"}, "Do not print received data.");
    const QCommandLineOption noReconnect("no-reconnect", "Do not reconnect after a drop.");
    const QCommandLineOption device(
        "device",
        "Front the serial device at <path> (a port or a pseudo-terminal, put in raw mode): what "
        "it sends goes to the server, cut at a pause of 3.5 characters or at 1020 bytes; what "
        "the server sends is written to it. The connection waits for the device and closes "
        "while it is gone. One modem only; received data is not printed.",
        "path");
    const QCommandLineOption baud("baud", "Line speed of --device, bit/s (default: 9600).", "n",
                                  "9600");
    const QCommandLineOption parity(
        "parity", "Parity of --device: none, even or odd (default: none).", "p", "none");
    for (const auto& o :
         {host,     port, count, imei, name,        kind, fw,    serial,      num1,   num2, k,
          useStdin, rate, size,  csq,  signalEvery, hex,  quiet, noReconnect, device, baud, parity})
        cli.addOption(o);
    const QCommandLineOption version("version", "Prints the version.");
    cli.addOption(version);
    // Parse errors, such as an unknown option or a missing value, go to usageError.
    if (!cli.parse(app.arguments()))
        return kmx::usageError("fieldmodem", cli.errorText().toStdString());
    if (cli.isSet(QStringLiteral("help"))) {
        // Qt names the program by the path it was started with; the usage line by its name.
        QString help = cli.helpText();
        // Only the program path at the start of the usage line is replaced.
        help.replace(QRegularExpression("^Usage: \\S+"), "Usage: fieldmodem");
        std::fputs(qPrintable(help), stdout);
        std::fputs("Exit status: 0 stopped by a signal or, with --no-reconnect, every modem was\n"
                   "connected and is gone; 1 with --no-reconnect a modem never connected; 2 bad\n"
                   "arguments.\n",
                   stdout);
        return 0;
    }
    if (cli.isSet(version))
        return kmx::printVersion("fieldmodem");
    // No positional arguments are accepted.
    if (const QStringList extra = cli.positionalArguments(); !extra.isEmpty())
        return kmx::usageError("fieldmodem",
                               "unexpected argument \"" + extra.first().toStdString() + "\"");

    bool ok = true;
    const int n = cli.value(count).toInt(&ok);
    // The count must parse as an integer from 1 to 4096; "0", "-1" and "abc" all fail.
    if (!ok || n < 1 || n > 4096)
        return kmx::usageError("fieldmodem",
                               kmx::badValue("--count", cli.value(count).toStdString(),
                                             "a number of modems from 1 to 4096"));
    const uint portValue = cli.value(port).toUInt(&ok);
    // toUInt fails on negatives and text; 0 is rejected because no server listens on port 0.
    if (!ok || portValue == 0 || portValue > 65535)
        return kmx::usageError("fieldmodem", kmx::badValue("--port", cli.value(port).toStdString(),
                                                           "a port from 1 to 65535"));
    const auto serverPort = static_cast<quint16>(portValue);
    const QStringList fwParts = cli.value(fw).split('.');
    // Only the number of parts is checked. A part that is not a number becomes 0 below, so "3.x.0"
    // gives minor version 0.
    if (fwParts.size() != 3)
        return kmx::usageError(
            "fieldmodem", kmx::badValue("--fw", cli.value(fw).toStdString(), "a version a.b.c"));
    const QString serverHost = cli.value(host);
    // A value that is not a number reads as 0, which means no pattern data.
    const double packetsPerSecond = cli.value(rate).toDouble();
    // Out-of-range sizes are pulled in rather than rejected: 5000 becomes 1020, and 0 or
    // non-numeric text becomes 1.
    const int patternSize = std::clamp(cli.value(size).toInt(), 1, 1020);
    const bool printHex = cli.isSet(hex), printNothing = cli.isSet(quiet);
    const bool reconnect = !cli.isSet(noReconnect);

    std::unique_ptr<ModemSerialSide> side;
    if (cli.isSet(device)) {
        const auto line =
            kmx::parseSerialLine(cli.value(baud).toStdString(), cli.value(parity).toStdString());
        if (!line)
            return kmx::usageError("fieldmodem", line.error());
        // These are refused because one device feeds one connection. Exit status 2 matches the
        // documented status for bad arguments.
        if (n != 1 || cli.isSet(useStdin) || packetsPerSecond > 0) {
            std::fprintf(stderr,
                         "fieldmodem: --device fronts one modem: no --count, --stdin or --rate\n");
            return 2;
        }
        // The device is not opened here; start() is called when its modem is set up below.
        side = std::make_unique<ModemSerialSide>(cli.value(device), *line);
    }
    // A modem fronting a device is connected only while the device is open.
    auto mayConnect = [&] { return !side || side->isOpen(); };

    std::vector<std::unique_ptr<FieldModem>> modems;
    // Without reconnecting, the program ends when the last modem is gone.
    // A modem that never reached the server makes the run a failure (exit 1).
    int everConnected = 0;
    // The check is deferred to the event loop so that it runs after the current signal handler has
    // returned. With 3 modems of which 2 ever connected, the exit status is 1.
    auto endWhenAllGone = [&] {
        if (reconnect)
            return;
        QTimer::singleShot(0, &app, [&] {
            for (auto& m : modems)
                if (m->socket().state() != QAbstractSocket::UnconnectedState)
                    return;
            app.exit(everConnected < static_cast<int>(modems.size()) ? 1 : 0);
        });
    };
    // One pattern sequence counter per modem, indexed like modems.
    std::vector<quint64> sequence(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        kmx::IdentifyRecord r;
        const QString e = imeiPlus(cli.value(imei), i);
        r.imei = e.toStdString();
        r.name = expand(cli.value(name), i, e).toStdString();
        // Truncated to 8 bits: "300" gives 44, and text gives 0.
        r.kind = static_cast<std::uint8_t>(cli.value(kind).toUInt());
        // Wraps at 16 bits: a serial of 65535 gives 0 for the second modem.
        r.serial =
            static_cast<std::uint16_t>(cli.value(serial).toUInt() + static_cast<unsigned>(i));
        r.fwMajor = static_cast<std::uint8_t>(fwParts[0].toUInt());
        r.fwMinor = static_cast<std::uint16_t>(fwParts[1].toUInt());
        r.fwBuild = static_cast<std::uint16_t>(fwParts[2].toUInt());
        r.number1 = expand(cli.value(num1), i, e).toStdString();
        r.number2 = expand(cli.value(num2), i, e).toStdString();
        // Truncated to 8 bits like kind; 0 means never timed.
        r.halfPeriod = static_cast<std::uint8_t>(cli.value(k).toUInt());
        r.signalQuality = static_cast<std::uint8_t>(cli.value(csq).toUInt());
        auto m = std::make_unique<FieldModem>(r);
        FieldModem* mp = m.get();
        // counted lives in this mutable lambda, so each modem adds to everConnected only once,
        // although connected fires again on every reconnect. Every connection, first or later,
        // sends a fresh identify.
        QObject::connect(
            mp, &FieldModem::connected, mp, [mp, &everConnected, counted = false]() mutable {
                if (!counted) {
                    counted = true;
                    ++everConnected;
                }
                std::printf("[%s] connected, identifying\n", mp->identity().imei.c_str());
                std::fflush(stdout);
                mp->sendIdentify();
            });
        // Captures mp, reconnect and the server address by copy, and endWhenAllGone by reference;
        // main's locals outlive the event loop.
        QObject::connect(mp, &FieldModem::disconnected, mp, [=, &endWhenAllGone] {
            std::printf("[%s] disconnected\n", mp->identity().imei.c_str());
            std::fflush(stdout);
            if (reconnect)
                QTimer::singleShot(2000, mp, [=, &mayConnect] {
                    if (mayConnect() && mp->socket().state() == QAbstractSocket::UnconnectedState)
                        mp->connectTo(serverHost, serverPort);
                });
            endWhenAllGone();
        });
        // Only errors that leave the socket unconnected, such as a refused connection attempt, are
        // reported and retried here.
        QObject::connect(&mp->socket(), &QTcpSocket::errorOccurred, mp, [=, &endWhenAllGone] {
            if (mp->socket().state() != QAbstractSocket::UnconnectedState)
                return;
            std::fprintf(stderr, "[%s] %s\n", mp->identity().imei.c_str(),
                         qPrintable(mp->socket().errorString()));
            if (reconnect)
                QTimer::singleShot(2000, mp, [=, &mayConnect] {
                    if (mayConnect() && mp->socket().state() == QAbstractSocket::UnconnectedState)
                        mp->connectTo(serverHost, serverPort);
                });
            endWhenAllGone();
        });
        // In device mode, received data goes to the device and is not printed.
        if (side) {
            wireDevice(*side, *mp, serverHost, serverPort);
        } else if (!printNothing) {
            QObject::connect(mp, &FieldModem::dataReceived, mp, [=](const QByteArray& d) {
                const std::string text =
                    printHex ? kmx::toHex(kmx::ByteView(
                                   reinterpret_cast<const std::uint8_t*>(d.constData()),
                                   static_cast<std::size_t>(d.size())))
                             : d.toStdString();
                std::printf("[%s] <- %lld bytes: %s\n", mp->identity().imei.c_str(),
                            static_cast<long long>(d.size()), text.c_str());
                std::fflush(stdout);
            });
        }
        // In device mode the connection is started by wireDevice when the device opens; n is 1
        // there, so start runs once.
        if (side)
            side->start();
        else
            mp->connectTo(serverHost, serverPort);
        modems.push_back(std::move(m));
    }

    QTimer pattern;
    if (packetsPerSecond > 0) {
        // The interval is 1000 ms divided by the rate: 4 per second gives 250 ms and 3 gives 333
        // ms. Rates above 1000 are held at 1 ms.
        pattern.setInterval(std::max(1, static_cast<int>(1000.0 / packetsPerSecond)));
        QObject::connect(&pattern, &QTimer::timeout, [&] {
            for (std::size_t i = 0; i < modems.size(); ++i) {
                // Unconnected modems are skipped without advancing their sequence number.
                if (!modems[i]->isConnected())
                    continue;
                // Header "IMEI #n ", then letters chosen by position ('a' + position % 26), then
                // cut to size-1 plus a newline, so each payload is exactly patternSize bytes. With
                // size 64, the 19-byte header for sequence 1 is filled from 't' on. With size 1,
                // only "\n" is left.
                QByteArray payload = QStringLiteral("%1 #%2 ")
                                         .arg(QString::fromStdString(modems[i]->identity().imei))
                                         .arg(++sequence[i])
                                         .toLatin1();
                while (payload.size() < patternSize)
                    payload.append(static_cast<char>('a' + payload.size() % 26));
                payload.truncate(patternSize - 1);
                payload.append('\n');
                modems[i]->sendData(payload);
            }
        });
        pattern.start();
    }

    QTimer signal;
    const int signalSeconds = cli.value(signalEvery).toInt();
    if (signalSeconds > 0) {
        // Sent to every modem; sendRaw drops the report for modems that are not connected.
        signal.setInterval(signalSeconds * 1000);
        QObject::connect(&signal, &QTimer::timeout, [&] {
            for (auto& m : modems)
                m->sendSignal(m->identity().signalQuality);
        });
        signal.start();
    }

    std::unique_ptr<QSocketNotifier> input;
    if (cli.isSet(useStdin)) {
        // Watches the stdin file descriptor for readability within the Qt event loop.
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            // At end of input (0) or on a read error, the notifier is turned off; the modems stay
            // connected and the program keeps running.
            if (got <= 0) {
                input->setEnabled(false);
                return;
            }
            // Every modem gets the same chunk, and unconnected modems drop it.
            for (auto& m : modems)
                m->sendData(QByteArray(buf, static_cast<qsizetype>(got)));
        });
    }
    return app.exec();
}
