// The strict UTF-8 check that the data folder's records and the restart
// mode go through, held against GLib's validator on every input: both take
// exactly the same texts. GLib stops at a NUL byte, which UTF-8 allows, so
// it judges the pieces between them.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.hpp"

namespace {

bool glib_says_valid(std::string_view bytes) {
    while (true) {
        const std::size_t nul = bytes.find('\0');
        const std::string_view piece = bytes.substr(0, nul);
        if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
        if (nul == std::string_view::npos) return true;
        bytes.remove_prefix(nul + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (tarvo::is_valid_utf8(bytes) != glib_says_valid(bytes)) std::abort();
    return 0;
}
