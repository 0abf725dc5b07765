// The download state fed arbitrary reads: never more than announced, never past a bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/filetransfer.h"
#include "configurator/net/download_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kmx::net::DownloadReceiver;
    for (auto kind : {DownloadReceiver::Kind::Configuration, DownloadReceiver::Kind::File}) {
        DownloadReceiver r(kind);
        // The input is cut into reads at every 0x00 byte.
        std::string_view in(reinterpret_cast<const char*>(data), size);
        while (!in.empty()) {
            const std::size_t cut = std::min(in.find('\0'), in.size());
            r.feed(in.substr(0, cut + (cut < in.size() ? 1 : 0)));
            in.remove_prefix(std::min(cut + 1, in.size()));
            if (r.received() > r.expected() || r.expected() > kmx::transfer::kMaxUpdateFileSize)
                __builtin_trap();
        }
    }
    return 0;
}
