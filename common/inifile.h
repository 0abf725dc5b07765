#pragma once
// Ini files with the behaviour of the Windows profile functions: section and key names
// compared without regard to ASCII case, file order kept, a new section appended at the
// end, a new key appended to its section, a value replaced in place, integers in decimal.
// Every call opens the file anew; reading never creates it. The file is Windows-1251;
// names and values cross this interface as UTF-8.
#include <string>
#include <vector>

namespace kmx
{

class IniFile
{
public:
    // newFileMode: the mode (less the umask) of the file when a write creates it; a file
    // that exists keeps its own.
    explicit IniFile(std::string path, unsigned newFileMode = 0644)
        : path_(std::move(path)), newFileMode_(newFileMode)
    {
    }
    const std::string& path() const { return path_; }

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue = {}) const;
    // A missing key or a value that is not a decimal integer gives the default.
    long long readInteger(const std::string& section, const std::string& key,
                          long long defaultValue) const;
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // False when the file could not be written (a file the user may not write included);
    // the old file is then left as it was. Writes go through replaceFileContents.
    bool writeString(const std::string& section, const std::string& key, const std::string& value);
    bool writeInteger(const std::string& section, const std::string& key, long long value);
    bool writeBool(const std::string& section, const std::string& key, bool value);

    // Several values in one rewrite of the file: all of them land, or none.
    struct Value {
        std::string section, key, value;
    };
    bool writeValues(const std::vector<Value>& values);

    // Section names in the order they stand in the file (a repeated name counts once).
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    bool sectionExists(const std::string& section) const;
    bool valueExists(const std::string& section, const std::string& key) const;
    bool eraseSection(const std::string& section);
    bool deleteKey(const std::string& section, const std::string& key);

private:
    std::string path_;
    unsigned newFileMode_;
};

} // namespace kmx
