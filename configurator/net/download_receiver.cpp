/*
 * Turns a stream of reads into one download. feed() gathers reads in pending_ until header() can
 * judge them as a refusal, a not-exists answer or a valid header, and append() then copies bytes
 * until exactly the announced size is held. The state lives in receiving_ and complete_: with
 * neither set it waits for a header, with receiving_ it collects data, and with complete_ it keeps
 * the file and ignores every read until reset(). refuse() and the not-exists answers reset
 * everything first, so after a refusal only problem_ is left.
 */
#include "download_receiver.h"

#include "common/filetransfer.h"
#include "configurator/net/update_offers.h"

namespace kmx::net
{

namespace
{
constexpr std::string_view kFileNotExists = "file not exists";
}

void DownloadReceiver::reset()
{
    receiving_ = false;
    complete_ = false;
    pending_.clear();
    name_.clear();
    expected_ = 0;
    data_.clear();
    problem_.clear();
}

int DownloadReceiver::percent() const
{
    // A zero announced size counts as whole; otherwise the result rounds down, so 3000 of 8000
    // bytes gives 300000 / 8000 = 37.
    return expected_ == 0 ? 100 : static_cast<int>(data_.size() * 100 / expected_);
}

DownloadReceiver::Event DownloadReceiver::refuse(std::string problem)
{
    reset();
    problem_ = std::move(problem);
    return Event::Refused;
}

DownloadReceiver::Event DownloadReceiver::feed(std::string_view read)
{
    if (complete_)
        return Event::Nothing;
    if (receiving_)
        return append(read);
    // Before the header, reads pile up so that a header cut over several reads is judged whole.
    pending_.append(read);
    return header();
}

DownloadReceiver::Event DownloadReceiver::header()
{
    const std::string_view text = pending_;
    if (kind_ == Kind::File) {
        if (text == kFileNotExists)
            return reset(), Event::NotExists;
        // Text that may still grow into the not-exists answer, such as "file not", decides nothing
        // yet, and neither does an empty read.
        if (text.size() < kFileNotExists.size() && kFileNotExists.starts_with(text))
            return Event::Nothing;
    } else if (transfer::firstField(text) == "notexists") {
        return reset(), Event::NotExists;
    } else if (text.size() < 10 && std::string_view("notexists#").starts_with(text)) {
        return Event::Nothing;
    }
    if (transfer::firstField(text) == "error")
        return refuse("the server refused: " + std::string(text.substr(0, 200)));
    // The announced size is checked against this bound inside parseFileHeader, before any data is
    // taken.
    const std::uint64_t bound =
        kind_ == Kind::File ? transfer::kMaxUpdateFileSize : transfer::kMaxConfigFileSize;
    const auto h = transfer::parseFileHeader(text, bound);
    // The header is not whole yet, so pending_ is kept for the next read.
    if (h.state == transfer::HeaderState::Incomplete)
        return Event::Nothing;
    if (h.state == transfer::HeaderState::Bad)
        return refuse(h.problem == "not a file header"
                          ? "unexpected answer \"" + std::string(text.substr(0, 60)) + "\""
                          : h.problem);
    if (kind_ == Kind::File) {
        // A File download keeps only a name that reduces to a plain file name; anything else
        // refuses the download.
        const auto name = downloadFileName(h.header.name);
        if (!name)
            return refuse("the server named the file \"" + h.header.name +
                          "\", which is not a plain file name");
        name_ = *name;
    } else {
        name_ = h.header.name;
    }
    expected_ = h.header.size;
    receiving_ = true;
    // Bytes after the header in the same read are the file's first bytes, so they go through
    // append() now. A file held wholly in one read reports Complete rather than Started.
    const std::string rest = pending_.substr(h.header.length);
    pending_.clear();
    data_.clear();
    data_.reserve(static_cast<std::size_t>(expected_));
    const Event e = append(rest);
    return e == Event::Complete ? e : Event::Started;
}

DownloadReceiver::Event DownloadReceiver::append(std::string_view bytes)
{
    // Bytes beyond the announced size are dropped. With 100 expected and 90 held, a read of 30
    // adds 10 and completes.
    const std::uint64_t room = data_.size() < expected_ ? expected_ - data_.size() : 0;
    data_.append(
        bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()))));
    if (data_.size() >= expected_) {
        receiving_ = false;
        complete_ = true;
        return Event::Complete;
    }
    return Event::Progress;
}

} // namespace kmx::net
