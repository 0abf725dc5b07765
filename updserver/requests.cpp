/*
 * Parses what a connection has sent so far into an update-port or configuration-port request. Each
 * parser tries the request prefixes in turn; a matching prefix fixes the kind, and the text after
 * it completes the request, leaves it Incomplete for more bytes, or makes it Bad. Text that
 * matches no prefix stays Incomplete while beginsOne finds it could still grow into one, and is
 * otherwise Bad with "unknown request".
 */
#include "requests.h"

#include "common/cloudkey.h"
#include "common/filetransfer.h"

namespace kmx::updserver
{

namespace
{

constexpr std::string_view kFirmware = "Get_FW,type=";
constexpr std::string_view kRelease = "Get_CONFUPD:KMX232(485)#";
constexpr std::string_view kFile = "GetFile=";
constexpr std::string_view kUpload = "file#";
constexpr std::string_view kDownload = "download#";
constexpr std::string_view kEndTransfer = "endtransfer#";

// True when received is still the beginning of one of the texts.
template <std::size_t N>
bool beginsOne(std::string_view received, const std::string_view (&texts)[N])
{
    // Only text strictly shorter than a prefix counts, since longer text was already tried with
    // starts_with. "Get_" could begin two update requests and waits; "GetX" begins none and is
    // Bad. Empty text matches every prefix, so it waits.
    for (std::string_view t : texts)
        if (received.size() < t.size() && t.substr(0, received.size()) == received)
            return true;
    return false;
}

// Builds an empty request of type R marked Bad with its reason.
template <typename R> R bad(std::string why)
{
    R r;
    r.state = RequestState::Bad;
    r.problem = std::move(why);
    return r;
}

} // namespace

UpdateRequest parseUpdateRequest(std::string_view received)
{
    UpdateRequest r;
    if (received.starts_with(kFirmware)) {
        const std::string_view digits = received.substr(kFirmware.size());
        // "Get_FW,type=" with no digits yet waits for more.
        if (digits.empty())
            return r;
        // Every byte after the prefix counts as the number. "Get_FW,type=10" gives type 10; "256",
        // or anything parseDecimal refuses, is Bad.
        const auto type = transfer::parseDecimal(digits);
        if (!type || *type > 255)
            return bad<UpdateRequest>("device type is not a number from 0 to 255");
        r.state = RequestState::Complete;
        r.kind = UpdateRequest::Kind::Firmware;
        r.type = static_cast<unsigned>(*type);
        return r;
    }
    if (received.starts_with(kRelease)) {
        // The prefix alone completes the request; anything after it is not looked at.
        r.state = RequestState::Complete;
        r.kind = UpdateRequest::Kind::Release;
        return r;
    }
    if (received.starts_with(kFile)) {
        // The name ends at the first '#'. Until it comes, "GetFile=KMX" waits, but a name already
        // longer than kMaxNameLength is Bad. "GetFile=#" completes with an empty name.
        const std::size_t end = received.find('#', kFile.size());
        if (end == std::string_view::npos) {
            if (received.size() > kFile.size() + transfer::kMaxNameLength)
                return bad<UpdateRequest>("file name too long");
            return r;
        }
        r.state = RequestState::Complete;
        r.kind = UpdateRequest::Kind::File;
        r.name = std::string(received.substr(kFile.size(), end - kFile.size()));
        return r;
    }
    static const std::string_view texts[] = {kFirmware, kRelease, kFile};
    if (beginsOne(received, texts))
        return r;
    return bad<UpdateRequest>("unknown request");
}

ConfigRequest parseConfigRequest(std::string_view received)
{
    ConfigRequest r;
    if (received.starts_with(kUpload)) {
        // The header "file#KEY#SIZE#" is parsed by parseFileHeader, which refuses a size above
        // kMaxConfigFileSize.
        const auto h = transfer::parseFileHeader(received, transfer::kMaxConfigFileSize);
        if (h.state == transfer::HeaderState::Bad)
            return bad<ConfigRequest>(h.problem);
        if (h.state == transfer::HeaderState::Incomplete)
            return r;
        const cloud::KeyFieldParse key = cloud::parseKeyField(h.header.name);
        if (!key.field)
            return bad<ConfigRequest>(key.problem);
        // Only version 1 may be uploaded, and the announced size must be at least one byte.
        if (key.field->version != 1)
            return bad<ConfigRequest>("an upload stores the newest version only");
        if (h.header.size == 0)
            return bad<ConfigRequest>("empty configuration");
        r.state = RequestState::Complete;
        r.kind = ConfigRequest::Kind::Upload;
        r.imei = key.field->imei;
        r.siteKey = key.field->siteKey;
        r.size = h.header.size;
        // length is the header's own length, so the upload's bytes begin at received[length].
        r.length = h.header.length;
        return r;
    }
    if (received.starts_with(kDownload)) {
        const std::size_t end = received.find('#', kDownload.size());
        if (end == std::string_view::npos) {
            // A key field longer than cloud::kMaxKeyFieldLength with no closing '#' yet is Bad
            // instead of waiting.
            if (received.size() > kDownload.size() + cloud::kMaxKeyFieldLength)
                return bad<ConfigRequest>("key field too long");
            return r;
        }
        const cloud::KeyFieldParse key =
            cloud::parseKeyField(received.substr(kDownload.size(), end - kDownload.size()));
        if (!key.field)
            return bad<ConfigRequest>(key.problem);
        r.state = RequestState::Complete;
        r.kind = ConfigRequest::Kind::Download;
        r.imei = key.field->imei;
        r.siteKey = key.field->siteKey;
        r.version = key.field->version;
        // The closing '#' is counted: "download#1#" has its '#' at 10, so length is 11, the whole
        // text.
        r.length = end + 1;
        return r;
    }
    if (received.starts_with(kEndTransfer)) {
        r.state = RequestState::Complete;
        r.kind = ConfigRequest::Kind::EndTransfer;
        // Only the marker's 12 bytes are counted.
        r.length = kEndTransfer.size();
        return r;
    }
    static const std::string_view texts[] = {kUpload, kDownload, kEndTransfer};
    if (beginsOne(received, texts))
        return r;
    return bad<ConfigRequest>("unknown request");
}

} // namespace kmx::updserver
