/*
 * Runs one upload or download of a configuration over a single server connection and reports how
 * it ended through ConfigExchangeEvents. upload() and download() both go through begin(), which
 * checks the IMEI, version and site key, ends any running exchange without an event, and opens the
 * transport with handlers bound to this object. The connected, readable, disconnected and failed
 * handlers then move state_ along the upload or the download path. fail() and finish() return it
 * to Idle, after which those handlers and secondTick() do nothing. The owner must call
 * secondTick() once a second for the stall limit to apply.
 */
#include "config_exchange.h"

#include "common/cloudkey.h"
#include "common/filetransfer.h"

namespace kmx::net
{

namespace
{
// Upload answers are read in pieces of this size, and only the last this many bytes of the answer
// are kept between reads.
constexpr qint64 kUploadAnswerRead = 1024;
constexpr qint64 kDownloadRead = 8192;
} // namespace

ConfigExchange::ConfigExchange(NetTransport& transport, ConfigExchangeEvents& events)
    : transport_(transport), events_(events)
{
    // Single-shot: one pause per upload, between the header and the file's bytes.
    pause_.setSingleShot(true);
    pause_.setInterval(kUploadPauseMs);
    QObject::connect(&pause_, &QTimer::timeout, [this] { pauseElapsed(); });
}

ConfigExchange::~ConfigExchange()
{
    // The handlers are cleared before closing, so no callback raised by the close reaches this
    // object while it is being destroyed.
    transport_.setHandlers({});
    transport_.close();
}

ConfigExchange::Start ConfigExchange::begin(const ServerEndpoint& server, const std::string& imei,
                                            const std::string& siteKey, unsigned version,
                                            State connecting)
{
    // An empty IMEI is reported separately from a malformed one.
    if (imei.empty())
        return Start::EmptyKey;
    // The key field goes into the request between "#" signs: nothing in it may end it.
    if (!transfer::isImeiKey(imei) || version < 1 || version > cloud::kMaxVersion)
        return Start::BadKey;
    if (!siteKey.empty() && !cloud::isSiteKey(siteKey))
        return Start::BadSiteKey;
    // A running exchange is ended without an event, and its connection is closed, before the new
    // exchange's fields are reset.
    finish();
    key_ = cloud::keyFieldText({imei, siteKey, version});
    answer_.clear();
    pendingFile_.clear();
    receiver_.reset();
    quietSeconds_ = 0;
    state_ = connecting;
    // Handlers are installed before open, so the connection's first event already reaches them.
    // Started only means that connecting has begun.
    transport_.setHandlers({[this] { onConnected(); }, [this] { onReadable(); },
                            [this] { onDisconnected(); },
                            [this](int code, const std::string& text) { onFailed(code, text); }});
    transport_.open(server.host, server.port);
    return Start::Started;
}

ConfigExchange::Start ConfigExchange::upload(const ServerEndpoint& server, const std::string& imei,
                                             FileSource source, const std::string& siteKey)
{
    source_ = std::move(source);
    return begin(server, imei, siteKey, 1, State::UploadConnecting);
}

ConfigExchange::Start ConfigExchange::download(const ServerEndpoint& server,
                                               const std::string& imei, const std::string& siteKey,
                                               unsigned version)
{
    return begin(server, imei, siteKey, version, State::DownloadConnecting);
}

void ConfigExchange::onConnected()
{
    quietSeconds_ = 0;
    if (state_ == State::DownloadConnecting) {
        state_ = State::Downloading;
        transport_.write(QByteArray::fromStdString("download#" + key_ + "#"));
        return;
    }
    if (state_ != State::UploadConnecting)
        return;
    // The file is taken only now that the connection stands; without a source, the upload fails as
    // "no configuration".
    const auto file = source_ ? source_() : Expected<std::string>::failure("no configuration");
    if (!file) {
        finish();
        events_.configurationUnreadable(file.error());
        return;
    }
    // A file over the bound is refused before any byte goes out, with code -1.
    if (file->size() > transfer::kMaxConfigFileSize) {
        fail(-1, "the configuration file has " + std::to_string(file->size()) +
                     " bytes, more than the " + std::to_string(transfer::kMaxConfigFileSize) +
                     " a configuration may have");
        return;
    }
    pendingFile_ = QByteArray::fromStdString(*file);
    transport_.write(QByteArray::fromStdString(transfer::fileHeader(key_, file->size())));
    state_ = State::UploadPause;
    pause_.start();
}

void ConfigExchange::pauseElapsed()
{
    // This check ignores a timeout that arrives after the exchange has ended or moved on.
    if (state_ != State::UploadPause)
        return;
    pause_.stop();
    state_ = State::UploadSent;
    transport_.write(pendingFile_);
    pendingFile_.clear();
}

void ConfigExchange::onReadable()
{
    quietSeconds_ = 0;
    if (state_ == State::UploadPause || state_ == State::UploadSent) {
        // Answers are collected during the pause as well, so a refusal sent right after the header
        // is seen before the file is written. Trimming to the last kUploadAnswerRead bytes bounds
        // the buffer while an "EndTransfer" split across two reads is still found.
        for (QByteArray piece; !(piece = transport_.read(kUploadAnswerRead)).isEmpty();) {
            answer_.append(piece);
            // Any text that carries the marker, wherever it stands.
            if (answer_.contains("EndTransfer")) {
                finish();
                events_.uploadStored();
                return;
            }
            if (answer_.startsWith("error#")) {
                fail(-1, "the server refused: " + answer_.left(200).toStdString());
                return;
            }
            answer_ = answer_.right(kUploadAnswerRead);
        }
        return;
    }
    if (state_ != State::Downloading)
        return;
    for (QByteArray piece; !(piece = transport_.read(kDownloadRead)).isEmpty();) {
        switch (receiver_.feed(std::string_view(piece.constData(), std::size_t(piece.size())))) {
        case DownloadReceiver::Event::Complete: {
            // The acknowledgement goes out before finish() closes the connection, and the data is
            // copied out before the event fires.
            transport_.write("endtransfer#");
            const std::string data = receiver_.data();
            finish();
            events_.configurationReceived(data);
            return;
        }
        case DownloadReceiver::Event::NotExists:
            finish();
            events_.configurationNotStored();
            return;
        case DownloadReceiver::Event::Refused:
            fail(-1, receiver_.problem());
            return;
        // Any other receiver event means more bytes are needed; reading goes on until the
        // transport has none left.
        default:
            break;
        }
    }
}

void ConfigExchange::onDisconnected()
{
    // finish() closes the transport only after setting Idle, so the disconnection that close
    // causes is ignored here.
    if (state_ == State::Idle)
        return;
    fail(-1, uploading() ? "the server closed the connection before it confirmed the upload"
                         : "the server closed the connection after " +
                               std::to_string(receiver_.received()) + " of " +
                               std::to_string(receiver_.expected()) + " bytes");
}

void ConfigExchange::onFailed(int code, const std::string& text)
{
    if (state_ != State::Idle)
        fail(code, text);
}

void ConfigExchange::secondTick()
{
    // quietSeconds_ is reset by connecting and by each read. With kStallSeconds at 30, the 30th
    // quiet tick in a row fails the exchange.
    if (state_ == State::Idle || ++quietSeconds_ < kStallSeconds)
        return;
    fail(-1, "no progress for " + std::to_string(kStallSeconds) + " s");
}

void ConfigExchange::fail(int code, const std::string& text)
{
    // uploading() is read before finish(), because finish() sets Idle, which would make it false.
    const bool upload = uploading();
    finish();
    events_.exchangeFailed(upload, code, text);
}

bool ConfigExchange::uploading() const
{
    return state_ == State::UploadConnecting || state_ == State::UploadPause ||
           state_ == State::UploadSent;
}

void ConfigExchange::finish()
{
    pause_.stop();
    const bool wasBusy = state_ != State::Idle;
    state_ = State::Idle;
    // Only a busy exchange closes the transport, so finish() on an idle exchange leaves the
    // transport alone.
    if (wasBusy)
        transport_.close();
}

} // namespace kmx::net
