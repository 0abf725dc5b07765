// The main block (kind 1): every parameter but the Modbus page, the directions and the
// data set.
#include <string>

#include "configurator/config/blockfields.h"
#include "configurator/config/paramset.h"

namespace kmx::config
{
using namespace detail;

namespace
{

constexpr std::size_t kTimestamp = 5;
constexpr std::size_t kConnection = 108; // 32 bytes each
constexpr std::size_t kRs232 = 204;
constexpr std::size_t kRs485 = 210;
constexpr std::size_t kInput1 = 220; // 8 bytes each
constexpr std::size_t kDirections = 309;
constexpr std::size_t kDataSet = 440;

struct Connection {
    const char* en;
    const char* adr;
    const char* time;
};
constexpr Connection kConnections[] = {{"CON_EN1", "CON_ADR1", "CON_TIME1"},
                                       {"CON_EN2", "CON_ADR2", "CON_TIME2"},
                                       {"CON_EN3", "CON_ADR3", "CON_TIME3"}};
struct Port {
    const char* en;
    const char* baud;
    const char* stop;
    const char* par;
    std::size_t offset;
};
constexpr Port kPorts[] = {{"RS232EN", "RS232BAUD", "RS232STOP", "RS232PAR", kRs232},
                           {"RS485EN", "RS485BAUD", "RS485STOP", "RS485PAR", kRs485}};
struct Input {
    const char* type;
    const char* state;
    const char* level;
    const char* act;
};
constexpr Input kInputs[] = {{"IN1TYPE", "IN1State", "IN1Level", "IN1ACT"},
                             {"IN2TYPE", "IN2State", "IN2Level", "IN2ACT"}};

// The speed written in the selected item; 0 when no item is selected.
std::uint32_t speedOf(const ParamSet& params, const char* name)
{
    const ParamInfo* p = findParameter(name);
    int i = params.choice(name);
    if (i < 0 || static_cast<std::size_t>(i) >= p->items.size())
        return 0;
    return static_cast<std::uint32_t>(
        std::stoul(std::string(p->items[static_cast<std::size_t>(i)])));
}

// Selects the item whose text is the speed; no match keeps the selection.
void selectSpeed(ParamSet& params, const char* name, std::uint32_t speed)
{
    const ParamInfo* p = findParameter(name);
    const std::string text = std::to_string(speed);
    for (std::size_t i = 0; i < p->items.size(); ++i)
        if (p->items[i] == text)
            params.setChoice(name, static_cast<int>(i));
}

int flagBit(const ParamSet& params, const char* name, int bit)
{
    return params.flag(name) << bit;
}

} // namespace

std::uint32_t blockTimestamp(const Block& main)
{
    return getLe32(main.data() + kTimestamp);
}

std::optional<BuildError> Write_config(const ParamSet& params, Block& out, const LocalClock& clock)
{
    Block b;
    NumberReader num;
    writeHeader(b, 1);
    std::uint8_t* d = b.data();

    putLe16(d + 9, u16(num("PassW", params.text("PassW"))));
    putLe16(d + 11, u16(num("SMSPass", params.text("SMSPass"))));
    d[13] = u8(flagBit(params, "SMSFromAll", 0) | flagBit(params, "CallFromAll", 1) |
               flagBit(params, "AutoUpdate", 2) | flagBit(params, "GetPass", 3) |
               ((params.choice("SIMGROUP") & 3) << 4) | flagBit(params, "ASS", 6) |
               flagBit(params, "NTPEN", 7));
    putLe16(d + 14, u16(num("NumDev", params.text("NumDev"))));
    d[16] = u8(params.choice("OPERATOR"));
    d[17] = u8(params.choice("OPERATOR2"));
    putText(b, 18, 40, params.text("UserAPN"));
    putText(b, 58, 40, params.text("UserAPN2"));
    putText(b, 98, 5, params.text("SIMPIN"));
    putText(b, 103, 5, params.text("SIMPIN2"));

    for (std::size_t c = 0; c < 3; ++c) {
        const Connection& k = kConnections[c];
        std::uint8_t* r = d + kConnection + 32 * c;
        r[0] = u8(params.flag(k.en));
        putLe16(r + 2, u16(num(k.time, params.text(k.time))));
        HostPort hp = splitAddress(params.text(k.adr));
        putText(b, kConnection + 32 * c + 6, 24, hp.host);
        putLe16(r + 30, hp.port);
    }
    for (const Port& p : kPorts) {
        d[p.offset] = u8(params.flag(p.en) | ((params.choice(p.stop) & 1) << 1) |
                         ((params.choice(p.par) & 3) << 2));
        putLe32(d + p.offset + 2, speedOf(params, p.baud));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const Input& in = kInputs[i];
        std::uint8_t* r = d + kInput1 + 8 * i;
        r[0] = u8((params.choice(in.type) & 0x0F) | ((params.choice(in.state) & 0x0F) << 4));
        const std::uint16_t level = u16(num(in.level, params.text(in.level)));
        putLe16(r + 1, level);
        putLe16(r + 3, level);
        r[6] = u8(params.choice(in.act));
    }
    putText(b, 239, 16, params.text("MNAME"));
    putLe16(d + 255,
            u16(static_cast<std::int64_t>(num("RESTARTTIME", params.text("RESTARTTIME"))) * 60));
    d[257] = u8(num("SIMRETTIME", params.text("SIMRETTIME")));
    putText(b, 258, 24, params.text("CHECKIP"));
    d[282] = u8(num("CHECKTIME", params.text("CHECKTIME")));
    HostPort ntp = splitAddress(params.text("NTPADR"));
    putText(b, 283, 24, ntp.host);
    putLe16(d + 307, ntp.port);

    std::size_t entry = 0;
    for (const DirectionRow& row : params.directions().rows()) {
        if (row.source == 0 || entry >= kDirectionRowsMax)
            continue;
        auto e = row.GetEntry();
        std::copy(e.begin(), e.end(), d + kDirections + 4 * entry++);
    }
    putText(b, 405, 16, params.text("SIMNUM1"));
    putText(b, 421, 16, params.text("SIMNUM2"));
    d[437] = u8(num("TestMesInterval", params.text("TestMesInterval")));
    d[438] = u8(num("USENDTIME", params.text("USENDTIME")));
    d[439] = u8(params.choice("UPFORMAT"));
    for (int i = 0; i < kUpstrItems; ++i)
        if (params.ticked(i))
            d[kDataSet + 4 * static_cast<std::size_t>(i / 32) +
              static_cast<std::size_t>(i % 32) / 8] |= u8(1 << (i % 8));

    if (num.error)
        return num.error;
    putLe32(d + kTimestamp, clock());
    writeCrc(b);
    out = b;
    return std::nullopt;
}

void Read_config(const Block& b, ParamSet& params)
{
    const std::uint8_t* d = b.data();
    params.setText("PassW", std::to_string(getLe16(d + 9)));
    params.setText("SMSPass", std::to_string(getLe16(d + 11)));
    const std::uint8_t access = d[13];
    params.setFlag("SMSFromAll", access & 1);
    params.setFlag("CallFromAll", access & 2);
    params.setFlag("AutoUpdate", access & 4);
    params.setFlag("GetPass", access & 8);
    params.setChoice("SIMGROUP", (access >> 4) & 3);
    params.setFlag("ASS", access & 0x40);
    params.setFlag("NTPEN", access & 0x80);
    params.setText("NumDev", std::to_string(getLe16(d + 14)));
    params.setChoice("OPERATOR", d[16]);
    params.setChoice("OPERATOR2", d[17]);
    params.setText("UserAPN", getText(b, 18, 40));
    params.setText("UserAPN2", getText(b, 58, 40));
    params.setText("SIMPIN", getText(b, 98, 5));
    params.setText("SIMPIN2", getText(b, 103, 5));

    for (std::size_t c = 0; c < 3; ++c) {
        const Connection& k = kConnections[c];
        const std::uint8_t* r = d + kConnection + 32 * c;
        params.setFlag(k.en, r[0] & 1);
        params.setText(k.time, std::to_string(getLe16(r + 2)));
        params.setText(k.adr,
                       joinAddress({getText(b, kConnection + 32 * c + 6, 24), getLe16(r + 30)}));
    }
    for (const Port& p : kPorts) {
        const std::uint8_t bits = d[p.offset];
        params.setFlag(p.en, bits & 1);
        params.setChoice(p.stop, (bits >> 1) & 1);
        params.setChoice(p.par, (bits >> 2) & 3);
        selectSpeed(params, p.baud, getLe32(d + p.offset + 2));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const Input& in = kInputs[i];
        const std::uint8_t* r = d + kInput1 + 8 * i;
        params.setChoice(in.type, r[0] & 0x0F);
        params.setChoice(in.state, r[0] >> 4);
        params.setText(in.level, std::to_string(getLe16(r + 1)));
        params.setChoice(in.act, r[6]);
    }
    params.setText("MNAME", getText(b, 239, 16));
    params.setText("RESTARTTIME", std::to_string(getLe16(d + 255) / 60));
    params.setText("SIMRETTIME", std::to_string(d[257]));
    params.setText("CHECKIP", getText(b, 258, 24));
    params.setText("CHECKTIME", std::to_string(d[282]));
    params.setText("NTPADR", joinAddress({getText(b, 283, 24), getLe16(d + 307)}));

    params.directions().ClearSrcDstPanel();
    for (std::size_t e = 0; e < kDirectionRowsMax; ++e) {
        const std::uint8_t* p = d + kDirections + 4 * e;
        if (p[0] != 0)
            params.directions().AddSrcDst({p[0], p[1], p[2], p[3]});
    }
    params.setText("SIMNUM1", getText(b, 405, 16));
    params.setText("SIMNUM2", getText(b, 421, 16));
    params.setText("TestMesInterval", std::to_string(d[437]));
    params.setText("USENDTIME", std::to_string(d[438]));
    params.setChoice("UPFORMAT", d[439]);
    params.Button5Click();
    for (int i = 0; i < 128; ++i) {
        const std::uint32_t word = getLe32(d + kDataSet + 4 * static_cast<std::size_t>(i / 32));
        if (word & (1u << (i % 32)))
            params.setTicked(i, true); // items beyond the list are ignored
    }
}

} // namespace kmx::config
