#pragma once
// The check of a downloaded configurator release before it may be started: its Ed25519
// signature (the file "<release>.sig" beside it) against the publisher's public key, over the
// name the release was asked for and its bytes (common/releasesignature.h), and then the
// version in that signed name against this program's own. The program carries the key from
// its build (-DKMX_PUBLISHER_KEY=publisher.pub).
#include <optional>
#include <string>

#include "common/expected.h"
#include "common/releasesignature.h"

namespace kmx::net
{

// The key built into the program; nothing when the build carries none that is valid.
std::optional<release::PublicKey> builtinPublisherKey();

// Reads a "publisher.pub" file.
Expected<release::PublicKey> readPublicKeyFile(const std::string& path);

// What a release check needs besides the file: the name the release was offered and asked
// for (which the signature covers), the publisher key, and the running program's version.
struct ReleaseExpectation {
    std::string name;
    release::PublicKey key{};
    std::string ownVersion;
};

// Ok when path + ".sig" is the publisher's signature of the release published as
// expected.name with the bytes at path, and the version in that name is newer than
// expected.ownVersion (an older or equal release is never taken for an update).
Expected<bool> verifyRelease(const std::string& path, const ReleaseExpectation& expected);

// Checks the release once more and only then makes it executable and starts it, detached,
// in its own folder. An unsigned, wrongly signed or not newer file is never started.
Expected<bool> startVerifiedRelease(const std::string& path, const ReleaseExpectation& expected);

} // namespace kmx::net
