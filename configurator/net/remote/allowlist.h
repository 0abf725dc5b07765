#pragma once
// Who may call the remote-configuration port: a list of networks in CIDR form
// ("10.20.0.0/16", "192.0.2.7", "2001:db8::/32"). An empty list lets everyone call.
#include <QHostAddress>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.h"

namespace kmx
{

class AllowList
{
public:
    // Networks separated by commas, spaces or semicolons; the error names the bad one.
    static Expected<AllowList> parse(const std::string& text);
    // The first entry of `text` that is no network, as it was written; empty when none is.
    static std::string badEntry(const std::string& text);

    bool empty() const { return nets_.empty(); }
    // An IPv4 caller seen as an IPv4-mapped IPv6 address is matched as IPv4.
    bool allows(const std::string& address) const;
    const std::string& text() const { return text_; }

private:
    std::vector<std::pair<QHostAddress, int>> nets_;
    std::string text_;
};

} // namespace kmx
