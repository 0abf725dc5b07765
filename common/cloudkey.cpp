/*
 * Checks, parses and prints the key field described in cloudkey.h, and names a site key's folder.
 * parseKeyField takes the field apart from the right: the version after the first comma, then the
 * site key after the first colon, and what remains must be an IMEI. keyFieldText joins the parts
 * again, leaving out the key when it is empty and the version when it is 1.
 */
#include "cloudkey.h"

#include <sodium.h>

#include "common/filetransfer.h"
#include "common/hex.h"

namespace kmx::cloud
{

bool isSiteKey(std::string_view key)
{
    if (key.size() < kMinSiteKey || key.size() > kMaxSiteKey)
        return false;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        // Rejects space, control bytes, DEL and every byte above 0x7E, as well as the three
        // separators of the field.
        if (c <= 0x20 || c >= 0x7F || c == '#' || c == ':' || c == ',')
            return false;
    }
    return true;
}

KeyFieldParse parseKeyField(std::string_view text)
{
    KeyFieldParse r;
    // Checked before any parsing: at most 83 characters (15 + 1 + 64 + 1 + 2).
    if (text.size() > kMaxKeyFieldLength)
        return {{}, "key field too long"};
    KeyField f;
    // A site key cannot hold a comma, so the first comma starts the version:
    // "123456789012345:abcdefgh,3" gives version 3 and leaves "123456789012345:abcdefgh".
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
        const auto v = transfer::parseDecimal(text.substr(comma + 1));
        if (!v || *v < 1 || *v > kMaxVersion)
            return {{}, "version is not 1 to " + std::to_string(kMaxVersion)};
        f.version = static_cast<unsigned>(*v);
        text = text.substr(0, comma);
    }
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        f.siteKey = std::string(text.substr(colon + 1));
        // "IMEI:" with nothing after the colon fails here, as an empty key is shorter than 8.
        if (!isSiteKey(f.siteKey))
            return {{},
                    "site key is not " + std::to_string(kMinSiteKey) + " to " +
                        std::to_string(kMaxSiteKey) + " printable characters"};
        text = text.substr(0, colon);
    }
    if (!transfer::isImeiKey(text))
        return {{}, "IMEI is not 1 to 15 digits"};
    f.imei = std::string(text);
    r.field = std::move(f);
    return r;
}

std::string keyFieldText(const KeyField& field)
{
    std::string text = field.imei;
    if (!field.siteKey.empty())
        text += ":" + field.siteKey;
    // "IMEI,1" therefore parses and prints back as plain "IMEI".
    if (field.version != 1)
        text += "," + std::to_string(field.version);
    return text;
}

std::string siteFolderName(std::string_view siteKey)
{
    // A keyed BLAKE2b with a fixed context key: the folder name depends on the site key
    // only, and a hash of the bare key made elsewhere does not match it.
    static constexpr unsigned char kContext[crypto_generichash_KEYBYTES_MIN] = {
        'K', 'M', 'X', ' ', 'c', 'l', 'o', 'u', 'd', ' ', 's', 'i', 't', 'e', 's', '1'};
    (void)sodium_init();
    // 16 bytes of hash give the 32 hexadecimal digits after "site-".
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(siteKey.data()),
                       siteKey.size(), kContext, sizeof kContext);
    return "site-" + toHex(ByteView(hash, sizeof hash));
}

} // namespace kmx::cloud
