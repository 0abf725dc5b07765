#pragma once
// The key field of the configuration exchange. A configuration is filed under a modem's
// IMEI; a site that sets a site key files its configurations apart from every other site
// and from the open namespace, and an older configuration kept beside the newest one is
// asked for by its version. All three travel in the one field between "#" signs:
//
//   IMEI               the open namespace, the newest configuration (the plain exchange)
//   IMEI:KEY           the site's namespace
//   IMEI[:KEY],N       a download of the N-th newest configuration (1 the newest)
//
// A key is kMinSiteKey to kMaxSiteKey printable ASCII characters without " ", "#", ":"
// and ",", so it can never change where a field ends.
#include <optional>
#include <string>
#include <string_view>

namespace kmx::cloud
{

inline constexpr std::size_t kMinSiteKey = 8;
inline constexpr std::size_t kMaxSiteKey = 64;
inline constexpr unsigned kMaxVersion = 99;
// The longest field: 15 digits, ":", a key, ",", two digits.
inline constexpr std::size_t kMaxKeyFieldLength = 15 + 1 + kMaxSiteKey + 1 + 2;

bool isSiteKey(std::string_view key);

struct KeyField {
    std::string imei;
    std::string siteKey; // empty: the open namespace
    unsigned version = 1;
};

// The problem says what is wrong with a field that is not one.
struct KeyFieldParse {
    std::optional<KeyField> field;
    std::string problem;
};
KeyFieldParse parseKeyField(std::string_view text);
// Version 1 is not written, so a plain request stays as it always was.
std::string keyFieldText(const KeyField& field);

// The folder a site key's configurations are filed in: "site-" and 32 hexadecimal digits
// of a hash of the key, so the key itself is stored nowhere on the server.
std::string siteFolderName(std::string_view siteKey);

} // namespace kmx::cloud
