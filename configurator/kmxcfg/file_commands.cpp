// File commands of kmxcfg: defaults, show, set. They share the configurator's model, image
// and file codecs, and take values with the editor's own rules.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "configurator/config/configfile.h"
#include "configurator/config/editrules.h"
#include "configurator/config/paramset.h"
#include "configurator/config/tablerowtext.h"

namespace kmxcfg
{

// The help for the file commands; it also gives the order in which show prints the parameters.
const char* const kFileCommandsHelp =
    "Configuration files (.fcg):\n"
    "  defaults -o FILE              write the default configuration to FILE\n"
    "  show FILE                     print every parameter as NAME=value\n"
    "  set FILE NAME=VALUE ... [-o OUT]\n"
    "                                change parameters with the editor's rules and write\n"
    "                                the file (to OUT, or in place); a value the editor\n"
    "                                would not take is refused and no file is changed;\n"
    "                                CON_ADR1..3 and NTPADR take host:port with a port\n"
    "                                from 0 to 65535\n"
    "  Values: flags 0 or 1; choices as the 0-based item index (operator, input type and\n"
    "  input action lists are numbered as in the language file); numbers and texts as the\n"
    "  editor shows them (UTF-8); UPSTR as the ticked item indexes, e.g. 0,9,73.\n"
    "  show prints, in this order:\n"
    "    OPERATOR UserAPN SIMPIN SIMNUM1 OPERATOR2 UserAPN2 SIMPIN2 SIMNUM2 SIMGROUP ASS\n"
    "    SIMRETTIME CHECKIP CHECKTIME NTPEN NTPADR CON_EN1 CON_ADR1 CON_TIME1 CON_EN2\n"
    "    CON_ADR2 CON_TIME2 CON_EN3 CON_ADR3 CON_TIME3 GetPass PassW SMSPass SMSFromAll\n"
    "    CallFromAll AutoUpdate NumDev MNAME RESTARTTIME TestMesInterval RS232EN RS232BAUD\n"
    "    RS232STOP RS232PAR RS485EN RS485BAUD RS485STOP RS485PAR IN1TYPE IN1State IN1Level\n"
    "    IN1ACT IN2TYPE IN2State IN2Level IN2ACT MBEn MBMode MBTimeout USENDTIME UPFORMAT\n"
    "    UPSTR\n"
    "    ModGrid[N]=address;register;function;count;type;period   Modbus rows in use\n"
    "    WAY[N]=source;process;destination;protocol                direction rows\n"
    "    LOGICGRID[N]=operation;;param1;param2;param3              analyzer rows in use\n"
    "    timestamp=dd.mm.yyyy hh:mm:ss                             when the file was built\n"
    "  Control characters in a file's texts are shown as \\xNN, so every value stays on\n"
    "  its own line.\n"
    "  set also takes these rows (N from 1; an empty value empties or removes the row;\n"
    "  WAY[count+1] adds a direction).\n";

namespace
{

using namespace kmx::config;

void printBuildError(const BuildError& e)
{
    std::fprintf(stderr, "kmxcfg: %s\n", e.text().c_str());
}

// The window stores whatever is typed in an address field and shows its hint under it; the
// image keeps the port modulo 65536 and drops the host without a ':'. A script sees no hint,
// so a value that would not come back from the file as typed is refused.
kmx::Expected<void> checkAddressValue(const std::string& name, const std::string& value)
{
    // Only the three server addresses and the NTP address are checked; every other name passes.
    if (name != "CON_ADR1" && name != "CON_ADR2" && name != "CON_ADR3" && name != "NTPADR")
        return {};
    // The port is everything after the first ':', so "a:b:80" gives the port "b:80", which has
    // non-digits and is refused.
    const auto colon = value.find(':');
    if (colon == std::string::npos)
        return kmx::Expected<void>::failure(name + ": \"" + value +
                                            "\": " + std::string(kmx::config::kAddressHint) +
                                            " (host:port is needed)");
    const std::string port = value.substr(colon + 1);
    // At most five digits keeps std::stoul from overflowing; "host:70000" passes this test and is
    // then refused as above 65535, and "host:" is refused for its empty port.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoul(port) > 65535)
        return kmx::Expected<void>::failure(name + ": \"" + value +
                                            "\": the port after ':' is a "
                                            "number from 0 to 65535");
    return {};
}

} // namespace

// Opens FILE into the model; the exit status on failure.
std::optional<int> loadConfigFile(const std::string& path, ConfigImage& image, ParamSet& params)
{
    ConfigPath configPath;
    // An I/O fault is reported with its system message; every other failure is reported as a wrong
    // header. Both give exit status 2, and success gives nullopt.
    const auto r = OpenFromFile(path, image, params, configPath);
    if (!r && r.error().code == FileFault::Io) {
        std::fprintf(stderr, "kmxcfg: cannot open %s: %s\n", path.c_str(),
                     r.error().message.c_str());
        return 2;
    }
    if (!r) {
        std::fprintf(stderr, "kmxcfg: %s is not a configuration file (wrong file header)\n",
                     path.c_str());
        return 2;
    }
    return std::nullopt;
}

namespace
{

int save(const std::string& path, const ParamSet& params, ConfigImage& image)
{
    // A Build fault means the parameters could not be made into blocks (exit 2). Any other fault
    // is a failed write (exit 1).
    const auto r = SaveConfigToFile(path, params, image, systemLocalSeconds);
    if (!r && r.error().code == FileFault::Build) {
        printBuildError(r.error().build);
        return 2;
    }
    if (!r) {
        std::fprintf(stderr, "kmxcfg: cannot write %s: %s\n", path.c_str(),
                     r.error().message.c_str());
        return 1;
    }
    return 0;
}

int runDefaults(const Args& args)
{
    // Exactly "-o FILE"; any other argument list is refused.
    if (args.size() != 2 || args[0] != "-o") {
        std::fprintf(stderr, "kmxcfg defaults: usage: kmxcfg defaults -o FILE\n");
        return 2;
    }
    ParamSet params;
    ConfigImage image;
    // A freshly constructed parameter set and image are saved as the default configuration.
    return save(args[1], params, image);
}

// A text read from a file may hold line breaks; shown raw they would read as further lines.
std::string printable(const std::string& value)
{
    // Bytes below 0x20 and DEL become \xNN, so "a\nb" shows as "a\x0Ab". Bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 text intact.
    std::string out;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int runShow(const Args& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "kmxcfg show: usage: kmxcfg show FILE\n");
        return 2;
    }
    ParamSet params;
    ConfigImage image;
    if (auto status = loadConfigFile(args[0], image, params))
        return *status;
    // Only parameters stored in the image are printed. The name is printed with an explicit length
    // because it is given as data and size.
    for (const ParamInfo& info : allParameters())
        if (info.inImage)
            std::printf("%.*s=%s\n", static_cast<int>(info.name.size()), info.name.data(),
                        printable(params.get(info.name)).c_str());
    for (const std::string& line : tableLines(params))
        std::printf("%s\n", printable(line).c_str());
    // Dropping the leading " (" and the trailing ")" leaves "dd.mm.yyyy hh:mm:ss": from 22
    // characters, substr(2, 19) keeps the 19 in the middle.
    std::string stamp = dateSuffix(image.main); // " (dd.mm.yyyy hh:mm:ss)"
    std::printf("timestamp=%s\n", stamp.substr(2, stamp.size() - 3).c_str());
    return 0;
}

// The first argument that is not -o is the file, and the rest are assignments. All of them are
// applied in memory first, so one refusal exits 2 before anything is saved.
int runSet(const Args& args)
{
    std::string file;
    std::string out;
    std::vector<std::string> assignments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 == args.size() || !out.empty()) {
                std::fprintf(stderr, "kmxcfg set: -o needs one output file\n");
                return 2;
            }
            out = args[++i];
        } else if (file.empty()) {
            file = args[i];
        } else {
            assignments.push_back(args[i]);
        }
    }
    if (file.empty() || assignments.empty()) {
        std::fprintf(stderr, "kmxcfg set: usage: kmxcfg set FILE NAME=VALUE ... [-o OUT]\n");
        return 2;
    }
    ParamSet params;
    ConfigImage image;
    if (auto status = loadConfigFile(file, image, params))
        return *status;
    for (const std::string& a : assignments) {
        const auto eq = a.find('=');
        // The split is at the first '=', so a value may itself contain '='; an empty name such as
        // "=5" is refused, while an empty value is allowed.
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "kmxcfg set: \"%s\" is not NAME=VALUE\n", a.c_str());
            return 2;
        }
        const std::string name = a.substr(0, eq);
        const std::string value = a.substr(eq + 1);
        kmx::Expected<void> r;
        const ParamInfo* info = findParameter(name);
        // A known name that is not stored in the image is refused. A table row is tried only when
        // the name is not a known parameter.
        if (info != nullptr && !info->inImage)
            r = kmx::Expected<void>::failure(name +
                                             ": a control of the Modbus row editor, not stored "
                                             "in the file");
        else if (info == nullptr && isTableRowName(name))
            r = setTableRow(params, name, value);
        else if (r = checkAddressValue(name, value); r)
            r = params.set(name, value);
        if (!r) {
            std::fprintf(stderr, "kmxcfg set: %s\n", r.error().c_str());
            return 2;
        }
    }
    // Without -o the input file is overwritten in place.
    return save(out.empty() ? file : out, params, image);
}

} // namespace

int runFileCommand(const std::string& name, const Args& args)
{
    if (name == "defaults")
        return runDefaults(args);
    if (name == "show")
        return runShow(args);
    // Every name other than defaults and show runs set.
    return runSet(args);
}

} // namespace kmxcfg
