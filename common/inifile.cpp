#include "inifile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile.h"
#include "codepage.h"

namespace kmx
{
namespace
{

std::string trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A value may not break the file's line structure: line breaks become blanks.
std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return s;
}

struct Line {
    std::string text;    // raw, Windows-1251, without line end
    std::string section; // for a section header: its name
    std::string key;     // for a key line: its name
    std::string value;   // for a key line: its raw value
    enum Kind { Other, Section, Key } kind = Other;
};

struct Document {
    std::vector<Line> lines;
    bool exists = false;
};

Line parseLine(const std::string& text)
{
    Line l;
    l.text = text;
    std::string t = trim(text);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return l;
    if (t[0] == '[') {
        auto close = t.find(']');
        l.kind = Line::Section;
        l.section = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos)
        return l;
    l.kind = Line::Key;
    l.key = trim(t.substr(0, eq));
    l.value = trim(t.substr(eq + 1));
    return l;
}

Document load(const std::string& path)
{
    Document d;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return d;
    d.exists = true;
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        d.lines.push_back(parseLine(text));
    }
    return d;
}

bool save(const std::string& path, const Document& d, unsigned newFileMode)
{
    std::string out;
    for (const auto& l : d.lines) {
        out += l.text;
        out += "\r\n";
    }
    return replaceFileContents(path, asBytes(out), false, newFileMode).empty();
}

// Index of the section header line, or nullopt.
std::optional<std::size_t> findSection(const Document& d, const std::string& section)
{
    for (std::size_t i = 0; i < d.lines.size(); ++i)
        if (d.lines[i].kind == Line::Section && sameName(d.lines[i].section, section))
            return i;
    return std::nullopt;
}

// Index one past the section's last line (the next header or the end).
std::size_t sectionEnd(const Document& d, std::size_t header)
{
    std::size_t i = header + 1;
    while (i < d.lines.size() && d.lines[i].kind != Line::Section)
        ++i;
    return i;
}

std::optional<std::size_t> findKey(const Document& d, std::size_t header, const std::string& key)
{
    std::size_t end = sectionEnd(d, header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (d.lines[i].kind == Line::Key && sameName(d.lines[i].key, key))
            return i;
    return std::nullopt;
}

std::string unquote(const std::string& v)
{
    if (v.size() >= 2 &&
        ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

std::optional<std::string> lookup(const std::string& path, const std::string& section,
                                  const std::string& key)
{
    Document d = load(path);
    std::string s = utf8ToCp1251(section), k = utf8ToCp1251(key);
    auto h = findSection(d, s);
    if (!h)
        return std::nullopt;
    auto i = findKey(d, *h, k);
    if (!i)
        return std::nullopt;
    return cp1251ToUtf8(unquote(d.lines[*i].value));
}

} // namespace

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    auto v = lookup(path_, section, key);
    return v ? *v : defaultValue;
}

long long IniFile::readInteger(const std::string& section, const std::string& key,
                               long long defaultValue) const
{
    auto v = lookup(path_, section, key);
    if (!v)
        return defaultValue;
    std::string t = trim(*v);
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+')
        ++b;
    long long out = 0;
    auto [ptr, ec] = std::from_chars(b, e, out);
    if (ec != std::errc() || ptr != e || b == e)
        return defaultValue;
    return out;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

namespace
{

// Sets one value in the loaded document: replaced in place, appended to its section, or
// in a new section at the end.
void setValue(Document& d, const std::string& section, const std::string& key,
              const std::string& value)
{
    std::string s = oneLine(utf8ToCp1251(section)), k = oneLine(utf8ToCp1251(key));
    std::string v = oneLine(utf8ToCp1251(value));
    auto h = findSection(d, s);
    if (!h) {
        d.lines.push_back(parseLine("[" + s + "]"));
        d.lines.push_back(parseLine(k + "=" + v));
        return;
    }
    if (auto i = findKey(d, *h, k)) {
        d.lines[*i] = parseLine(d.lines[*i].key + "=" + v);
        return;
    }
    // After the section's last non-blank line.
    std::size_t at = sectionEnd(d, *h);
    while (at > *h + 1 && trim(d.lines[at - 1].text).empty())
        --at;
    d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at), parseLine(k + "=" + v));
}

} // namespace

bool IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value)
{
    Document d = load(path_);
    setValue(d, section, key, value);
    return save(path_, d, newFileMode_);
}

bool IniFile::writeValues(const std::vector<Value>& values)
{
    Document d = load(path_);
    for (const Value& v : values)
        setValue(d, v.section, v.key, v.value);
    return save(path_, d, newFileMode_);
}

bool IniFile::writeInteger(const std::string& section, const std::string& key, long long value)
{
    return writeString(section, key, std::to_string(value));
}

bool IniFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::sections() const
{
    Document d = load(path_);
    std::vector<std::string> out;
    for (const auto& l : d.lines) {
        if (l.kind != Line::Section)
            continue;
        bool seen = false;
        for (const auto& o : out)
            seen = seen || sameName(o, cp1251ToUtf8(l.section));
        if (!seen)
            out.push_back(cp1251ToUtf8(l.section));
    }
    return out;
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    Document d = load(path_);
    std::vector<std::string> out;
    auto h = findSection(d, utf8ToCp1251(section));
    if (!h)
        return out;
    std::size_t end = sectionEnd(d, *h);
    for (std::size_t i = *h + 1; i < end; ++i)
        if (d.lines[i].kind == Line::Key)
            out.push_back(cp1251ToUtf8(d.lines[i].key));
    return out;
}

bool IniFile::sectionExists(const std::string& section) const
{
    return findSection(load(path_), utf8ToCp1251(section)).has_value();
}

bool IniFile::valueExists(const std::string& section, const std::string& key) const
{
    return lookup(path_, section, key).has_value();
}

bool IniFile::eraseSection(const std::string& section)
{
    Document d = load(path_);
    auto h = findSection(d, utf8ToCp1251(section));
    if (!h)
        return true;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(*h),
                  d.lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(d, *h)));
    return save(path_, d, newFileMode_);
}

bool IniFile::deleteKey(const std::string& section, const std::string& key)
{
    Document d = load(path_);
    auto h = findSection(d, utf8ToCp1251(section));
    if (!h)
        return true;
    auto i = findKey(d, *h, utf8ToCp1251(key));
    if (!i)
        return true;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(*i));
    return save(path_, d, newFileMode_);
}

} // namespace kmx
