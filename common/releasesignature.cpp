#include "releasesignature.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile.h"

namespace kmx::release
{

namespace
{

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view t)
{
    const char* space = " \t\r\n";
    const std::size_t b = t.find_first_not_of(space);
    if (b == std::string_view::npos)
        return {};
    return t.substr(b, t.find_last_not_of(space) - b + 1);
}

} // namespace

KeyPair generateKeyPair()
{
    KeyPair k;
    if (sodiumReady())
        crypto_sign_ed25519_keypair(k.publicKey.data(), k.secretKey.data());
    return k;
}

std::string hexLine(ByteView bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s + "\n";
}

Expected<Bytes> parseHexLine(std::string_view text, std::size_t expectedSize)
{
    const std::string_view t = trimmed(text);
    if (t.size() != expectedSize * 2)
        return Expected<Bytes>::failure("expected " + std::to_string(expectedSize * 2) +
                                        " hexadecimal digits, found " + std::to_string(t.size()) +
                                        " characters");
    Bytes out(expectedSize);
    for (std::size_t i = 0; i < expectedSize; ++i) {
        const int hi = hexValue(t[2 * i]), lo = hexValue(t[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return Expected<Bytes>::failure("not hexadecimal");
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

Expected<PublicKey> parsePublicKey(std::string_view text)
{
    auto bytes = parseHexLine(text, kPublicKeySize);
    if (!bytes)
        return Expected<PublicKey>::failure("public key: " + bytes.error());
    PublicKey k{};
    std::memcpy(k.data(), bytes->data(), k.size());
    return k;
}

Expected<std::string> signFile(ByteView contents, const KeyPair& keys)
{
    // Without the library the signature would be all zeros: a file no one can verify.
    if (!sodiumReady())
        return Failure{"the signature library did not start"};
    std::array<std::uint8_t, kSignatureSize> sig{};
    crypto_sign_ed25519_detached(sig.data(), nullptr, contents.data(), contents.size(),
                                 keys.secretKey.data());
    return hexLine(sig);
}

Expected<void> verifySignature(ByteView contents, std::string_view signatureText,
                               const PublicKey& key)
{
    if (!sodiumReady())
        return Failure{"the signature library did not start"};
    auto sig = parseHexLine(signatureText, kSignatureSize);
    if (!sig)
        return Failure{"signature file: " + sig.error()};
    if (crypto_sign_ed25519_verify_detached(sig->data(), contents.data(), contents.size(),
                                            key.data()) != 0)
        return Failure{"the signature does not match the publisher's key"};
    return {};
}

Expected<KeyPair> writeKeyFiles(const std::string& folder)
{
    if (!sodiumReady())
        return Expected<KeyPair>::failure("the signature library did not start");
    const std::string secretPath = folder + "/publisher.key";
    const std::string publicPath = folder + "/publisher.pub";
    KeyPair k = generateKeyPair();
    // O_EXCL: an existing key is never replaced by accident.
    const int fd = ::open(secretPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Expected<KeyPair>::failure(secretPath + ": " + std::strerror(errno));
    const std::string secretText = hexLine(k.secretKey);
    const bool written =
        ::write(fd, secretText.data(), secretText.size()) == ssize_t(secretText.size());
    const int writeErrno = errno;
    sodium_memzero(const_cast<char*>(secretText.data()), secretText.size());
    if (::close(fd) != 0 || !written) {
        ::unlink(secretPath.c_str());
        return Expected<KeyPair>::failure(secretPath + ": " + std::strerror(writeErrno));
    }
    const std::string publicText = hexLine(k.publicKey);
    if (const auto saved = replaceFileContents(publicPath, asBytes(publicText)); !saved)
        return Expected<KeyPair>::failure(publicPath + ": " + saved.error());
    return k;
}

Expected<KeyPair> readSecretKeyFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Expected<KeyPair>::failure(path + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    auto bytes = parseHexLine(ss.str(), kSecretKeySize);
    if (!bytes)
        return Expected<KeyPair>::failure(path + ": " + bytes.error());
    KeyPair k;
    std::memcpy(k.secretKey.data(), bytes->data(), kSecretKeySize);
    // The secret key's second half is its public key.
    std::memcpy(k.publicKey.data(), bytes->data() + 32, kPublicKeySize);
    sodium_memzero(bytes.value().data(), bytes.value().size());
    return k;
}

} // namespace kmx::release
