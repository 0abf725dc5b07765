/*
 * Reads and edits INI text line by line, keeping every untouched line byte for byte. IniDocument
 * stores each line's text together with the offsets of its name and value. It also keeps an index
 * from case-folded section name to the first header with that name. Lookups take UTF-8 and convert
 * it to Windows-1251, the file's encoding. An edit either updates that index in place or rebuilds
 * it with reindex, which every edit that shifts line positions needs. IniFile reads the whole file
 * into a document on each call, and each write loads, changes and saves it through
 * replaceFileContents.
 */
#include "inifile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile.h"
#include "codepage.h"

namespace kmx
{
namespace
{

// The range of s without blanks at either end.
std::string_view trimmed(std::string_view s)
{
    // Only space, tab and carriage return count as blanks.
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s)
{
    return std::string(trimmed(s));
}

// Names compare without regard to ASCII case: the folded form is the lookup key.
std::string folded(std::string_view s)
{
    // Only A to Z are folded; Windows-1251 letters above 0x7F must match exactly.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Nothing written may break the file's line structure or carry terminal controls.
std::string printable(std::string s)
{
    // Example: the value "a\nb" is written as "a?b", so it cannot start a new line or section.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return s;
}

std::string unquote(const std::string& v)
{
    // Only one matching pair is removed; a value with a different quote at each end keeps both
    // quotes.
    if (v.size() >= 2 &&
        ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

IniDocument::Line IniDocument::parseLine(std::string text)
{
    Line l;
    l.text = std::move(text);
    const std::string_view all(l.text);
    // Offsets are stored rather than views because they stay valid when the Line and its text are
    // moved or copied into lines_.
    const auto at = [&all](std::string_view part) {
        return static_cast<std::uint32_t>(part.data() - all.data());
    };
    const std::string_view t = trimmed(all);
    // Blank lines and comments keep the default kind and are written back unchanged.
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return l;
    std::string_view name, value;
    if (t[0] == '[') {
        l.kind = Line::Section;
        // Without a closing bracket the name runs to the line's end. Example: "[ Main ]" gives the
        // name "Main".
        name = trimmed(t.substr(1, t.find(']') == std::string_view::npos ? std::string_view::npos
                                                                         : t.find(']') - 1));
    } else {
        // The split is at the first "=", so a value may contain further "=" signs. A line without
        // "=" is kept as text only.
        const auto eq = t.find('=');
        if (eq == std::string_view::npos)
            return l;
        l.kind = Line::Key;
        name = trimmed(t.substr(0, eq));
        value = trimmed(t.substr(eq + 1));
        l.valueAt = at(value);
        l.valueSize = static_cast<std::uint32_t>(value.size());
    }
    l.nameAt = at(name);
    l.nameSize = static_cast<std::uint32_t>(name.size());
    return l;
}

IniDocument IniDocument::parse(std::string_view bytes)
{
    IniDocument d;
    d.lines_.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t end = bytes.find('\n', from);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(from, end - from);
        // Both CRLF and LF files parse. A last line without a newline is kept, and a final newline
        // adds no empty line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        d.lines_.push_back(parseLine(std::string(line)));
        from = end + 1;
    }
    d.reindex();
    return d;
}

std::string IniDocument::text() const
{
    std::string out;
    for (const auto& l : lines_) {
        out += l.text;
        // Every line is written with CRLF, so an LF file, or one without a final newline, comes
        // back with CRLF throughout.
        out += "\r\n";
    }
    return out;
}

void IniDocument::reindex()
{
    // The index stores line positions, so it is rebuilt after any edit that moves lines.
    headers_.clear();
    firstHeaders_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && headers_.emplace(folded(lines_[i].name()), i).second)
            firstHeaders_.push_back(i); // a repeated name counts once, where it first stands
}

std::optional<std::size_t> IniDocument::findSection(const std::string& cp1251Name) const
{
    auto it = headers_.find(folded(cp1251Name));
    if (it == headers_.end())
        return std::nullopt;
    return it->second;
}

// The scan stops at the next header of any name, so a later section with the same name is never
// searched.
std::size_t IniDocument::sectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return i;
}

std::optional<std::size_t> IniDocument::findKey(std::size_t header,
                                                const std::string& cp1251Key) const
{
    const std::string want = folded(cp1251Key);
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && folded(lines_[i].name()) == want)
            return i;
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(const std::string& section,
                                              const std::string& key) const
{
    auto h = findSection(utf8ToCp1251(section));
    if (!h)
        return std::nullopt;
    auto i = findKey(*h, utf8ToCp1251(key));
    if (!i)
        return std::nullopt;
    // Quotes are removed before the Windows-1251 text is converted to UTF-8.
    return cp1251ToUtf8(unquote(std::string(lines_[*i].value())));
}

std::string IniDocument::readString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const
{
    auto v = value(section, key);
    return v ? *v : defaultValue;
}

long long IniDocument::readInteger(const std::string& section, const std::string& key,
                                   long long defaultValue) const
{
    auto v = value(section, key);
    if (!v)
        return defaultValue;
    std::string t = trim(*v);
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars does not accept a leading plus, so it is skipped here. Example: "+42" gives 42.
    if (b != e && *b == '+')
        ++b;
    long long out = 0;
    auto [ptr, ec] = std::from_chars(b, e, out);
    // An overflow, trailing text such as "7x", or a lone "+" all give the default.
    if (ec != std::errc() || ptr != e || b == e)
        return defaultValue;
    return out;
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> out;
    out.reserve(firstHeaders_.size());
    for (const std::size_t i : firstHeaders_)
        out.push_back(cp1251ToUtf8(std::string(lines_[i].name())));
    return out;
}

std::vector<std::string> IniDocument::keys(const std::string& section) const
{
    std::vector<std::string> out;
    auto h = findSection(utf8ToCp1251(section));
    if (!h)
        return out;
    const std::size_t end = sectionEnd(*h);
    for (std::size_t i = *h + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key)
            out.push_back(cp1251ToUtf8(std::string(lines_[i].name())));
    return out;
}

bool IniDocument::sectionExists(const std::string& section) const
{
    return findSection(utf8ToCp1251(section)).has_value();
}

void IniDocument::set(const std::string& section, const std::string& key, const std::string& value)
{
    // Section, key and value all pass through printable, so none of them can break the line
    // structure.
    const std::string s = printable(utf8ToCp1251(section)), k = printable(utf8ToCp1251(key));
    const std::string v = printable(utf8ToCp1251(value));
    auto h = findSection(s);
    if (!h) {
        // A new section goes at the end followed by its key. Appending moves no line, so the
        // header is indexed here without a full reindex.
        lines_.push_back(parseLine("[" + s + "]"));
        // A name the parser reads differently (brackets, outer blanks) is still listed once.
        if (headers_.emplace(folded(lines_.back().name()), lines_.size() - 1).second)
            firstHeaders_.push_back(lines_.size() - 1);
        lines_.push_back(parseLine(k + "=" + v));
        return;
    }
    if (auto i = findKey(*h, k)) {
        // The stored name keeps its original case; only the value is replaced.
        lines_[*i] = parseLine(std::string(lines_[*i].name()) + "=" + v);
        return;
    }
    // After the section's last non-blank line.
    std::size_t at = sectionEnd(*h);
    // Example: header at 0, key at 1, blank line at 2, next header at 3. at goes from 3 down to 2,
    // so the new key lands at 2 and the blank line stays before the next header.
    while (at > *h + 1 && trimmed(lines_[at - 1].text).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), parseLine(k + "=" + v));
    // Inserting anywhere but the end shifts every later header's position, so the index is
    // rebuilt. A line appended at the end moves nothing.
    if (at < lines_.size() - 1)
        reindex();
}

void IniDocument::eraseSection(const std::string& section)
{
    auto h = findSection(utf8ToCp1251(section));
    if (!h)
        return;
    // Only the first section with that name is removed. After reindex, a later header with the
    // same name becomes the one that is found.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*h),
                 lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(*h)));
    reindex();
}

void IniDocument::deleteKey(const std::string& section, const std::string& key)
{
    auto h = findSection(utf8ToCp1251(section));
    if (!h)
        return;
    auto i = findKey(*h, utf8ToCp1251(key));
    if (!i)
        return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
    reindex();
}

Expected<IniDocument> IniFile::load() const
{
    auto fail = [this](const std::string& why) {
        return Expected<IniDocument>::failure(path_ + ": " + why);
    };
    // O_NONBLOCK keeps open from waiting on a FIFO; the S_ISREG check below then refuses it.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file reads as an empty document, so a write creates it.
        if (errno == ENOENT)
            return IniDocument{};
        return fail(std::strerror(errno));
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    std::string bytes;
    // Example: with maxBytes_ 1000 and a 300-byte file, the buffer holds 301 bytes. The first read
    // returns 300 and the next returns 0, which ends the loop.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes_) + 1);
    std::size_t got = 0;
    std::string error;
    // One byte past the limit tells a file that grew beyond it while being read.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = std::strerror(errno);
        // End of file or an error ends the loop; EINTR retries the read.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
        // When the buffer fills while still within the limit, it doubles, but never past
        // maxBytes_+1. So a file that grew keeps being read until it passes the limit or ends.
        if (got == bytes.size() && got <= maxBytes_)
            bytes.resize(std::min(bytes.size() * 2, maxBytes_ + 1));
    }
    ::close(fd);
    if (!error.empty())
        return fail(error);
    if (got > maxBytes_)
        return fail("larger than " + std::to_string(maxBytes_) + " bytes");
    bytes.resize(got);
    // A zero byte is refused here because the parser and every text call treat the contents as
    // text.
    if (bytes.find('\0') != std::string::npos)
        return fail("holds a zero byte: not a text file");
    return IniDocument::parse(bytes);
}

Expected<void> IniFile::save(const IniDocument& document) const
{
    return replaceFileContents(path_, asBytes(document.text()), false, newFileMode_);
}

// A file that cannot be read acts as empty, so every read method below returns its default and no
// error is reported.
IniDocument IniFile::loadOrEmpty() const
{
    auto d = load();
    return d ? std::move(d).value() : IniDocument{};
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    return loadOrEmpty().readString(section, key, defaultValue);
}

long long IniFile::readInteger(const std::string& section, const std::string& key,
                               long long defaultValue) const
{
    return loadOrEmpty().readInteger(section, key, defaultValue);
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    // Any non-zero integer reads as true; a value that is not an integer gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::sections() const
{
    return loadOrEmpty().sections();
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    return loadOrEmpty().keys(section);
}

bool IniFile::sectionExists(const std::string& section) const
{
    return loadOrEmpty().sectionExists(section);
}

bool IniFile::valueExists(const std::string& section, const std::string& key) const
{
    return loadOrEmpty().value(section, key).has_value();
}

Expected<void> IniFile::writeValues(const std::vector<Value>& values)
{
    auto d = load();
    if (!d)
        return Failure{d.error()}; // never write over a file that could not be read
    IniDocument doc = std::move(d).value();
    // All values go into one loaded document and are written by a single save, not one file write
    // each.
    for (const Value& v : values)
        doc.set(v.section, v.key, v.value);
    return save(doc);
}

Expected<void> IniFile::writeString(const std::string& section, const std::string& key,
                                    const std::string& value)
{
    return writeValues({{section, key, value}});
}

Expected<void> IniFile::writeInteger(const std::string& section, const std::string& key,
                                     long long value)
{
    return writeString(section, key, std::to_string(value));
}

Expected<void> IniFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

Expected<void> IniFile::eraseSection(const std::string& section)
{
    auto d = load();
    if (!d)
        return Failure{d.error()};
    IniDocument doc = std::move(d).value();
    // Nothing is written when there is nothing to remove, so the file stays untouched.
    if (!doc.sectionExists(section))
        return {};
    doc.eraseSection(section);
    return save(doc);
}

Expected<void> IniFile::deleteKey(const std::string& section, const std::string& key)
{
    auto d = load();
    if (!d)
        return Failure{d.error()};
    IniDocument doc = std::move(d).value();
    // A key that is not there leaves the file unwritten, the same as for eraseSection.
    if (!doc.value(section, key))
        return {};
    doc.deleteKey(section, key);
    return save(doc);
}

} // namespace kmx
