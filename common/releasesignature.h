#pragma once
// Signatures of published configurator releases: Ed25519 (libsodium), detached. Every key
// and signature file is one line of lower-case hexadecimal: the public key (32 bytes) in
// "publisher.pub", the secret key (64 bytes, mode 0600) in "publisher.key", and a release's
// signature (64 bytes) in the release's name followed by ".sig".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes.h"
#include "expected.h"

namespace kmx::release
{

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSecretKeySize = 64;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr const char* kSignatureSuffix = ".sig";

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;

struct KeyPair {
    PublicKey publicKey{};
    std::array<std::uint8_t, kSecretKeySize> secretKey{};
};

KeyPair generateKeyPair();

// The text of a key or signature file, and the bytes read back from one (surrounding
// white space allowed; anything else, or the wrong length, is an error).
std::string hexLine(ByteView bytes);
Expected<Bytes> parseHexLine(std::string_view text, std::size_t expectedSize);

Expected<PublicKey> parsePublicKey(std::string_view text);
// The text of the signature file of contents.
Expected<std::string> signFile(ByteView contents, const KeyPair& keys);
// Ok when signatureText is a valid signature of contents by key.
Expected<void> verifySignature(ByteView contents, std::string_view signatureText,
                               const PublicKey& key);

// Writes DIR/publisher.key (0600) and DIR/publisher.pub; refuses to overwrite a key.
Expected<KeyPair> writeKeyFiles(const std::string& folder);
Expected<KeyPair> readSecretKeyFile(const std::string& path);

} // namespace kmx::release
