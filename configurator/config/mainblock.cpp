// The main block (kind 1): every parameter but the Modbus page. The layout is the table
// kMainFields below; building and applying the block both walk it.
#include <string>

#include "configurator/config/blockfields.h"
#include "configurator/config/paramset.h"

namespace kmx::config
{
using namespace detail;

namespace
{

// How a field's bytes hold its parameter. Integers are little-endian.
enum class Field {
    Number,  // a number field's value in `width` bytes (1 or 2), times `scale`
    Choice,  // a list index in one byte
    Text,    // Windows-1251 text of `width` bytes with its terminating zero
    Flag,    // bit `bit` of the byte
    Bits,    // a list index in `bits` bits from bit `bit` of the byte
    Address, // address:port text: host as Text of `width` bytes, the port in 2 bytes at `port`
    Speed,   // the speed of the selected list item, in 4 bytes
};

struct MainField {
    std::string_view parameter;
    Field kind;
    std::size_t offset;
    std::size_t width = 1;
    int bit = 0;
    int bits = 1;
    std::size_t port = 0;   // Address: where the port is
    std::size_t copy = 0;   // Number: where a second copy of the value is written (0: none)
    std::int64_t scale = 1; // Number: the block holds the value times this
};

constexpr std::size_t kTimestamp = 5;    // uint32, seconds of local time counted as UTC
constexpr std::size_t kDirections = 309; // 24 entries of 4 bytes
constexpr std::size_t kDirectionSize = 4;
constexpr std::size_t kDataSet = 440; // UPSTR: 4 uint32 words, item i is bit i % 32 of word i / 32
constexpr std::size_t kDataSetWords = 4;

constexpr std::size_t kConnection = 108;    // three records of 32 bytes
constexpr std::size_t kConnectionSize = 32; // flags, -, uint16 seconds, -, host 24, port
constexpr std::size_t connection(int n, std::size_t at)
{
    return kConnection + kConnectionSize * static_cast<std::size_t>(n - 1) + at;
}
constexpr std::size_t kInput = 220; // two records of 8 bytes: bits, level, level again, -, action
constexpr std::size_t input(int n, std::size_t at)
{
    return kInput + 8 * static_cast<std::size_t>(n - 1) + at;
}

using F = Field;
constexpr MainField kMainFields[] = {
    {"PassW", F::Number, 9, 2},
    {"SMSPass", F::Number, 11, 2},
    {"SMSFromAll", F::Flag, 13, 1, 0},
    {"CallFromAll", F::Flag, 13, 1, 1},
    {"AutoUpdate", F::Flag, 13, 1, 2},
    {"GetPass", F::Flag, 13, 1, 3},
    {"SIMGROUP", F::Bits, 13, 1, 4, 2},
    {"ASS", F::Flag, 13, 1, 6},
    {"NTPEN", F::Flag, 13, 1, 7},
    {"NumDev", F::Number, 14, 2},
    {"OPERATOR", F::Choice, 16},
    {"OPERATOR2", F::Choice, 17},
    {"UserAPN", F::Text, 18, 40},
    {"UserAPN2", F::Text, 58, 40},
    {"SIMPIN", F::Text, 98, 5},
    {"SIMPIN2", F::Text, 103, 5},
    {"CON_EN1", F::Flag, connection(1, 0)},
    {"CON_TIME1", F::Number, connection(1, 2), 2},
    {"CON_ADR1", F::Address, connection(1, 6), 24, 0, 1, connection(1, 30)},
    {"CON_EN2", F::Flag, connection(2, 0)},
    {"CON_TIME2", F::Number, connection(2, 2), 2},
    {"CON_ADR2", F::Address, connection(2, 6), 24, 0, 1, connection(2, 30)},
    {"CON_EN3", F::Flag, connection(3, 0)},
    {"CON_TIME3", F::Number, connection(3, 2), 2},
    {"CON_ADR3", F::Address, connection(3, 6), 24, 0, 1, connection(3, 30)},
    {"RS232EN", F::Flag, 204, 1, 0},
    {"RS232STOP", F::Bits, 204, 1, 1, 1},
    {"RS232PAR", F::Bits, 204, 1, 2, 2},
    {"RS232BAUD", F::Speed, 206, 4},
    {"RS485EN", F::Flag, 210, 1, 0},
    {"RS485STOP", F::Bits, 210, 1, 1, 1},
    {"RS485PAR", F::Bits, 210, 1, 2, 2},
    {"RS485BAUD", F::Speed, 212, 4},
    {"IN1TYPE", F::Bits, input(1, 0), 1, 0, 4},
    {"IN1State", F::Bits, input(1, 0), 1, 4, 4},
    {"IN1Level", F::Number, input(1, 1), 2, 0, 1, 0, input(1, 3)},
    {"IN1ACT", F::Choice, input(1, 6)},
    {"IN2TYPE", F::Bits, input(2, 0), 1, 0, 4},
    {"IN2State", F::Bits, input(2, 0), 1, 4, 4},
    {"IN2Level", F::Number, input(2, 1), 2, 0, 1, 0, input(2, 3)},
    {"IN2ACT", F::Choice, input(2, 6)},
    {"MNAME", F::Text, 239, 16},
    {"RESTARTTIME", F::Number, 255, 2, 0, 1, 0, 0, 60}, // hours in the editor, minutes here
    {"SIMRETTIME", F::Number, 257},
    {"CHECKIP", F::Text, 258, 24}, // carried whole, never split
    {"CHECKTIME", F::Number, 282},
    {"NTPADR", F::Address, 283, 24, 0, 1, 307},
    {"SIMNUM1", F::Text, 405, 16},
    {"SIMNUM2", F::Text, 421, 16},
    {"TestMesInterval", F::Number, 437},
    {"USENDTIME", F::Number, 438},
    {"UPFORMAT", F::Choice, 439},
};

constexpr bool overlaps(std::size_t at, std::size_t width, std::size_t from, std::size_t size)
{
    return at < from + size && from < at + width;
}

// Every field lies between the block header and the CRC, clear of the timestamp, the
// direction entries and the data set.
constexpr bool inPlace(std::size_t at, std::size_t width)
{
    return at >= 4 && at + width <= 510 && !overlaps(at, width, kTimestamp, 4) &&
           !overlaps(at, width, kDirections, kDirectionSize * kDirectionRowsMax) &&
           !overlaps(at, width, kDataSet, 4 * kDataSetWords);
}
constexpr bool fieldsFit()
{
    for (const MainField& f : kMainFields)
        if (!inPlace(f.offset, f.width) || (f.kind == Field::Address && !inPlace(f.port, 2)) ||
            (f.copy != 0 && !inPlace(f.copy, f.width)))
            return false;
    return true;
}
static_assert(fieldsFit(), "a field of the main block is out of its place");

constexpr FieldSpan spanOf(std::string_view parameter)
{
    for (const MainField& f : kMainFields)
        if (f.parameter == parameter)
            return {f.offset, f.width};
    return {};
}
constexpr FieldSpan kSecrets[] = {spanOf("PassW"), spanOf("SMSPass"), spanOf("SIMPIN"),
                                  spanOf("SIMPIN2")};
constexpr bool secretsFound()
{
    for (const FieldSpan& s : kSecrets)
        if (s.width == 0)
            return false;
    return true;
}
static_assert(secretsFound(), "a secret of the main block is missing from its layout");
static_assert(kDirections + kDirectionSize * kDirectionRowsMax == 405);
static_assert(kDataSetWords * 32 >= kUpstrItems);

// The speed written in the selected item; 0 when no item is selected.
std::uint32_t speedOf(const ParamSet& params, std::string_view name)
{
    const ParamInfo* p = findParameter(name);
    int i = params.choice(name);
    if (i < 0 || static_cast<std::size_t>(i) >= p->items.size())
        return 0;
    return static_cast<std::uint32_t>(
        std::stoul(std::string(p->items[static_cast<std::size_t>(i)])));
}

// Selects the item whose text is the speed; no match keeps the selection.
void selectSpeed(ParamSet& params, std::string_view name, std::uint32_t speed)
{
    const ParamInfo* p = findParameter(name);
    const std::string text = std::to_string(speed);
    for (std::size_t i = 0; i < p->items.size(); ++i)
        if (p->items[i] == text)
            params.setChoice(name, static_cast<int>(i));
}

void putNumber(std::uint8_t* at, std::size_t width, std::int64_t value)
{
    if (width == 2)
        putLe16(at, u16(value));
    else
        at[0] = u8(value);
}

std::int64_t getNumber(const std::uint8_t* at, std::size_t width)
{
    return width == 2 ? getLe16(at) : at[0];
}

int mask(int bits)
{
    return (1 << bits) - 1;
}

void build(const MainField& f, const ParamSet& params, NumberReader& num, Block& b)
{
    std::uint8_t* at = b.data() + f.offset;
    switch (f.kind) {
    case F::Number: {
        const std::int64_t v = num(f.parameter, params.text(f.parameter)) * f.scale;
        putNumber(at, f.width, v);
        if (f.copy != 0)
            putNumber(b.data() + f.copy, f.width, v);
        break;
    }
    case F::Choice:
        *at = u8(params.choice(f.parameter));
        break;
    case F::Text:
        putText(b, f.offset, f.width, params.text(f.parameter));
        break;
    case F::Flag:
        *at |= u8(params.flag(f.parameter) << f.bit);
        break;
    case F::Bits:
        *at |= u8((params.choice(f.parameter) & mask(f.bits)) << f.bit);
        break;
    case F::Address: {
        const HostPort hp = splitAddress(params.text(f.parameter));
        putText(b, f.offset, f.width, hp.host);
        putLe16(b.data() + f.port, hp.port);
        break;
    }
    case F::Speed:
        putLe32(at, speedOf(params, f.parameter));
        break;
    }
}

void apply(const MainField& f, const Block& b, ParamSet& params)
{
    const std::uint8_t* at = b.data() + f.offset;
    switch (f.kind) {
    case F::Number:
        params.setText(f.parameter, std::to_string(getNumber(at, f.width) / f.scale));
        break;
    case F::Choice:
        params.setChoice(f.parameter, *at);
        break;
    case F::Text:
        params.setText(f.parameter, getText(b, f.offset, f.width));
        break;
    case F::Flag:
        params.setFlag(f.parameter, (*at >> f.bit) & 1);
        break;
    case F::Bits:
        params.setChoice(f.parameter, (*at >> f.bit) & mask(f.bits));
        break;
    case F::Address:
        params.setText(f.parameter,
                       joinAddress({getText(b, f.offset, f.width), getLe16(b.data() + f.port)}));
        break;
    case F::Speed:
        selectSpeed(params, f.parameter, getLe32(at));
        break;
    }
}

} // namespace

std::span<const FieldSpan> mainBlockSecrets()
{
    return kSecrets;
}

std::uint32_t blockTimestamp(const Block& main)
{
    return getLe32(main.data() + kTimestamp);
}

BuildResult Write_config(const ParamSet& params, Block& out, const LocalClock& clock)
{
    Block b;
    NumberReader num;
    writeHeader(b, 1);
    std::uint8_t* d = b.data();
    for (const MainField& f : kMainFields)
        build(f, params, num, b);

    std::size_t entry = 0;
    for (const DirectionRow& row : params.directions().rows()) {
        if (row.source == 0 || entry >= kDirectionRowsMax)
            continue;
        auto e = row.entry();
        std::copy(e.begin(), e.end(), d + kDirections + kDirectionSize * entry++);
    }
    for (int i = 0; i < kUpstrItems; ++i)
        if (params.ticked(i))
            d[kDataSet + 4 * static_cast<std::size_t>(i / 32) +
              static_cast<std::size_t>(i % 32) / 8] |= u8(1 << (i % 8));

    if (!num.status)
        return num.status;
    putLe32(d + kTimestamp, clock());
    writeCrc(b);
    out = b;
    return {};
}

void Read_config(const Block& b, ParamSet& params)
{
    const std::uint8_t* d = b.data();
    for (const MainField& f : kMainFields)
        apply(f, b, params);

    params.directions().clear();
    for (std::size_t e = 0; e < kDirectionRowsMax; ++e) {
        const std::uint8_t* p = d + kDirections + kDirectionSize * e;
        if (p[0] != 0)
            params.directions().addRow({p[0], p[1], p[2], p[3]});
    }
    params.untickAll();
    for (std::size_t i = 0; i < 32 * kDataSetWords; ++i) {
        const std::uint32_t word = getLe32(d + kDataSet + 4 * (i / 32));
        if (word & (1u << (i % 32)))
            params.setTicked(static_cast<int>(i), true); // items beyond the list are ignored
    }
}

} // namespace kmx::config
