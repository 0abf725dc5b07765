#include "language_file.h"

#include "common/inifile.h"
#include "common/paths.h"
#include "kmx_version.h"

namespace kmx
{

std::string ReadLangStr(std::string_view value, std::string_view language)
{
    if (value.empty())
        return {};
    const std::string_view sep = kLanguageSeparator;
    const auto at = value.find(sep);
    if (at == std::string_view::npos)
        return std::string(value);
    if (language == "english") {
        // Skip the separator and the one character (a blank) that follows it. The file is
        // 8-bit, one byte a character; here the text is UTF-8, so the character is dropped
        // with its continuation bytes.
        auto from = at + sep.size();
        if (from < value.size())
            ++from;
        while (from < value.size() && (static_cast<unsigned char>(value[from]) & 0xC0) == 0x80)
            ++from;
        return std::string(value.substr(from));
    }
    return std::string(value.substr(0, at));
}

LanguageFile::LanguageFile(std::string path, std::string language)
    : path_(std::move(path)), language_(std::move(language))
{
}

std::string LanguageFile::pathInFolder(const std::string& folder)
{
    if (folder.empty())
        return kLanguageFileName;
    return folder.back() == '/' ? folder + kLanguageFileName : folder + "/" + kLanguageFileName;
}

std::string LanguageFile::locate(const std::string& home)
{
    return shippedFile(home, kLanguageFileName, KMX_INSTALL_DATADIR);
}

LanguageFile LanguageFile::loaded() const
{
    LanguageFile copy = *this;
    copy.loaded_.reset();
    copy.loaded_ = copy.document();
    return copy;
}

std::shared_ptr<const IniDocument> LanguageFile::document() const
{
    if (loaded_)
        return loaded_;
    auto read = IniFile(path_, 0644, kLanguageFileMaxBytes).load();
    return std::make_shared<const IniDocument>(read ? std::move(read).value() : IniDocument{});
}

std::string LanguageFile::ReadLangStr(std::string_view value) const
{
    return kmx::ReadLangStr(value, language_);
}

std::string LanguageFile::GetMessageA(int n) const
{
    const std::string number = std::to_string(n);
    return ReadLangStr(document()->readString("Messages", "M" + number, "Message" + number));
}

std::string LanguageFile::GetString(const std::string& section, const std::string& key) const
{
    return GetString(section, key, {});
}

std::string LanguageFile::GetString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const
{
    return ReadLangStr(document()->readString(section, key, defaultValue));
}

int LanguageFile::listCount(const std::string& section) const
{
    return listCount(*document(), section);
}

int LanguageFile::listCount(const IniDocument& ini, const std::string& section)
{
    const long long count = ini.readInteger(section, "Count", 0);
    // A list never holds more items than a drop-down can sensibly show; a huge count from a
    // damaged file must not make the caller allocate or loop for ever.
    constexpr long long kMaxItems = 256; // choices travel as byte indexes
    if (count < 0)
        return 0;
    return static_cast<int>(count > kMaxItems ? kMaxItems : count);
}

std::vector<std::string> LanguageFile::listItems(const std::string& section,
                                                 const std::string& prefix) const
{
    std::vector<std::string> items;
    const auto snapshot = document();
    const IniDocument& ini = *snapshot;
    const int count = listCount(ini, section);
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        items.push_back(ReadLangStr(ini.readString(section, prefix + std::to_string(i))));
    return items;
}

std::string LanguageFile::diagnosticText(int code) const
{
    const std::string key = "Code" + std::to_string(code);
    return ReadLangStr(document()->readString("Diagnostic", key, key));
}

} // namespace kmx
