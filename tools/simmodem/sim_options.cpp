/*
 * Turns simmodem's command line into an Options value and loads or saves the files those options
 * name. parseOptions walks the arguments once, taking the next argument as the value of any option
 * in its value list and checking numbers through parseNumber against each option's range; after
 * the loop it rejects combinations that cannot go together. The file helpers each take a
 * ModemState and return an empty string on success or the reason for failure: loadConfigFile and
 * saveConfigFile go through the configurator's own file code, and loadInterruptedTransfer replays
 * part of a firmware file through the same intake the link uses.
 */
#include "sim_options.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "common/atomicfile.h"
#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"
#include "configurator/devicelink/firmware_file.h"

namespace kmx::sim
{

// Some ranges it states, such as --password 0..65535 and an --imei of at most 15 characters, are
// the ones parseOptions enforces below.
const char* const kUsage =
    "Usage: simmodem [options]\n"
    "A simulated KMX modem on a pseudo-terminal. Prints the port to open and the KMX_PORTS\n"
    "entry that declares it.\n"
    "\n"
    "The link:\n"
    "  --dial HOST:PORT  be a field modem that dials in over TCP instead (\"[::1]:PORT\" for\n"
    "                    IPv6): the same frames and everything it does on the serial side;\n"
    "                    prints \"connected: ADDRESS\". It serves until the peer closes or a\n"
    "                    restart command drops the connection, then exits 0\n"
    "  --redial          dial again 1 s after the connection ended (until SIGINT/SIGTERM)\n"
    "  --chunk N         write every answer in pieces of at most N bytes, separate writes\n"
    "                    with a pause between them, so the far side sees cut frames\n"
    "  --chunk-gap MS    the pause between two pieces (default 5)\n"
    "\n"
    "The modem:\n"
    "  --link PATH       also reach the port through a symbolic link at PATH (refused when\n"
    "                    PATH holds anything but a link left by an earlier run)\n"
    "  --type N          device type byte (default 0x1A, 3G; 0x0A 2G, 0x2A NB-IoT)\n"
    "  --bootloader      start in bootloader mode (identify answers mode 0)\n"
    "  --boot-version N  bootloader version byte (default 0x21, v2.1)\n"
    "  --boot-hardware N hardware byte the bootloader reports (default: the --type byte;\n"
    "                    0 or 0xFA: a bootloader that takes firmware of any family)\n"
    "  --config FILE     start with the configuration of a .fcg file (default: the\n"
    "                    defaults, Modbus polling on, five Modbus rows of every data type)\n"
    "  --save FILE       write the configuration it holds to a .fcg file on exit\n"
    "  --password N      reads, writes, restarts and 0xD1 blocks answer status 4 (password\n"
    "                    required) until command 0x25 carries N (0..65535); again after a\n"
    "                    restart. The bootloader asks for none\n"
    "  --id N            device ID of the monitoring record (default 1234)\n"
    "  --imei TEXT       IMEI of the monitoring record (at most 15 characters)\n"
    "  --uptime S        running time in seconds at start (default 0)\n"
    "  --baud N          pace every byte read and written as a serial line of N bit/s\n"
    "                    would (10 bits per byte; default: no pacing)\n"
    "\n"
    "Firmware:\n"
    "  --make-firmware FILE  write a firmware file for the --type family (version 9, build\n"
    "                    2026.1216.01, a 64 KiB image) to FILE and exit, to try flashing\n"
    "  --save-firmware FILE  write every firmware file the modem takes whole (header and\n"
    "                    image) to FILE, replacing it\n"
    "  --resume-at OFFSET    start with an interrupted remote transfer that stopped at file\n"
    "                    offset OFFSET: the record's flags carry bit 0x20, its resume offset\n"
    "                    OFFSET and its version byte that of the file; needs --resume-file\n"
    "  --resume-file FILE    the firmware file whose first OFFSET bytes the modem holds\n"
    "\n"
    "The bootloader (restart mode 1, or --bootloader) answers identify with mode 0, its\n"
    "version and hardware bytes, and takes 0x10 start, 0x12 whole-file size (513 .. 1 MiB +\n"
    "512), 0x13 the 512-byte header (\"QDFW\", its image size matching 0x12), 0x14 image\n"
    "blocks of 1 .. 1024 bytes in order, 0x15 end; the new firmware's version and build are\n"
    "in the monitoring record after a normal restart. 0x12 erases the application: until\n"
    "0x15 succeeds a normal restart comes back in the bootloader. The application takes 0xD1\n"
    "blocks of 1 .. 512 bytes at file offsets: offset 0 starts over, any other continues\n"
    "where the received part ends (a part held shows in the record as an interrupted\n"
    "transfer); the whole file is installed by the next restart. Statuses: 2\n"
    "out of order or not a firmware header, 3 wrong length, 6 the file could not be saved,\n"
    "10 wrong size.\n"
    "\n"
    "Commands: 0x00 identify, 0x04 restart, 0x20/0x21 read/write configuration block,\n"
    "0x22 monitoring record (values move at every answer), 0x25 password, 0x29 event log,\n"
    "0x34 transparent channel, 0xC0 self-test (phase 1 follows about 1 s later), 0xD1\n"
    "remote firmware block; in the bootloader 0x00, 0x04 and 0x10 .. 0x15 only. Any other\n"
    "code is answered by 0xFF with status 1.\n"
    "\n"
    "Faults:\n"
    "  --drop-answer CODE  never answer command CODE (repeatable)\n"
    "  --boot-error CODE:STATUS  answer firmware command CODE (0x10, 0x12 .. 0x15, 0xD1)\n"
    "                    with status STATUS instead of taking it (repeatable)\n"
    "  --late MS         wait MS milliseconds before every answer\n"
    "  --silent          never answer\n"
    "  --garbage         put bytes that are no frame before every answer\n"
    "  --bad-crc         spoil the CRC of every answer\n"
    "  --double          send every answer twice in one write\n"
    "  --split           cut every answer in two with a pause between the halves\n"
    "\n"
    "  --verbose         log requests and answers to standard error\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "Exit status: 0 after SIGINT/SIGTERM/SIGHUP (or when a dialled connection ended), 1 when\n"
    "the port, the dial or the saved file failed, 2 for bad arguments or an unreadable\n"
    "--config or --resume-file.\n";

namespace
{

// Accepts a whole unsigned number no larger than max, in decimal, hex with 0x or octal with a
// leading 0 (base 0 of strtoul): "0x1A" gives 26 and "012" gives 10; out is written only on
// success.
bool parseNumber(const std::string& text, unsigned long max, unsigned long* out)
{
    // strtoul would accept a sign and negate the value, so "-1" would wrap to the largest unsigned
    // long instead of failing.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    // strtoul sets errno only on overflow, so it is cleared first to tell a real ERANGE from a
    // stale one.
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // Trailing text such as "12ms", or text with no digits at all, leaves end on a non-null
    // character and fails.
    if (*end || errno == ERANGE || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

Expected<Options> parseOptions(const std::vector<std::string>& args)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options that consume the following argument; any flag not listed here takes none, so its
        // value stays empty.
        static const std::set<std::string> kWithValue = {
            "--link",          "--type",          "--boot-version", "--config",
            "--save",          "--password",      "--id",           "--imei",
            "--uptime",        "--drop-answer",   "--late",         "--boot-hardware",
            "--save-firmware", "--resume-at",     "--resume-file",  "--baud",
            "--boot-error",    "--make-firmware", "--dial",         "--chunk",
            "--chunk-gap"};
        const bool takesValue = kWithValue.count(a) != 0;
        // A value option given as the last argument fails here rather than reading past the end.
        if (takesValue && i + 1 >= args.size())
            return Expected<Options>::failure(a + " needs a value");
        // ++i consumes the value, so the loop continues after it.
        const std::string value = takesValue ? args[++i] : std::string();
        unsigned long n = 0;
        // Each check stores its result in n, which the branch then narrows to the field's type.
        auto number = [&](unsigned long max) {
            const bool ok = parseNumber(value, max, &n);
            return ok;
        };
        auto bad = [&] {
            return Expected<Options>::failure("bad value \"" + value + "\" for " + a);
        };
        // A later repetition of an option overwrites the earlier value, except --drop-answer and
        // --boot-error, which add to their set and map (a repeated --boot-error code keeps its
        // last status).
        if (a == "--link")
            o.linkPath = value;
        else if (a == "--config")
            o.configPath = value;
        else if (a == "--save")
            o.savePath = value;
        else if (a == "--imei") {
            // The IMEI is limited by length only; its characters are not checked.
            if (value.size() > 15)
                return bad();
            o.state.identity.imei = value;
        } else if (a == "--make-firmware")
            o.makeFirmwarePath = value;
        else if (a == "--save-firmware")
            o.firmwarePath = value;
        else if (a == "--resume-file")
            o.resumeFile = value;
        else if (a == "--type" || a == "--boot-version" || a == "--drop-answer" ||
                 a == "--boot-hardware") {
            // All four options are one byte, 0..255.
            if (!number(0xFF))
                return bad();
            const auto byte = static_cast<std::uint8_t>(n);
            if (a == "--type")
                o.state.type = byte;
            else if (a == "--boot-version")
                o.state.bootVersion = byte;
            else if (a == "--boot-hardware")
                o.state.bootHardware = byte;
            else
                o.faults.dropAnswers.insert(byte);
        } else if (a == "--boot-error") {
            // The value is CODE:STATUS, both bytes: "0x13:2" makes command 0x13 answer status 2;
            // codes other than 0x10, 0x12..0x15 and 0xD1 are refused.
            const auto colon = value.find(':');
            unsigned long code = 0;
            unsigned long status = 0;
            if (colon == std::string::npos || !parseNumber(value.substr(0, colon), 0xFF, &code) ||
                !parseNumber(value.substr(colon + 1), 0xFF, &status) ||
                !(code == 0x10 || (code >= 0x12 && code <= 0x15) || code == 0xD1))
                return bad();
            o.faults.firmwareErrors[static_cast<std::uint8_t>(code)] =
                static_cast<std::uint8_t>(status);
        } else if (a == "--resume-at") {
            // Zero is refused: a transfer stopped at offset 0 holds no bytes.
            if (!number(0xFFFFFFFFul) || n == 0)
                return bad();
            o.resumeAt = static_cast<std::uint32_t>(n);
        } else if (a == "--dial") {
            o.dial = parseDialTarget(value);
            if (!o.dial)
                return bad();
        } else if (a == "--chunk" || a == "--chunk-gap") {
            // --chunk takes 1..65535 bytes, --chunk-gap 0..1000 ms, stored in microseconds, so a
            // gap of 5 becomes 5000.
            if (!number(a == "--chunk" ? 65535 : 1000) || (a == "--chunk" && n == 0))
                return bad();
            if (a == "--chunk")
                o.line.chunk = n;
            else
                o.line.chunkGapUs = n * 1000;
        } else if (a == "--baud") {
            // --baud takes 50..4,000,000 bit/s.
            if (!number(4'000'000) || n < 50)
                return bad();
            o.line.baud = static_cast<unsigned>(n);
        } else if (a == "--password" || a == "--id") {
            // Both fit 16 bits, 0..65535.
            if (!number(0xFFFF))
                return bad();
            if (a == "--password")
                o.state.password = static_cast<std::uint16_t>(n);
            else
                o.state.identity.deviceId = static_cast<std::uint16_t>(n);
        } else if (a == "--uptime") {
            // --uptime takes seconds up to the 32-bit limit, 4294967295.
            if (!number(0xFFFFFFFFul))
                return bad();
            o.state.runningAtStart = static_cast<std::uint32_t>(n);
        } else if (a == "--late") {
            // --late waits at most 60000 ms, one minute.
            if (!number(60000))
                return bad();
            o.faults.lateMs = static_cast<unsigned>(n);
        } else if (a == "--bootloader")
            o.state.mode = 0;
        else if (a == "--silent")
            o.faults.silent = true;
        else if (a == "--garbage")
            o.faults.garbage = true;
        else if (a == "--bad-crc")
            o.faults.badCrc = true;
        else if (a == "--double")
            o.faults.doubleFrame = true;
        else if (a == "--split")
            o.faults.splitFrame = true;
        else if (a == "--redial")
            o.redial = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else
            return Expected<Options>::failure(
                (a.starts_with("-") ? "unknown option \"" : "unexpected argument \"") + a + "\"");
    }
    // Checks that need all arguments run after the loop, so their order on the command line does
    // not matter: --link with --dial is refused, as is --redial without --dial.
    if (o.dial && !o.linkPath.empty())
        return Expected<Options>::failure("--link is for the pseudo-terminal, not with --dial");
    if (o.redial && !o.dial)
        return Expected<Options>::failure("--redial needs --dial");
    // True when exactly one of the two was given, e.g. --resume-at 4096 without --resume-file.
    if (o.resumeAt.has_value() != !o.resumeFile.empty())
        return Expected<Options>::failure("--resume-at and --resume-file go together");
    return o;
}

std::string loadConfigFile(const std::string& path, ModemState& state)
{
    // The configurator's own file code: what it opens, the modem starts with.
    config::ConfigImage image{state.main, state.modbus};
    config::ParamSet params;
    config::ConfigPath configPath;
    const auto r = config::OpenFromFile(path, image, params, configPath);
    // Read errors carry the system's message; any other failure is reported as the file not being
    // a configuration file.
    if (!r && r.error().code == config::FileFault::Io)
        return "cannot read " + path + ": " + r.error().message;
    if (!r)
        return path + " is not a configuration file";
    // Assigned only after OpenFromFile succeeded; both failure paths return before this.
    state.main = image.main;
    state.modbus = image.modbus;
    return {};
}

std::string saveConfigFile(const std::string& path, const ModemState& state)
{
    const Bytes file = config::encodeConfigFile(state.main, state.modbus);
    // The main and Modbus blocks go out as one encoded image through replaceFileContents; an empty
    // string means it was written.
    const auto saved = replaceFileContents(path, file);
    return saved ? std::string() : saved.error();
}

std::string loadInterruptedTransfer(const std::string& path, std::uint32_t offset,
                                    ModemState& state)
{
    // The largest file the modem takes is a full flash image plus its header, so an offset at or
    // beyond that size cannot be where a transfer stopped.
    if (offset >= kFlashSize + fwheader::kSize)
        return "offset " + std::to_string(offset) +
               " lies beyond any firmware file the modem takes";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read " + path;
    // Exactly offset bytes are asked for; gcount tells how many arrived, so a shorter file fails.
    Bytes held(offset);
    in.read(reinterpret_cast<char*>(held.data()), static_cast<std::streamsize>(offset));
    if (static_cast<std::uint64_t>(in.gcount()) != offset)
        return path + " holds fewer than " + std::to_string(offset) + " bytes";
    FirmwareIntake& intake = state.remoteIntake;
    // Any transfer already held in the state is discarded first, so the replay starts from
    // nothing.
    intake.clear();
    // Fed in pieces of kRemoteBlockMax from position 0, as the link would send them; were that
    // 512, an offset of 1300 gives blocks at 0, 512 and 1024 of 512, 512 and 276 bytes.
    for (std::uint32_t pos = 0; pos < offset; pos += kRemoteBlockMax) {
        const auto n = std::min<std::uint32_t>(kRemoteBlockMax, offset - pos);
        if (intake.takeFileBlock(pos, ByteView(held).subspan(pos, n)) != FirmwareIntake::Ok) {
            // Cleared on failure so the state is not left with a half-replayed transfer.
            intake.clear();
            return path + " is not a firmware file this modem takes, or shorter than " +
                   std::to_string(offset) + " bytes of it";
        }
    }
    // If the bytes make a whole file, nothing was interrupted, so the intake is cleared and the
    // call fails.
    if (!intake.partial()) {
        intake.clear();
        return "offset " + std::to_string(offset) + " is the whole of " + path +
               ": nothing was interrupted";
    }
    return {};
}

} // namespace kmx::sim
