// command_line_value and the per-line credentials: a value never holds a
// separator, and a value found is a part of the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/discovery.hpp"

namespace {
bool holds_separator(std::string_view value) {
    return value.find_first_of(" \"\t\r\n") != std::string_view::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view key :
         {tarvo::bridge::kPortKey, tarvo::bridge::kTokenKey, std::string_view("-")}) {
        const auto value = tarvo::bridge::command_line_value(text, key);
        if (value && (holds_separator(*value) ||
                      text.find(std::string(key) + *value) == std::string_view::npos)) {
            std::abort();
        }
    }
    if (const auto found = tarvo::bridge::credentials_from_command_lines(text)) {
        if (holds_separator(found->port) || holds_separator(found->token)) {
            std::abort();
        }
    }
    return 0;
}
