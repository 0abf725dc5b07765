// updsign: the publisher's key pair and the signatures of configurator releases.
//   updsign keygen DIR        writes DIR/publisher.key (0600) and DIR/publisher.pub
//   updsign sign KEY FILE     writes FILE.sig
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/atomicfile.h"
#include "common/paths.h"
#include "common/releasesignature.h"

namespace
{

const char* const kUsage =
    "usage: updsign keygen DIR\n"
    "       updsign sign DIR/publisher.key FILE\n"
    "  keygen writes a new Ed25519 key pair: DIR/publisher.key (secret, mode 0600; never\n"
    "  overwritten) and DIR/publisher.pub (built into the configurator with\n"
    "  -DKMX_PUBLISHER_KEY=DIR/publisher.pub, or given to kmxcfg fetch --pubkey).\n"
    "  sign writes FILE.sig beside a release; publish both in the server's releases/.\n"
    "Exit status: 0 done, 1 failed, 2 bad arguments.\n";

int keygen(const std::string& dir)
{
    if (!kmx::makeFolders(dir)) {
        std::fprintf(stderr, "updsign: cannot create the folder %s\n", dir.c_str());
        return 1;
    }
    const auto keys = kmx::release::writeKeyFiles(dir);
    if (!keys) {
        std::fprintf(stderr, "updsign: %s\n", keys.error().c_str());
        return 1;
    }
    std::printf("%s/publisher.key\n%s/publisher.pub\n", dir.c_str(), dir.c_str());
    return 0;
}

int sign(const std::string& keyPath, const std::string& file)
{
    const auto keys = kmx::release::readSecretKeyFile(keyPath);
    if (!keys) {
        std::fprintf(stderr, "updsign: %s\n", keys.error().c_str());
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "updsign: cannot read %s\n", file.c_str());
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string contents = ss.str();
    const std::string sigPath = file + kmx::release::kSignatureSuffix;
    const auto sig = kmx::release::signFile(kmx::asBytes(contents), *keys);
    if (!sig) {
        std::fprintf(stderr, "updsign: %s\n", sig.error().c_str());
        return 1;
    }
    if (const auto saved = kmx::replaceFileContents(sigPath, kmx::asBytes(*sig)); !saved) {
        std::fprintf(stderr, "updsign: %s: %s\n", sigPath.c_str(), saved.error().c_str());
        return 1;
    }
    std::printf("%s\n", sigPath.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "sign" && argc == 4)
        return sign(argv[2], argv[3]);
    std::fputs(kUsage, stderr);
    return 2;
}
