// The public-key text the updater is configured with: any bytes give a key
// or an error, never a crash. A key read from a file reads the same from the
// file written back from it, and its id prints as minisign prints it.

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/updater/minisign.hpp"

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarvo::updater::parse_public_key(text);
    if (!parsed) {
        if (parsed.error().empty()) std::abort();
        return 0;
    }
    const tarvo::updater::PublicKey& key = parsed.value();

    const std::string id = tarvo::updater::key_id_text(key.key_id);
    if (id.empty() || id.size() > 16 || (id.size() > 1 && id.front() == '0') ||
        id.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        std::abort();
    }

    unsigned char line[2 + 8 + 32] = {'E', 'd'};
    std::copy(key.key_id.begin(), key.key_id.end(), line + 2);
    std::copy(key.key.begin(), key.key.end(), line + 10);
    const std::string file =
        "untrusted comment: minisign public key " + id + "\n" + base64(line, sizeof line) + "\n";
    const auto again = tarvo::updater::parse_public_key(
        base64(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
    if (!again || again.value().key_id != key.key_id || again.value().key != key.key) {
        std::abort();
    }
    return 0;
}
