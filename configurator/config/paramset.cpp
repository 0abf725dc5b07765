/*
 * Holds the value of every parameter in arrays indexed by its position in allParameters(): texts_
 * for the Number and Text kinds and indexes_ for Flag and Choice. ticks_ and the Modbus, direction
 * and analyzer tables hold the remaining parts. The typed accessors resolve a name through indexOf
 * and throw on an unknown name or a wrong kind. get and set instead work in text for every kind
 * and report problems as an empty string or a failure. set checks each value against its kind's
 * rules before storing it, so a refused value leaves the stored one unchanged.
 */
#include "configurator/config/paramset.h"

#include <stdexcept>

#include "configurator/config/editrules.h"

namespace kmx::config
{
namespace
{

const ParamInfo& info(int i)
{
    return allParameters()[static_cast<std::size_t>(i)];
}

// With allowPlus, a single leading '+' is accepted, so "+79001234567" passes; an empty string also
// passes.
bool allDigits(std::string_view s, bool allowPlus)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (allowPlus && i == 0 && s[i] == '+')
            continue;
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    return true;
}

// Refuses C0 control characters and DEL; bytes from 0x80 upward pass, so multibyte UTF-8 text is
// kept.
bool singleLine(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// A list index typed as plain digits.
bool parseIndex(std::string_view s, int& out)
{
    // Allowing at most six digits keeps std::stoi within int range, and an empty string is not an
    // index.
    if (s.empty() || s.size() > 6 || !allDigits(s, false))
        return false;
    out = std::stoi(std::string(s));
    return true;
}

bool isAddress(std::string_view name)
{
    return name == "CON_ADR1" || name == "CON_ADR2" || name == "CON_ADR3" || name == "NTPADR";
}

// set refuses an address whose host part from splitAddress is longer than this.
constexpr int kHostChars = 23; // 24-byte host field of an address

} // namespace

ParamSet::ParamSet()
{
    const auto params = allParameters();
    texts_.resize(params.size());
    indexes_.resize(params.size());
    // The arrays are sized first because Load_default writes into them by position.
    Load_default();
}

void ParamSet::Load_default()
{
    const auto params = allParameters();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const ParamInfo& p = params[i];
        texts_[i].clear();
        indexes_[i] = 0;
        // Flag and Choice defaults are decimal text parsed to an index; RS232BAUD's "5", for
        // example, selects kSpeeds item "115200".
        if (p.kind == ParamKind::Flag || p.kind == ParamKind::Choice)
            indexes_[i] = std::stoi(std::string(p.defaultValue));
        else if (p.kind != ParamKind::TickList)
            texts_[i] = std::string(p.defaultValue);
    }
    ticks_.fill(false);
    modbus_.clear();
    directions_.clear();
    // The defaults leave three rows in the directions table.
    directions_.addRow({1, 4, 0, 0});
    directions_.addRow({2, 4, 0, 0});
    directions_.addRow({3, 4, 0, 0});
    analyzer_.clear();
}

// Accepting two kinds lets text and setText serve both Number and Text. An unknown name or another
// kind throws std::invalid_argument, unlike get and set.
int ParamSet::indexOf(std::string_view name, ParamKind a, ParamKind b) const
{
    int i = parameterIndex(name);
    if (i < 0)
        throw std::invalid_argument("unknown parameter " + std::string(name));
    if (info(i).kind != a && info(i).kind != b)
        throw std::invalid_argument("parameter " + std::string(name) + " is of another kind");
    return i;
}

bool ParamSet::flag(std::string_view name) const
{
    return indexes_[static_cast<std::size_t>(indexOf(name, ParamKind::Flag, ParamKind::Flag))] != 0;
}

void ParamSet::setFlag(std::string_view name, bool on)
{
    indexes_[static_cast<std::size_t>(indexOf(name, ParamKind::Flag, ParamKind::Flag))] = on;
}

int ParamSet::choice(std::string_view name) const
{
    return indexes_[static_cast<std::size_t>(indexOf(name, ParamKind::Choice, ParamKind::Choice))];
}

void ParamSet::setChoice(std::string_view name, int index)
{
    // Unlike set, setChoice does not compare the index with the parameter's limit.
    indexes_[static_cast<std::size_t>(indexOf(name, ParamKind::Choice, ParamKind::Choice))] = index;
}

const std::string& ParamSet::text(std::string_view name) const
{
    return texts_[static_cast<std::size_t>(indexOf(name, ParamKind::Number, ParamKind::Text))];
}

void ParamSet::setText(std::string_view name, std::string value)
{
    texts_[static_cast<std::size_t>(indexOf(name, ParamKind::Number, ParamKind::Text))] =
        std::move(value);
}

bool ParamSet::ticked(int item) const
{
    // An item outside 0 to 73 reads as unticked, and setTicked ignores it.
    return item >= 0 && item < kUpstrItems && ticks_[static_cast<std::size_t>(item)];
}

void ParamSet::setTicked(int item, bool on)
{
    if (item >= 0 && item < kUpstrItems)
        ticks_[static_cast<std::size_t>(item)] = on;
}

void ParamSet::untickAll()
{
    ticks_.fill(false);
}

std::string ParamSet::get(std::string_view name) const
{
    int i = parameterIndex(name);
    // An unknown name gives an empty string, the same result as an empty text value.
    if (i < 0)
        return {};
    const auto k = static_cast<std::size_t>(i);
    switch (info(i).kind) {
    case ParamKind::Flag:
    case ParamKind::Choice:
        return std::to_string(indexes_[k]);
    case ParamKind::Number:
    case ParamKind::Text:
        return texts_[k];
    case ParamKind::TickList: {
        // The result lists the ticked indexes in ascending order, separated by commas, for example
        // "0,2,15"; with nothing ticked it is empty.
        std::string out;
        for (int t = 0; t < kUpstrItems; ++t) {
            if (!ticks_[static_cast<std::size_t>(t)])
                continue;
            if (!out.empty())
                out += ',';
            out += std::to_string(t);
        }
        return out;
    }
    }
    return {};
}

Expected<void> ParamSet::set(std::string_view name, std::string_view value)
{
    const std::string n(name);
    const std::string v(value);
    int i = parameterIndex(name);
    if (i < 0)
        return Expected<void>::failure("unknown parameter " + n);
    const ParamInfo& p = info(i);
    const auto k = static_cast<std::size_t>(i);
    switch (p.kind) {
    case ParamKind::Flag:
        if (value != "0" && value != "1")
            return Expected<void>::failure(n + ": a flag takes 0 or 1, not \"" + v + "\"");
        indexes_[k] = value == "1";
        return {};
    case ParamKind::Choice: {
        int index = 0;
        if (!parseIndex(value, index))
            return Expected<void>::failure(n + ": \"" + v + "\" is not a list index");
        // For a language list the limit is the capacity of its image field, so an index beyond the
        // form's own items, such as 200 for OPERATOR, is still accepted.
        if (index > p.limit)
            return Expected<void>::failure(n + ": index " + v + " is beyond its list (0.." +
                                           std::to_string(p.limit) + ")");
        indexes_[k] = index;
        return {};
    }
    case ParamKind::Number: {
        // A digit text keeps exactly what was typed, including empty text and leading zeros,
        // checked only for digits and length.
        if (p.digitText()) {
            if (!allDigits(value, false))
                return Expected<void>::failure(n + ": the field takes digits only, not \"" + v +
                                               "\"");
            if (value.size() > static_cast<std::size_t>(p.maxChars))
                return Expected<void>::failure(n + ": at most " + std::to_string(p.maxChars) +
                                               " digits fit the field");
            texts_[k] = v;
            return {};
        }
        if (p.digitsOnly && !allDigits(value, false))
            return Expected<void>::failure(n + ": the field takes digits only, not \"" + v + "\"");
        // The field's limit is also the most characters it takes.
        if (value.size() > static_cast<std::size_t>(p.limit))
            return Expected<void>::failure(n + ": at most " + std::to_string(p.limit) +
                                           " characters fit the field");
        // The limit rule decides: a conversion error or a swallowed key refuses the value, and
        // otherwise the rule's own text, not the typed value, is stored.
        LimitRuleResult r = EditKeyUp(value, p.limit);
        if (r.outcome == LimitRuleResult::ConversionError)
            return Expected<void>::failure(n + ": " + r.error);
        if (r.swallowKey)
            return Expected<void>::failure(n + ": " + v + " is above the limit " +
                                           std::to_string(p.limit));
        if (p.maxChars > 0 && r.text.size() > static_cast<std::size_t>(p.maxChars))
            return Expected<void>::failure(n + ": at most " + std::to_string(p.maxChars) +
                                           " characters fit the field");
        texts_[k] = r.text;
        return {};
    }
    case ParamKind::Text:
        if (!singleLine(value))
            return Expected<void>::failure(n + ": control characters do not fit a text field");
        if (p.digitsOnly && !allDigits(value, true))
            return Expected<void>::failure(n + ": the field takes digits only, not \"" + v + "\"");
        if (!codePageHolds(value))
            return Expected<void>::failure(n + ": \"" + v +
                                           "\" holds characters that Windows-1251 cannot store");
        if (!textFits(value, p.limit))
            return Expected<void>::failure(n + ": at most " + std::to_string(p.limit) +
                                           " characters fit the field");
        // Besides the whole text fitting, the host part of an address must fit its 23-character
        // field.
        if (isAddress(name) && !textFits(splitAddress(value).host, kHostChars))
            return Expected<void>::failure(n + ": the host part takes at most " +
                                           std::to_string(kHostChars) + " characters");
        texts_[k] = v;
        return {};
    case ParamKind::TickList: {
        // Items are gathered into a local array that is assigned only after every item parses, so
        // a bad item leaves the ticks as they were. An empty value clears every tick, and "1,",
        // for example, fails on its empty last item.
        std::array<bool, kUpstrItems> ticks{};
        std::size_t start = 0;
        while (!value.empty() && start <= value.size()) {
            std::size_t comma = value.find(',', start);
            std::string_view item =
                value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
            int index = 0;
            if (!parseIndex(item, index) || index >= kUpstrItems)
                return Expected<void>::failure(n + ": \"" + std::string(item) +
                                               "\" is not an item index (0.." +
                                               std::to_string(kUpstrItems - 1) + ")");
            ticks[static_cast<std::size_t>(index)] = true;
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        ticks_ = ticks;
        return {};
    }
    }
    return Expected<void>::failure("unknown parameter " + n);
}

} // namespace kmx::config
