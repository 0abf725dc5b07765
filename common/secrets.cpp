/*
 * Protects and opens stored passwords with libsodium secretbox under a key read from keyFile_.
 * protect gets its key through loadOrCreateKey, which makes the key file on first use, and returns
 * kMarker plus base64 of the nonce followed by the MAC and ciphertext. unprotect passes unmarked
 * values through, decodes the rest and opens the box with loadKey alone. Both start libsodium
 * first through sodiumReady.
 */
#include "secrets.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kmx
{
namespace
{

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Reads exactly n bytes and retries a read that a signal interrupted; end of file or any other
// error before n bytes gives false.
bool readExact(int fd, unsigned char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

Expected<Key> loadKey(const std::string& path)
{
    Key key{};
    // Never through a link: a key planted elsewhere would open (and protect) the password
    // with a key that someone else holds.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        return Expected<Key>::failure("key file " + path +
                                      " is a symbolic link and is not used: put the key file "
                                      "itself in its place");
    if (fd < 0)
        return Expected<Key>::failure("key file " + path + ": " + std::strerror(errno));
    struct stat st {
    };
    // The mode is checked before any byte is read. Any group or other bit refuses the file, e.g.
    // 0644 & 077 = 044, and the message prints the mode in octal.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return Expected<Key>::failure("key file " + path + " is open to group or others (mode " +
                                      mode + ") and is not used: chmod 600 '" + path + "'");
    }
    // A key must be a regular file of exactly the key's size. A failed fstat leaves st zeroed, so
    // that case also ends as not a key.
    bool ok = S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size()) &&
              readExact(fd, key.data(), key.size());
    ::close(fd);
    if (!ok)
        return Expected<Key>::failure("key file " + path + ": not a key");
    return key;
}

Expected<Key> loadOrCreateKey(const std::string& path)
{
    // Any failure of loadKey, not only a missing file, goes on to make a key. When a file is
    // already there, the link below fails and loadKey's error is returned again.
    auto existing = loadKey(path);
    if (existing)
        return existing;
    Key key{};
    randombytes_buf(key.data(), key.size());
    // O_EXCL: when another process made the key first, use theirs.
    std::string tmp = path + ".new" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Expected<Key>::failure("key file " + path + ": " + std::strerror(errno));
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ok = ::close(fd) == 0 && ok;
    // link, unlike rename, fails when path already exists, so a key that another process put there
    // first is kept and read back.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return loadKey(path);
    }
    ::unlink(tmp.c_str());
    if (!ok)
        return Expected<Key>::failure("key file " + path + ": cannot write");
    return key;
}

bool sodiumReady()
{
    // sodium_init runs only once, because a static local's initialiser runs once even across
    // threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool SecretStore::isProtected(const std::string& stored)
{
    return stored.rfind(kMarker, 0) == 0;
}

Expected<std::string> SecretStore::protect(const std::string& clearText) const
{
    if (!sodiumReady())
        return Expected<std::string>::failure("libsodium cannot start");
    auto key = loadOrCreateKey(keyFile_);
    if (!key)
        return Expected<std::string>::failure(key.error());
    // The nonce comes first, then what crypto_secretbox_easy writes: the MAC followed by a
    // ciphertext as long as the clear text.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   clearText.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clearText.data()),
                          clearText.size(), nonce, key->data());
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return std::string(kMarker) + b64;
}

Expected<std::string> SecretStore::unprotect(const std::string& stored) const
{
    if (!isProtected(stored))
        return stored;
    if (!sodiumReady())
        return Expected<std::string>::failure("libsodium cannot start");
    const std::string b64 = stored.substr(std::strlen(kMarker));
    if (b64.empty())
        return Expected<std::string>::failure("protected value is empty");
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    // Fewer decoded bytes than nonce plus MAC cannot be a box, not even one that holds an empty
    // password.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return Expected<std::string>::failure("protected value is damaged");
    // loadKey, not loadOrCreateKey: opening a value never creates a key file.
    auto key = loadKey(keyFile_);
    if (!key)
        return Expected<std::string>::failure(key.error());
    std::string clear(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, box.data(), key->data()) != 0)
        return Expected<std::string>::failure(
            "protected value does not open with this machine's key");
    return clear;
}

} // namespace kmx
