/*
 * Scrambles and unscrambles the dispatcher's login message and checks received credentials. encode
 * writes each text into its field with writeTextField, then scrambles all 16 field bytes with the
 * key. decode and checkCredentials unscramble field by field, cutting each field at its first
 * zero. checkCredentials compares fixed-size arrays with sodium_memcmp and wipes its password
 * copies afterwards.
 */
#include "dispatcher_login.h"

#include <algorithm>
#include <sodium.h>

#include "codepage.h"

namespace kmx
{
namespace
{

// The clear bytes of one field, everything after its first zero made zero, so that
// trailing bytes a sender left behind the text do not count.
template <std::size_t N> std::array<std::uint8_t, N> unscrambleField(ByteView in, std::uint8_t key)
{
    std::array<std::uint8_t, N> out{};
    bool ended = false;
    for (std::size_t i = 0; i < N && i < in.size(); ++i) {
        std::uint8_t b = unscrambleByte(in[i], key);
        // Once a zero is seen, every later byte is set to zero, so bytes after the text cannot
        // make two equal texts differ.
        ended = ended || b == 0;
        out[i] = ended ? 0 : b;
    }
    return out;
}

template <std::size_t N> std::array<std::uint8_t, N> clearField(const std::string& utf8)
{
    std::array<std::uint8_t, N> out{};
    writeTextField(out, utf8);
    return out;
}

template <std::size_t N>
bool sameField(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b)
{
    return sodium_memcmp(a.data(), b.data(), N) == 0;
}

} // namespace

std::uint8_t scrambleByte(std::uint8_t b, std::uint8_t key)
{
    // For b = 0x41 and key = 0x10: 0x41 ^ 0x10 = 0x51, plus 0x10 = 0x61. unscrambleByte reverses
    // it: 0x61 - 0x10 = 0x51, ^ 0x10 = 0x41.
    return static_cast<std::uint8_t>((b ^ key) + key);
}

std::uint8_t unscrambleByte(std::uint8_t c, std::uint8_t key)
{
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(c - key) ^ key);
}

std::uint8_t drawScrambleKey()
{
    // sodium_init runs once, through the static's initialiser. randombytes_uniform(255) gives 0 to
    // 254, never 255.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    return static_cast<std::uint8_t>(randombytes_uniform(255));
}

void DispatcherCredentials::encode(std::span<std::uint8_t> out, std::uint8_t key) const
{
    if (out.size() < kSize)
        return;
    out[0] = key;
    auto loginField = out.subspan(1, kLoginField);
    auto passwordField = out.subspan(1 + kLoginField, kPasswordField);
    writeTextField(loginField, login);
    writeTextField(passwordField, password);
    for (auto& b : out.subspan(1, kLoginField + kPasswordField))
        b = scrambleByte(b, key);
}

DispatcherCredentials DispatcherCredentials::decode(ByteView in)
{
    DispatcherCredentials c;
    if (in.size() < kSize)
        return c;
    std::uint8_t key = in[0];
    auto login = unscrambleField<kLoginField>(in.subspan(1, kLoginField), key);
    auto password =
        unscrambleField<kPasswordField>(in.subspan(1 + kLoginField, kPasswordField), key);
    c.login = readTextField(login);
    c.password = readTextField(password);
    sodium_memzero(password.data(), password.size());
    return c;
}

CredentialsCheck checkCredentials(ByteView received, const DispatcherCredentials& expected)
{
    using C = DispatcherCredentials;
    // The received bytes are copied into a zeroed 17-byte array. A short input still yields both
    // fields, with missing bytes read as zeros, so the comparison always covers the fixed sizes.
    std::array<std::uint8_t, C::kSize> padded{};
    std::copy_n(received.begin(), std::min(received.size(), padded.size()), padded.begin());
    std::uint8_t key = padded[0];
    ByteView all(padded);
    auto login = unscrambleField<C::kLoginField>(all.subspan(1, C::kLoginField), key);
    auto password = unscrambleField<C::kPasswordField>(all.subspan(1 + C::kLoginField), key);
    auto wantPassword = clearField<C::kPasswordField>(expected.password);
    bool loginOk = sameField(login, clearField<C::kLoginField>(expected.login));
    bool passwordOk = sameField(password, wantPassword);
    sodium_memzero(password.data(), password.size());
    sodium_memzero(wantPassword.data(), wantPassword.size());
    sodium_memzero(padded.data(), padded.size());
    // The login is judged first, so a wrong login is reported as such whatever the password.
    if (!loginOk)
        return CredentialsCheck::WrongLogin;
    return passwordOk ? CredentialsCheck::Accepted : CredentialsCheck::WrongPassword;
}

} // namespace kmx
