#pragma once
// The configurator's language file "lang_rq37.lng": an ini file (Windows-1251) whose values
// hold both languages, "Russian//\ English". The file is opened anew for every lookup and is
// never written; a missing file or key gives the documented default. An operation that
// needs many texts at once (applying the language to the whole window) asks a loaded copy,
// which reads the file once and answers every lookup from what it read.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/inifile.h"

namespace kmx
{

inline constexpr const char* kLanguageFileName = "lang_rq37.lng";
inline constexpr const char* kLanguageSeparator = "//\\";
// The product's file is some 15 KB; a larger one than this (a damaged file, or a device
// such as /dev/zero in its place) is refused and reads as a missing file.
inline constexpr std::size_t kLanguageFileMaxBytes = 4u << 20;

// The part of a two-language value that belongs to `language`. Only the exact text
// "english" selects English; the one character after the separator is always dropped.
std::string ReadLangStr(std::string_view value, std::string_view language);

class LanguageFile
{
public:
    // `path` is the language file itself; `language` is "russian" or "english".
    explicit LanguageFile(std::string path, std::string language = "russian");

    // The language file in a program's home folder.
    static std::string pathInFolder(const std::string& folder);
    // The language file of a configurator whose home folder is `home`: the one there, else
    // the copy installed with the program.
    static std::string locate(const std::string& home);

    // A copy that has read the file once, now, and answers from that (a missing or unreadable
    // file answers with the defaults, as it does here).
    LanguageFile loaded() const;

    const std::string& path() const { return path_; }
    const std::string& language() const { return language_; }
    void setLanguage(std::string language) { language_ = std::move(language); }
    bool isEnglish() const { return language_ == "english"; }

    std::string ReadLangStr(std::string_view value) const;

    // Catalogue message n ("Messages"/"M<n>"); "Message<n>" when missing.
    std::string GetMessageA(int n) const;
    // Any value in the current language; empty when missing.
    std::string GetString(const std::string& section, const std::string& key) const;
    // The same with a default of our own (the default passes through ReadLangStr too).
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
    // "Count" of a list section; 0 when missing, not a number or negative.
    int listCount(const std::string& section) const;
    // Items 0 .. Count - 1 of a list section under `prefix` + number ("In0", "Op3" ...).
    std::vector<std::string> listItems(const std::string& section, const std::string& prefix) const;
    // Text of an event of the modem's log: "Diagnostic"/"Code<n>", the key itself when missing.
    std::string diagnosticText(int code) const;

private:
    // The loaded document, else the file as it stands now.
    std::shared_ptr<const IniDocument> document() const;
    static int listCount(const IniDocument& ini, const std::string& section);

    std::string path_;
    std::string language_;
    std::shared_ptr<const IniDocument> loaded_;
};

} // namespace kmx
