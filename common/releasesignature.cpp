/*
 * Signs and checks published files with Ed25519 through libsodium. The signed message is the
 * file's plain name, a line end and its SHA-512 digest in lower-case hex, so a signature binds
 * both the name and the bytes, and the same bytes under another name fail to verify. Keys and
 * signatures are stored as single hex lines. verifyFileOnDisk first reads the small signature
 * file, then hashes the file in blocks, then verifies. Every entry point that needs the library
 * checks sodiumReady first.
 */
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
    // The function-local static runs sodium_init once per process; a failure is remembered, and
    // every later call reports it.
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
    // find_last_not_of cannot be npos here, because b already found a non-space character.
    return t.substr(b, t.find_last_not_of(space) - b + 1);
}

// A short file read whole, not through a link.
Expected<std::string> readSmallFile(const std::string& path, std::size_t limit)
{
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Expected<std::string>::failure(path + ": " + std::strerror(errno));
    // The buffer holds one byte beyond the limit, so an overlong file shows itself by filling it.
    // With a limit of 10, reading 11 bytes means the file is refused.
    std::string text(limit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read interrupted by a signal is retried instead of being reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Expected<std::string>::failure(path + ": " + std::strerror(e));
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > limit)
        return Expected<std::string>::failure(path + ": too long for a signature file");
    text.resize(got);
    return text;
}

} // namespace

KeyPair generateKeyPair()
{
    KeyPair k;
    // Without the library, the pair is returned as it was constructed.
    if (sodiumReady())
        crypto_sign_ed25519_keypair(k.publicKey.data(), k.secretKey.data());
    return k;
}

std::string hexLine(ByteView bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        // High nibble first, in lower case; the final "\n" makes the text ready to write as a file
        // line.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s + "\n";
}

Expected<Bytes> parseHexLine(std::string_view text, std::size_t expectedSize)
{
    // Trimming drops surrounding whitespace and line ends, so hexLine's output parses back. The
    // length is checked before the digits: a size of 32 needs exactly 64 characters. Upper-case
    // digits are accepted.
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

Expected<PublicKey> readPublicKeyFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Expected<PublicKey>::failure(path + ": " + std::strerror(errno));
    // At most kMaxSignatureFileSize bytes are read from the key file.
    std::string text(kMaxSignatureFileSize, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    auto key = parsePublicKey(text);
    if (!key)
        return Expected<PublicKey>::failure(path + ": " + key.error());
    return key;
}

Digest sha512(ByteView contents)
{
    Digest d{};
    if (sodiumReady())
        crypto_hash_sha512(d.data(), contents.data(), contents.size());
    return d;
}

Expected<Digest> sha512OfFile(const std::string& path, std::uint64_t maxSize)
{
    if (!sodiumReady())
        return Expected<Digest>::failure("the signature library did not start");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Expected<Digest>::failure(path + ": " + std::strerror(errno));
    struct stat st {
    };
    // fstat on the open descriptor checks the file that will actually be read, refusing
    // directories and devices.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Expected<Digest>::failure(path + ": not a plain file");
    }
    // The size is checked both here and while reading, because the file can grow after fstat.
    if (std::uint64_t(st.st_size) > maxSize) {
        ::close(fd);
        return Expected<Digest>::failure(path + ": larger than a published file may be");
    }
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    // Fixed 64 KiB blocks keep memory use constant whatever the file's size.
    std::array<std::uint8_t, 64 * 1024> buffer;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Expected<Digest>::failure(path + ": " + std::strerror(e));
        }
        if (n == 0)
            break;
        total += std::uint64_t(n);
        if (total > maxSize) {
            ::close(fd);
            return Expected<Digest>::failure(path + ": larger than a published file may be");
        }
        crypto_hash_sha512_update(&state, buffer.data(), std::size_t(n));
    }
    ::close(fd);
    Digest d{};
    crypto_hash_sha512_final(&state, d.data());
    return d;
}

std::string signedMessage(std::string_view name, const Digest& digest)
{
    std::string m(name);
    m += '\n';
    std::string hex = hexLine(digest);
    // The message ends at the last hex digit. Name "a.bin" gives "a.bin\n" followed by the
    // digest's hex digits.
    hex.pop_back(); // no line end
    return m + hex;
}

Expected<std::string> signPublishedFile(std::string_view name, const Digest& digest,
                                        const KeyPair& keys)
{
    // Without the library the signature would be all zeros: a file no one can verify.
    if (!sodiumReady())
        return Failure{"the signature library did not start"};
    if (!transfer::isPlainName(name))
        return Failure{"\"" + std::string(name) + "\" is not a plain file name"};
    const std::string message = signedMessage(name, digest);
    std::array<std::uint8_t, kSignatureSize> sig{};
    // The detached signature covers the name-and-digest message, not the file bytes. It is
    // returned as one hex line.
    crypto_sign_ed25519_detached(sig.data(), nullptr,
                                 reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size(), keys.secretKey.data());
    return hexLine(sig);
}

Expected<std::string> signPublishedFile(std::string_view name, ByteView contents,
                                        const KeyPair& keys)
{
    return signPublishedFile(name, sha512(contents), keys);
}

Expected<void> verifyPublishedFile(std::string_view name, const Digest& digest,
                                   std::string_view signatureText, const PublicKey& key)
{
    if (!sodiumReady())
        return Failure{"the signature library did not start"};
    if (!transfer::isPlainName(name))
        return Failure{"\"" + std::string(name) + "\" is not a plain file name"};
    auto sig = parseHexLine(signatureText, kSignatureSize);
    if (!sig)
        return Failure{"signature file: " + sig.error()};
    const std::string message = signedMessage(name, digest);
    if (crypto_sign_ed25519_verify_detached(sig->data(),
                                            reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), key.data()) != 0)
        return Failure{"the signature does not match the publisher's key for the name " +
                       std::string(name) + " and these bytes"};
    return {};
}

Expected<void> verifyPublishedFile(std::string_view name, ByteView contents,
                                   std::string_view signatureText, const PublicKey& key)
{
    return verifyPublishedFile(name, sha512(contents), signatureText, key);
}

Expected<void> verifyFileOnDisk(const std::string& path, std::string_view name,
                                const PublicKey& key, const std::string& signaturePath,
                                std::uint64_t maxSize)
{
    // An empty signaturePath means the file's own path with kSignatureSuffix appended.
    const std::string sigPath = signaturePath.empty() ? path + kSignatureSuffix : signaturePath;
    // The signature is read first, so a missing signature fails before a possibly large file is
    // hashed.
    const auto signature = readSmallFile(sigPath, kMaxSignatureFileSize);
    if (!signature)
        return Failure{"no signature: " + signature.error()};
    const auto digest = sha512OfFile(path, maxSize);
    if (!digest)
        return Failure{digest.error()};
    // The name that is checked is the one passed in, separate from path, so a file stored under
    // another path still verifies against its published name.
    if (auto verdict = verifyPublishedFile(name, *digest, *signature, key); !verdict)
        return Failure{path + ": " + verdict.error()};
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
    // A short write counts as a failure, just like an error.
    const bool written =
        ::write(fd, secretText.data(), secretText.size()) == ssize_t(secretText.size());
    // errno is saved before sodium_memzero and close can change it.
    const int writeErrno = errno;
    sodium_memzero(const_cast<char*>(secretText.data()), secretText.size());
    // A failed close or write removes the partial key file, so O_EXCL does not block the next
    // attempt.
    if (::close(fd) != 0 || !written) {
        ::unlink(secretPath.c_str());
        return Expected<KeyPair>::failure(secretPath + ": " + std::strerror(writeErrno));
    }
    const std::string publicText = hexLine(k.publicKey);
    // If writing the public key fails, the secret key file written above stays in place.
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
    // The whole file is read; parseHexLine's trimming allows whitespace and a line end around the
    // hex.
    auto bytes = parseHexLine(ss.str(), kSecretKeySize);
    if (!bytes)
        return Expected<KeyPair>::failure(path + ": " + bytes.error());
    KeyPair k;
    std::memcpy(k.secretKey.data(), bytes->data(), kSecretKeySize);
    // The secret key's second half is its public key.
    std::memcpy(k.publicKey.data(), bytes->data() + 32, kPublicKeySize);
    // The parsed secret bytes are wiped once they have been copied into the pair.
    sodium_memzero(bytes.value().data(), bytes.value().size());
    return k;
}

} // namespace kmx::release
