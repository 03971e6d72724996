// The accelerator parser over any text the pages may send: a shortcut or a
// clear error, never a crash. A parsed shortcut writes back as text that
// parses to the same shortcut and writes the same again, and the text's case
// changes nothing.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hotkeys.hpp"

namespace {

using tarvo::platform::format_accelerator;
using tarvo::platform::parse_accelerator;

constexpr std::uint8_t kAllModifiers =
    tarvo::platform::kCtrl | tarvo::platform::kAlt | tarvo::platform::kShift;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_accelerator(text);

    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto parsed_upper = parse_accelerator(upper);
    if (parsed.ok() != parsed_upper.ok()) std::abort();

    if (!parsed) {
        if (parsed.error().empty()) std::abort();  // a failure says what is wrong
        return 0;
    }
    const tarvo::platform::Shortcut& shortcut = parsed.value();
    if (shortcut.key.empty() || (shortcut.modifiers & ~kAllModifiers) != 0) std::abort();
    if (!(parsed_upper.value() == shortcut)) std::abort();

    const std::string written = format_accelerator(shortcut);
    const auto again = parse_accelerator(written);
    if (!again || !(again.value() == shortcut)) std::abort();
    if (format_accelerator(again.value()) != written) std::abort();
    return 0;
}
