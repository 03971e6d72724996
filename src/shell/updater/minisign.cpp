#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tarvo::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += digits[key_id[i] >> 4];
        out += digits[key_id[i] & 0xF];
    }
    std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    if (!sodium_ready()) return fail("the cryptography library could not be started");
    auto file = decode_base64(base64_file);
    if (!file) return fail("the public key is not base64 text");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) {
        return fail("the public key is not a minisign public-key file");
    }
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + 8 + 32) return fail("the public key line is malformed");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("the public key is not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<VerifiedSignature> verify_signature(std::string_view data, std::string_view base64_signature,
                                           const PublicKey& key) {
    if (!sodium_ready()) return fail("the cryptography library could not be started");
    auto file = decode_base64(base64_signature);
    if (!file) return fail("the signature is not base64 text");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
        !starts_with(lines[2], kTrustedPrefix)) {
        return fail("the signature is not a minisign signature file");
    }
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES) {
        return fail("the signature line is malformed");
    }
    bool prehashed;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        prehashed = true;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        prehashed = false;
    } else {
        return fail("the signature uses an unknown algorithm");
    }
    std::array<unsigned char, 8> key_id{};
    std::memcpy(key_id.data(), raw->data() + 2, 8);
    if (key_id != key.key_id) {
        return fail("the signature was made with another key (key id " + key_id_text(key_id) +
                    ", expected " + key_id_text(key.key_id) + ")");
    }
    const unsigned char* signature = raw->data() + 10;

    int verified;
    if (prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature,
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.key.data());
    }
    if (verified != 0) return fail("the signature does not match the downloaded file");

    // The global signature covers the signature itself and the trusted
    // comment, so neither can be swapped for another.
    std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return fail("the trusted comment's signature is malformed");
    }
    std::vector<unsigned char> covered(signature, signature + crypto_sign_BYTES);
    covered.insert(covered.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(),
                                    key.key.data()) != 0) {
        return fail("the trusted comment's signature does not verify");
    }
    return VerifiedSignature{std::string(comment)};
}

}  // namespace tarvo::updater
