#pragma once
// Verification of minisign signatures with libsodium.
//
// A public key is given as the standard base64 of the whole two-line
// public-key file (an untrusted comment, then the base64 key line), and a
// signature as the standard base64 of the whole signature file (untrusted
// comment, signature line, trusted comment, global signature line). Both the
// prehashed form ("ED", the signature covers the BLAKE2b-512 hash of the
// file) and the legacy form ("Ed", it covers the file itself) are accepted;
// the trusted comment must carry a valid global signature too.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarvo::updater {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Reads the base64 form of a public-key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// What a verified signature says besides its validity.
struct VerifiedSignature {
    std::string trusted_comment;
};

// Verifies `data` against the base64 form of a signature file.
Result<VerifiedSignature> verify_signature(std::string_view data, std::string_view base64_signature,
                                           const PublicKey& key);

// Why a file did not verify: the updater refuses and holds only what it
// could read.
enum class VerifyFailure {
    unreadable,   // the file could not be read
    not_genuine,  // the signature is malformed, of another key or of other bytes
};

struct VerifyError {
    VerifyFailure kind = VerifyFailure::not_genuine;
    std::string text;
};

// The same for a file, read a block at a time (a prehashed signature) or
// mapped (a legacy one), never copied whole into memory.
Result<VerifiedSignature, VerifyError> verify_file_signature(const std::string& path,
                                                             std::string_view base64_signature,
                                                             const PublicKey& key);

// The version a release signs into its trusted comment, as the one
// whitespace-separated token "version:<X.Y.Z>" (e.g. "timestamp:1765000000
// file:tarvo-installer-1.3.0.run version:1.3.0"); none or two of them fail.
Result<std::string> signed_version(std::string_view trusted_comment);

// The key id as minisign prints it: upper-case hex of the little-endian
// 64-bit number, without leading zeros.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

}  // namespace tarvo::updater
