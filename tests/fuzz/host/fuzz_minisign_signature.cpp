// The signature text of an update manifest against one known key and one
// known file: any bytes give a verified signature or an error, never a
// crash. Nothing can sign for the key here, so only the signatures it made
// verify (seeds of this target): one that verifies carries one of their
// trusted comments, and fails for any other content or any other key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/updater/minisign.hpp"

namespace {

// A key made for this target only; its secret half is gone.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjQwRTBCQzE3MTBCRTk2MgpSV1JpNlF0eHdRc09a"
    "SUZHM1R4VjlHOGVTV1pUZjBUVW0wVDRleEFFdnlQOW1JajdacmU1ZU1SbAo=";
constexpr std::string_view kSigned = "the installer\n";
constexpr std::string_view kComments[] = {"timestamp:1700000000 file:tarvo-installer",
                                          "timestamp:1 file:legacy"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tarvo::updater::PublicKey key =
        tarvo::updater::parse_public_key(kPublicKey).value();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto verified = tarvo::updater::verify_signature(kSigned, text, key);
    if (!verified) {
        if (verified.error().empty()) std::abort();
        return 0;
    }
    bool known = false;
    for (std::string_view comment : kComments)
        known = known || verified.value().trusted_comment == comment;
    if (!known) std::abort();

    // The same signature for other content, or under another key of the same id.
    if (tarvo::updater::verify_signature("the installer!\n", text, key)) std::abort();
    if (tarvo::updater::verify_signature(kSigned.substr(1), text, key)) std::abort();
    tarvo::updater::PublicKey other = key;
    other.key[0] ^= 1;
    if (tarvo::updater::verify_signature(kSigned, text, other)) std::abort();
    return 0;
}
