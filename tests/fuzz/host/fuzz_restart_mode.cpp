// The restart-mode file as the next start finds it, whatever an update or
// another program left in it: the start takes a mode exactly when the bytes
// are valid UTF-8, and then the mode is the content trimmed of Unicode white
// space and the file is gone; otherwise the file stays as it was. Both are
// checked against a reader written apart from the program's.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_and_tray/restart.hpp"

namespace {

namespace fs = std::filesystem;

// The code points of strict UTF-8 by their values, or none.
std::optional<std::vector<char32_t>> code_points(std::string_view bytes) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        char32_t value;
        if (lead < 0x80) {
            length = 1, value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return std::nullopt;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

// Unicode's White_Space property.
bool white(char32_t c) {
    constexpr char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                   0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t s : spaces) {
        if (c == s) return true;
    }
    return false;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::string trimmed(std::string_view bytes, const std::vector<char32_t>& points) {
    std::size_t first = 0, last = points.size();
    std::size_t begin = 0, end = bytes.size();
    while (first < last && white(points[first])) begin += utf8_length(points[first++]);
    while (last > first && white(points[last - 1])) end -= utf8_length(points[--last]);
    return std::string(bytes.substr(begin, end - begin));
}

std::optional<std::string> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A data folder of this process's own, gone at its end.
const fs::path& data_home() {
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(data_home(), ignored);
        });
        return fs::path(pattern);
    }();
    return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    data_home();
    const auto path = tarvo::app::restart_mode_path();
    if (!path) std::abort();
    fs::create_directories(path->parent_path());
    {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

    const auto points = code_points(bytes);
    if (tarvo::is_valid_utf8(bytes) != points.has_value()) std::abort();
    const std::optional<std::string> mode = tarvo::app::take_restart_mode();
    if (mode.has_value() != points.has_value()) std::abort();
    if (!mode) {
        if (read(*path) != std::string(bytes)) std::abort();  // left as it was
        fs::remove(*path);
        return 0;
    }
    if (fs::exists(*path)) std::abort();
    if (*mode != trimmed(bytes, *points)) std::abort();
    if (tarvo::app::trim_white_space(*mode) != *mode) std::abort();

    const std::vector<std::string> args = {"tarvo"};
    const auto decision = tarvo::app::decide_start(mode, args);
    using tarvo::app::StartDecision;
    if ((decision == StartDecision::quit) != (*mode == "quit")) std::abort();
    if ((decision == StartDecision::stay_hidden) != (*mode == "hidden")) std::abort();
    if (tarvo::app::decide_start(mode, {"tarvo", "--minimized"}) ==
        (*mode == "quit" ? StartDecision::quit : StartDecision::stay_hidden)) {
        return 0;
    }
    std::abort();
}
