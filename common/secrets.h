#pragma once
// Passwords that a program stores itself are kept protected: encrypted with a random
// key that lives in a key file of mode 0600 (libsodium secretbox), written as
// "enc:" + base64(nonce | ciphertext). An unmarked stored value is the password itself
// (a file edited by hand or written before protection existed). A key file that is a
// symbolic link or that group or others may read or write is refused, with a message
// that says how to mend it.
#include <string>

#include "expected.h"

namespace kmx
{

class SecretStore
{
public:
    explicit SecretStore(std::string keyFilePath) : keyFile_(std::move(keyFilePath)) {}
    const std::string& keyFile() const { return keyFile_; }

    static constexpr const char* kMarker = "enc:";
    static bool isProtected(const std::string& stored);

    // Creates the key file on first use. Fails only when no key can be had.
    Expected<std::string> protect(const std::string& clearText) const;
    // A damaged or foreign marked value is an error, never an empty password.
    Expected<std::string> unprotect(const std::string& stored) const;

private:
    std::string keyFile_;
};

} // namespace kmx
