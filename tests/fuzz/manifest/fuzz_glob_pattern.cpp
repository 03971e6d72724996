// Glob patterns: compiling and matching are total and quick on any bytes,
// and matching keeps the laws a glob must keep. The input is one length byte,
// the pattern, then the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/config/permissions.hpp"

namespace {

using tarvo::shell::GlobPattern;

bool matches(const std::string& pattern, const std::string& text) {
    auto p = GlobPattern::compile(pattern);
    if (!p) std::abort();  // only ever called with patterns that must compile
    return p.value().matches(text);
}

// A pattern that matches `text` alone: the four special characters quoted,
// every other byte as it is (they are ASCII, so the UTF-8 reading of the
// other bytes stays the same).
std::string literal_pattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[') {
            out += '[';
            out += c;
            out += ']';
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = std::min<std::size_t>(data[0], input.size());
    const std::string pattern(input.substr(0, cut));
    const std::string text(input.substr(cut));

    auto compiled = GlobPattern::compile(pattern);
    if (compiled) {
        if (compiled.value().text() != pattern) std::abort();
        if (compiled.value().matches(text)) {
            // Stars absorb anything around a match, "?" one more character.
            if (!matches("*" + pattern, "x/y" + text)) std::abort();
            if (!matches(pattern + "*", text + "/z")) std::abort();
            if (!matches("?" + pattern, "\xc3\xa9" + text)) std::abort();
        }
        // A match is of the whole text: one more literal character on the
        // pattern alone can never match.
        if (matches(pattern + "q", text)) {
            if (text.empty() || text.back() != 'q') std::abort();
        }
    }

    const std::string exact = literal_pattern(text);
    if (!matches(exact, text)) std::abort();
    if (matches(exact, text + "y")) std::abort();
    if (!text.empty() && matches(exact, text.substr(0, text.size() - 1))) std::abort();
    return 0;
}
