/*
 * Drives one file download over a NetTransport. start() checks the name, installs the four
 * connection handlers and opens the connection. On connect the GetFile request goes out and
 * Connecting becomes Receiving. onReadable() then drains the transport into the DownloadReceiver
 * and turns its events into FileDownloadEvents calls, and complete() saves the data. Every ending
 * goes through finish(), which returns to Idle and closes, so a handler that fires later finds
 * Idle and does nothing. secondTick() counts ticks without reads and fails the download at
 * kStallSeconds.
 */
#include "file_download.h"

#include "common/atomicfile.h"
#include "common/filetransfer.h"
#include "common/paths.h"
#include "configurator/net/update_offers.h"

namespace kmx::net
{

namespace
{
// Size of each piece taken from the transport in one read call.
constexpr qint64 kRead = 8192;
}

FileDownload::FileDownload(NetTransport& transport, FileDownloadEvents& events)
    : transport_(transport), events_(events)
{
}

FileDownload::~FileDownload()
{
    // The handlers are cleared first, so nothing the close reports calls into an object being
    // destroyed.
    transport_.setHandlers({});
    transport_.close();
}

bool FileDownload::start(const ServerEndpoint& server, const std::string& name,
                         const std::string& folder)
{
    // The name travels between "GetFile=" and "#".
    if (name.empty() || name.size() > transfer::kMaxNameLength ||
        name.find('#') != std::string::npos)
        return false;
    // An earlier download still running is ended without any event before the new one's state is
    // set.
    finish();
    name_ = name;
    folder_ = folder;
    receiver_.reset();
    quietSeconds_ = 0;
    state_ = State::Connecting;
    transport_.setHandlers({[this] {
                                // A late connect after a cancel or failure sends no request.
                                if (state_ != State::Connecting)
                                    return;
                                quietSeconds_ = 0;
                                state_ = State::Receiving;
                                transport_.write(
                                    QByteArray::fromStdString("GetFile=" + name_ + "#"));
                                events_.downloadConnected();
                            },
                            [this] { onReadable(); },
                            [this] {
                                // An orderly close is a failure only while a download runs; after
                                // completion or not-exists, finish() has already set Idle.
                                if (state_ != State::Idle)
                                    fail(-1, "the server closed the connection after " +
                                                 std::to_string(receiver_.received()) + " of " +
                                                 std::to_string(receiver_.expected()) + " bytes");
                            },
                            [this](int code, const std::string& text) {
                                if (state_ != State::Idle)
                                    fail(code, text);
                            }});
    transport_.open(server.host, server.port);
    return true;
}

void FileDownload::onReadable()
{
    if (state_ != State::Receiving)
        return;
    quietSeconds_ = 0;
    // Reads repeat until the transport has nothing left, so one readable signal drains everything
    // that has arrived.
    for (QByteArray piece; !(piece = transport_.read(kRead)).isEmpty();) {
        // This notes whether the header is completed by this piece, which is when the name check
        // and the started event apply.
        const bool wasReceiving = receiver_.receiving();
        const DownloadReceiver::Event event =
            receiver_.feed(std::string_view(piece.constData(), std::size_t(piece.size())));
        // The file asked for, or nothing: what is checked after a download is decided by
        // the name asked for, so a file under another name is never saved.
        if (!wasReceiving &&
            (event == DownloadReceiver::Event::Started ||
             event == DownloadReceiver::Event::Complete) &&
            downloadFileName(name_) != receiver_.name()) {
            fail(-1, "the server answered with \"" + receiver_.name() + "\" instead of \"" + name_ +
                         "\"");
            return;
        }
        switch (event) {
        case DownloadReceiver::Event::Started:
            events_.downloadStarted(receiver_.expected());
            // Data that came in the same piece as the header is reported at once as progress.
            if (receiver_.received() > 0)
                events_.downloadProgress(receiver_.percent());
            break;
        case DownloadReceiver::Event::Progress:
            events_.downloadProgress(receiver_.percent());
            break;
        case DownloadReceiver::Event::Complete:
            // A file whole in its first piece never produced Started, so the size is announced
            // here before saving.
            if (!wasReceiving)
                events_.downloadStarted(receiver_.expected());
            complete();
            return;
        case DownloadReceiver::Event::NotExists:
            finish();
            events_.downloadNotOnServer();
            return;
        case DownloadReceiver::Event::Refused:
            fail(-1, receiver_.problem());
            return;
        case DownloadReceiver::Event::Nothing:
            break;
        }
    }
}

void FileDownload::complete()
{
    // The end of transfer goes out while the connection is still open; finish() closes it only
    // after saving.
    transport_.write("EndTransfer");
    events_.downloadProgress(100);
    // The receiver's name was already reduced to a plain file name and matched to the requested
    // one, so the path stays inside folder_.
    const std::string path = folder_ + "/" + receiver_.name();
    if (!makeFolders(folder_)) {
        fail(-1, "cannot create the folder " + folder_);
        return;
    }
    const std::string& data = receiver_.data();
    const auto saved = replaceFileContents(
        path, ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // finish() runs before the result is reported, so busy() is already false when the owner
    // hears.
    finish();
    if (!saved)
        events_.downloadFailed(-1, path + ": " + saved.error());
    else
        events_.downloadSaved(path);
}

void FileDownload::cancel()
{
    finish();
}

void FileDownload::secondTick()
{
    // quietSeconds_ is reset by each readable signal and by connect. With a limit of 30, the 30th
    // tick without either fails the download.
    if (state_ == State::Idle || ++quietSeconds_ < kStallSeconds)
        return;
    fail(-1, "no progress for " + std::to_string(kStallSeconds) + " s");
}

void FileDownload::fail(int code, const std::string& text)
{
    finish();
    events_.downloadFailed(code, text);
}

bool FileDownload::finish()
{
    // Returns whether a download was actually ended; cancel(), fail() and start() ignore the
    // result.
    if (state_ == State::Idle)
        return false;
    state_ = State::Idle;
    transport_.close();
    return true;
}

} // namespace kmx::net
