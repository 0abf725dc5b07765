#pragma once
// The dispatcher login and password on the wire: a key byte k, then the login field
// (6 bytes) and the password field (10 bytes). Every byte b of both fields (text, its
// zero and the zero padding) travels as (b XOR k) + k modulo 256; the receiver gets b
// back as (c - k) modulo 256, XOR k. This only hides the texts from a casual look at the
// traffic; it is what the peer speaks, not protection.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bytes.h"

namespace kmx
{

struct DispatcherCredentials {
    static constexpr std::size_t kLoginField = 6;     // at most 5 characters and a zero
    static constexpr std::size_t kPasswordField = 10; // at most 9 characters and a zero
    // Key byte, login field, password field.
    static constexpr std::size_t kSize = 1 + kLoginField + kPasswordField;

    std::string login;    // UTF-8; Windows-1251 on the wire
    std::string password; // UTF-8; Windows-1251 on the wire

    // Writes the key and both scrambled fields into `out` (at least 17 bytes). Texts too
    // long for their field are cut.
    void encode(std::span<std::uint8_t> out, std::uint8_t key) const;
    // Reads 17 bytes (key first); a shorter input gives empty texts.
    static DispatcherCredentials decode(ByteView in);
};

// A fresh key for one message, uniformly from 0 to 254.
std::uint8_t drawScrambleKey();

std::uint8_t scrambleByte(std::uint8_t b, std::uint8_t key);
std::uint8_t unscrambleByte(std::uint8_t c, std::uint8_t key);

enum class CredentialsCheck { Accepted, WrongLogin, WrongPassword };

// Checks the 17 received bytes against the expected login and password. Each field is
// compared up to its first zero byte (case counts), in time that does not depend on
// where the texts differ.
CredentialsCheck checkCredentials(ByteView received, const DispatcherCredentials& expected);

} // namespace kmx
