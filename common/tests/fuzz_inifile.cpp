// Feeds arbitrary file contents to the ini reader and writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/inifile.h"

// Writes the input to a file, since IniFile reads from a path, reads every key of every section as
// an integer and one string, then makes two writes that rewrite the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The process id in the name keeps parallel fuzzing processes off one another's file.
    static const std::string path = "/tmp/kmx_fuzz_ini_" + std::to_string(getpid()) + ".ini";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    kmx::IniFile ini(path);
    for (const auto& s : ini.sections()) {
        for (const auto& k : ini.keys(s))
            (void)ini.readInteger(s, k, 0);
    }
    (void)ini.readString("Config", "disppass", "x");
    ini.writeString("Config", "modemsport", "10300");
    ini.writeString("Modem1", "imei", "1");
    return 0;
}
