#pragma once
// Ini files with the behaviour of the Windows profile functions: section and key names
// compared without regard to ASCII case, file order kept, a new section appended at the
// end, a new key appended to its section, a value replaced in place, integers in decimal.
// Every call of IniFile opens the file anew; reading never creates it. The file is
// Windows-1251; names and values cross this interface as UTF-8.
//
// An IniDocument is the file read once: an operation that needs several values, or reads
// what it has just written, loads one and asks it, instead of reading the file per value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expected.h"

namespace kmx
{

class IniDocument
{
public:
    // Lines end in LF or CR LF; a last line without an end counts.
    static IniDocument parse(std::string_view bytes);
    // The document as the file holds it, every line ended by CR LF.
    std::string text() const;

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue = {}) const;
    // A missing key or a value that is not a decimal integer gives the default.
    long long readInteger(const std::string& section, const std::string& key,
                          long long defaultValue) const;
    // Section names in the order they stand in the file (a repeated name counts once).
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    bool sectionExists(const std::string& section) const;

    // A value replaced in place, appended to its section, or in a new section at the end.
    // Control characters in names and values are written as '?', so that nothing written
    // can break the file's lines or reach a terminal raw.
    void set(const std::string& section, const std::string& key, const std::string& value);
    void eraseSection(const std::string& section);
    void deleteKey(const std::string& section, const std::string& key);

private:
    // One line of the file; a section header's name, a key line's key and value are
    // ranges of its text, so that a line costs one string.
    struct Line {
        std::string text; // raw, Windows-1251, without line end
        std::uint32_t nameAt = 0, nameSize = 0, valueAt = 0, valueSize = 0;
        enum Kind : std::uint8_t { Other, Section, Key } kind = Other;
        // The section's name of a header, the key of a key line.
        std::string_view name() const { return std::string_view(text).substr(nameAt, nameSize); }
        std::string_view value() const { return std::string_view(text).substr(valueAt, valueSize); }
    };
    static Line parseLine(std::string text);
    void reindex();
    std::optional<std::size_t> findSection(const std::string& cp1251Name) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::optional<std::size_t> findKey(std::size_t header, const std::string& cp1251Key) const;

    std::vector<Line> lines_;
    // Folded section name (ASCII lower case) to its first header line, and the first
    // header lines in file order.
    std::unordered_map<std::string, std::size_t> headers_;
    std::vector<std::size_t> firstHeaders_;
};

class IniFile
{
public:
    // Ini files are small; a larger file is refused rather than read into memory.
    static constexpr std::size_t kDefaultMaxBytes = 64u << 20;

    // newFileMode: the mode (less the umask) of the file when a write creates it; a file
    // that exists keeps its own. maxBytes: a larger file is refused.
    explicit IniFile(std::string path, unsigned newFileMode = 0644,
                     std::size_t maxBytes = kDefaultMaxBytes)
        : path_(std::move(path)), newFileMode_(newFileMode), maxBytes_(maxBytes)
    {
    }
    const std::string& path() const { return path_; }

    // The file as it stands now. A file that does not exist is an empty document; one
    // that exists but cannot be read, is not a regular file, is larger than the limit or
    // holds a zero byte (not text) is an error that says why.
    Expected<IniDocument> load() const;
    // Replaces the file with the document, or says why not. A failure leaves the old
    // file as it was.
    Expected<void> save(const IniDocument& document) const;

    // Each of these reads the file once; a file that cannot be read gives the defaults.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue = {}) const;
    long long readInteger(const std::string& section, const std::string& key,
                          long long defaultValue) const;
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    bool sectionExists(const std::string& section) const;
    bool valueExists(const std::string& section, const std::string& key) const;

    // Fail when the file could not be written, or exists and could not be read (it is
    // then never overwritten); the old file is left as it was.
    Expected<void> writeString(const std::string& section, const std::string& key,
                               const std::string& value);
    Expected<void> writeInteger(const std::string& section, const std::string& key,
                                long long value);
    Expected<void> writeBool(const std::string& section, const std::string& key, bool value);

    // Several values in one rewrite of the file: all of them land, or none.
    struct Value {
        std::string section, key, value;
    };
    Expected<void> writeValues(const std::vector<Value>& values);

    Expected<void> eraseSection(const std::string& section);
    Expected<void> deleteKey(const std::string& section, const std::string& key);

private:
    IniDocument loadOrEmpty() const;

    std::string path_;
    unsigned newFileMode_;
    std::size_t maxBytes_;
};

} // namespace kmx
