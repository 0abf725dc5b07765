#pragma once
// Signatures of published files (configurator releases and firmware images): Ed25519
// (libsodium), detached. Every key and signature file is one line of lower-case
// hexadecimal: the public key (32 bytes) in "publisher.pub", the secret key (64 bytes, mode
// 0600) in "publisher.key", and a published file's signature (64 bytes) in the file's name
// followed by ".sig".
//
// What is signed is the name a file is published under together with its bytes, never the
// bytes alone: the name carries the version ("..._v1.0.0.10.run", "..._fw3_0007.0013.bin"),
// so an old signed file copied under a newer name no longer verifies. The signed message is
//
//     NAME "\n" HEX
//
// NAME: the plain file name (no folder), exactly as published and asked for;
// HEX: the 128 lower-case hexadecimal digits of the SHA-512 of the file's bytes; no line end.
//
// To check a downloaded file, call verifyFileOnDisk(path, nameAskedFor, key), or with the
// bytes in memory verifyPublishedFile(nameAskedFor, bytes, signatureText, key). The name must
// be the one the client asked for (the offer), never one the server sent back. After the
// check the version read from that name is a signed version: compare it with the offer and
// with the version already installed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes.h"
#include "expected.h"
#include "filetransfer.h"

namespace kmx::release
{

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSecretKeySize = 64;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kDigestSize = 64; // SHA-512
inline constexpr const char* kSignatureSuffix = ".sig";
// A signature file is one line; anything longer is not one.
inline constexpr std::size_t kMaxSignatureFileSize = 4096;

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using Digest = std::array<std::uint8_t, kDigestSize>;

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
// Reads a "publisher.pub" file.
Expected<PublicKey> readPublicKeyFile(const std::string& path);

// SHA-512 of bytes, and of a file read in pieces (not through a link; larger than maxSize
// is an error).
Digest sha512(ByteView contents);
Expected<Digest> sha512OfFile(const std::string& path, std::uint64_t maxSize);

// The message a signature covers (above). name must be a plain file name.
std::string signedMessage(std::string_view name, const Digest& digest);

// The text of the signature file of a file published as name.
Expected<std::string> signPublishedFile(std::string_view name, ByteView contents,
                                        const KeyPair& keys);
Expected<std::string> signPublishedFile(std::string_view name, const Digest& digest,
                                        const KeyPair& keys);

// Ok when signatureText is key's signature of exactly this name with exactly these bytes.
Expected<void> verifyPublishedFile(std::string_view name, ByteView contents,
                                   std::string_view signatureText, const PublicKey& key);
Expected<void> verifyPublishedFile(std::string_view name, const Digest& digest,
                                   std::string_view signatureText, const PublicKey& key);

// Checks the file at path, published as name (the name asked for, which may differ from the
// path's last part), against its signature file: signaturePath, or path + ".sig" when empty.
// Neither is read through a link; a file above maxSize is refused unread.
Expected<void> verifyFileOnDisk(const std::string& path, std::string_view name,
                                const PublicKey& key, const std::string& signaturePath = {},
                                std::uint64_t maxSize = transfer::kMaxUpdateFileSize);

// Writes DIR/publisher.key (0600) and DIR/publisher.pub; refuses to overwrite a key.
Expected<KeyPair> writeKeyFiles(const std::string& folder);
Expected<KeyPair> readSecretKeyFile(const std::string& path);

} // namespace kmx::release
