// Formats taken from a language file are outside input: any text must format safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kmx::formatText(text, {1LL, std::string("x"), 2.5});
    (void)kmx::ReadLangStr(text, "english");
    (void)kmx::ReadLangStr(text, "russian");
    return 0;
}
