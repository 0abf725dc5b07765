// updsign: the publisher's key pair and the signatures of published files (configurator
// releases and firmware images).
//   updsign keygen DIR        writes DIR/publisher.key (0600) and DIR/publisher.pub
//   updsign sign KEY FILE     writes FILE.sig over FILE's name and the SHA-512 of its bytes
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomicfile.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "common/releasesignature.h"

namespace
{

// The help text, printed by --help or -h with exit status 0.
const char* const kUsage =
    "usage: updsign keygen DIR\n"
    "       updsign sign DIR/publisher.key FILE\n"
    "  keygen writes a new Ed25519 key pair: DIR/publisher.key (secret, mode 0600; never\n"
    "  overwritten) and DIR/publisher.pub (built into the configurator with\n"
    "  -DKMX_PUBLISHER_KEY=DIR/publisher.pub, or given to kmxcfg fetch --pubkey).\n"
    "  sign writes FILE.sig beside a release or a firmware file: the signature of the\n"
    "  file's name (which carries its version) together with the SHA-512 of its bytes, so\n"
    "  the file verifies only under the name it was signed with. Publish both, unrenamed,\n"
    "  in the server's releases/ or firmware/.\n"
    "  --version prints the version.\n"
    "Exit status: 0 done, 1 failed, 2 bad arguments.\n";

int keygen(std::string dir)
{
    // Trailing slashes are stripped for the printed paths, but a lone "/" stays. Example: "keys//"
    // becomes "keys".
    while (dir.size() > 1 && dir.back() == '/') // "keys/" prints as keys/publisher.key
        dir.pop_back();
    // The folder is made first, so keygen may name a path that does not exist yet.
    if (!kmx::makeFolders(dir)) {
        std::fprintf(stderr, "updsign: cannot create the folder %s\n", dir.c_str());
        return 1;
    }
    const auto keys = kmx::release::writeKeyFiles(dir);
    if (!keys) {
        std::fprintf(stderr, "updsign: %s\n", keys.error().c_str());
        return 1;
    }
    // Prints the two paths as built from dir, one per line.
    std::printf("%s/publisher.key\n%s/publisher.pub\n", dir.c_str(), dir.c_str());
    return 0;
}

int sign(const std::string& keyPath, const std::string& file)
{
    // The secret key is read before the file is hashed, so a bad key fails without reading FILE.
    const auto keys = kmx::release::readSecretKeyFile(keyPath);
    if (!keys) {
        std::fprintf(stderr, "updsign: %s\n", keys.error().c_str());
        return 1;
    }
    // Hashing is bounded by kmx::transfer::kMaxUpdateFileSize, the size limit named by the
    // transfer code.
    const auto digest = kmx::release::sha512OfFile(file, kmx::transfer::kMaxUpdateFileSize);
    if (!digest) {
        std::fprintf(stderr, "updsign: %s\n", digest.error().c_str());
        return 1;
    }
    const std::string sigPath = file + kmx::release::kSignatureSuffix;
    // The name the file is published under: the last part of its path.
    const std::string name = std::filesystem::path(file).filename().string();
    const auto sig = kmx::release::signPublishedFile(name, *digest, *keys);
    if (!sig) {
        std::fprintf(stderr, "updsign: %s\n", sig.error().c_str());
        return 1;
    }
    // The signature goes to FILE plus kSignatureSuffix, replacing any signature already there.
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
    // No argument gives an empty command, which reaches the "a command is needed" error below.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version")
        return kmx::printVersion("updsign");
    // A known command runs only with its exact argument count; any other count falls through to
    // that command's own usage error below.
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "sign" && argc == 4)
        return sign(argv[2], argv[3]);
    if (command.empty())
        return kmx::usageError("updsign", "a command is needed: keygen or sign");
    if (command == "keygen" || command == "sign")
        return kmx::usageError(
            "updsign", command + (command == "keygen" ? " takes one folder: keygen DIR"
                                                      : " takes a key and a file: sign KEY FILE"));
    // command cannot be empty here, so command[0] exists; a leading '-' is reported as an unknown
    // option, anything else as an unknown command.
    return kmx::usageError("updsign", (command[0] == '-' ? kmx::unknownOption(command)
                                                         : "unknown command \"" + command + "\""));
}
