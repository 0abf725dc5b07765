#pragma once
// The check of a downloaded configurator release before it may be started: its Ed25519
// signature (the file "<release>.sig" beside it) against the publisher's public key. The
// program carries that key from its build (-DKMX_PUBLISHER_KEY=publisher.pub).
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

// Ok when path + ".sig" is a valid signature of the file at path by key.
Expected<bool> verifyRelease(const std::string& path, const release::PublicKey& key);

// Checks the release once more and only then makes it executable and starts it, detached,
// in its own folder. An unsigned or wrongly signed file is never started.
Expected<bool> startVerifiedRelease(const std::string& path, const release::PublicKey& key);

} // namespace kmx::net
