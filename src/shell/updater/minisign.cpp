/*
 * Parses minisign public keys and signature files from their base64 text and checks them with
 * libsodium's Ed25519 and BLAKE2b. read_signature_file first turns a signature into a
 * SignatureFile, and it already refuses a key id other than the key's. verify_signature (bytes in
 * memory) and verify_file_signature (a file on disk) then check the signature over the data,
 * prehashed or not, and pass the outcome to finish, which also checks the global signature over
 * the trusted comment. signed_version reads the release's version out of the trusted comment the
 * caller gets back. Each parse first makes sure libsodium started, once per process, through
 * sodium_ready.
 */
#include "shell/updater/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <optional>
#include <vector>

namespace tarvo::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    // A function-local static, so sodium_init runs once, on the first call, with thread-safe
    // initialization, and its outcome is kept for later calls; a negative return means libsodium
    // could not start.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    // Room for the decoded bytes: every 4 characters give at most 3 bytes, plus 3 spare for an
    // unpadded tail, so 8 characters allow 9 bytes. Whitespace in the ignore set is skipped, and a
    // decode that stops before the end of the text (an invalid character) fails as a whole rather
    // than yield a prefix.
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

// Splits on '\n', drops one '\r' at the end of each line so CRLF text reads the same, and removes
// empty lines at the end; e.g. "a\r\nb\n\n" gives ["a", "b"]. Empty lines inside the text are
// kept, so the exact line counts checked by the callers stay strict.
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
    // substr clamps to the string's size, so a string shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Walks the bytes from the last to the first so the most significant byte prints first; e.g.
// key_id[0] = 0xAB, key_id[1] = 0x0C and the rest zero give "0000000000000CAB", which is trimmed
// to "CAB".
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
    // After trailing blank lines are dropped, the decoded file must have exactly two lines: the
    // untrusted comment, whose text is not checked, and the key line.
    if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) {
        return fail("the public key is not a minisign public-key file");
    }
    auto raw = decode_base64(lines[1]);
    // The key line decodes to 42 bytes: a 2-byte algorithm tag, the 8-byte key id at offset 2 and
    // the 32-byte Ed25519 public key at offset 10.
    if (!raw || raw->size() != 2 + 8 + 32) return fail("the public key line is malformed");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("the public key is not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

namespace {

// A signature file, read but not yet checked.
struct SignatureFile {
    bool prehashed = false;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Only decodes and checks the shape, and verifies no signature. The key id is compared with the
// key's before any cryptography, so a file signed with another key fails with both ids as
// key_id_text prints them.
Result<SignatureFile> read_signature_file(std::string_view base64_signature, const PublicKey& key) {
    if (!sodium_ready()) return fail("the cryptography library could not be started");
    auto file = decode_base64(base64_signature);
    if (!file) return fail("the signature is not base64 text");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::vector<std::string_view> lines = lines_of(text);
    // Exactly four lines, the first and third with their fixed prefixes; the untrusted comment's
    // text is ignored.
    if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
        !starts_with(lines[2], kTrustedPrefix)) {
        return fail("the signature is not a minisign signature file");
    }
    auto raw = decode_base64(lines[1]);
    // A 2-byte algorithm tag, the 8-byte key id, then the 64-byte (crypto_sign_BYTES) Ed25519
    // signature: 74 bytes in all.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES) {
        return fail("the signature line is malformed");
    }
    SignatureFile parsed;
    // "ED" marks a signature over the BLAKE2b-512 hash of the data, and "Ed" one over the data
    // itself; the two tags differ only in the case of the second letter.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        parsed.prehashed = true;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        parsed.prehashed = false;
    } else {
        return fail("the signature uses an unknown algorithm");
    }
    std::memcpy(parsed.key_id.data(), raw->data() + 2, 8);
    if (parsed.key_id != key.key_id) {
        return fail("the signature was made with another key (key id " +
                    key_id_text(parsed.key_id) + ", expected " + key_id_text(key.key_id) + ")");
    }
    std::memcpy(parsed.signature.data(), raw->data() + 10, crypto_sign_BYTES);
    // Kept without its prefix, because finish checks the global signature over this text and not
    // over the whole line.
    parsed.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return fail("the trusted comment's signature is malformed");
    }
    std::memcpy(parsed.global_signature.data(), global->data(), crypto_sign_BYTES);
    return parsed;
}

// `signed_ok` is whether the signature verified over the data; the global
// signature covers the signature itself and the trusted comment, so neither
// can be swapped for another.
Result<VerifiedSignature> finish(const SignatureFile& file, bool signed_ok, const PublicKey& key) {
    // Checked first, so a data mismatch is reported even when the global signature would fail as
    // well.
    if (!signed_ok) return fail("the signature does not match the downloaded file");
    // The message of the global signature is the 64 signature bytes followed directly by the
    // trusted comment's bytes, with no separator between them.
    std::vector<unsigned char> covered(file.signature.begin(), file.signature.end());
    covered.insert(covered.end(), file.trusted_comment.begin(), file.trusted_comment.end());
    if (crypto_sign_verify_detached(file.global_signature.data(), covered.data(), covered.size(),
                                    key.key.data()) != 0) {
        return fail("the trusted comment's signature does not verify");
    }
    return VerifiedSignature{file.trusted_comment};
}

// Whether the detached Ed25519 signature matches `message`, which is the data itself for the
// legacy form and its 64-byte hash for the prehashed one.
bool verifies(const SignatureFile& file, const unsigned char* message, std::size_t size,
              const PublicKey& key) {
    return crypto_sign_verify_detached(file.signature.data(), message, size, key.key.data()) == 0;
}

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

Result<VerifiedSignature> verify_signature(std::string_view data, std::string_view base64_signature,
                                           const PublicKey& key) {
    auto file = read_signature_file(base64_signature, key);
    if (!file) return fail(file.error());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The legacy form checks the bytes as given. The prehashed form first takes their unkeyed
    // 64-byte BLAKE2b hash (crypto_generichash_BYTES_MAX), which is what the signer signed.
    if (!file.value().prehashed)
        return finish(file.value(), verifies(file.value(), bytes, data.size(), key), key);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    return finish(file.value(), verifies(file.value(), hash, sizeof hash, key), key);
}

Result<VerifiedSignature, VerifyError> verify_file_signature(const std::string& path,
                                                             std::string_view base64_signature,
                                                             const PublicKey& key) {
    // not_genuine covers everything about the signature or the signed bytes, and unreadable covers
    // only failed system calls on the file, so the caller can treat the two apart.
    const auto not_genuine = [](std::string text) {
        return VerifyError{VerifyFailure::not_genuine, std::move(text)};
    };
    const auto unreadable = [](int error) {
        return VerifyError{VerifyFailure::unreadable,
                           "could not read the installer: " + system_error(error)};
    };
    // The signature is parsed before the file is opened, so a malformed signature or a foreign key
    // id fails without touching the path.
    auto file = read_signature_file(base64_signature, key);
    if (!file) return not_genuine(file.error());
    // With O_NOFOLLOW, open fails when the last component of the path is a symbolic link, and that
    // failure is reported as unreadable.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return unreadable(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        int error = errno;
        close(fd);
        return unreadable(error);
    }
    // Only the legacy branches use the size from fstat; the prehashed branch reads until end of
    // file.
    const auto size = static_cast<std::size_t>(info.st_size);
    bool signed_ok = false;
    if (file.value().prehashed) {
        // The hash of the file, a block at a time: the file may be large.
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<unsigned char> block(64 * 1024);
        for (;;) {
            ssize_t n = read(fd, block.data(), block.size());
            // A read cut short by a signal is retried; any other error closes the descriptor and
            // reports its errno.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int error = errno;
                close(fd);
                return unreadable(error);
            }
            if (n == 0) break;
            crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(n));
        }
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        signed_ok = verifies(file.value(), hash, sizeof hash, key);
    } else if (size == 0) {
        signed_ok = verifies(file.value(), nullptr, 0, key);
    } else {
        // The legacy form signs the file itself, which the check needs
        // whole: mapped, so that its pages are the file's, not the heap's.
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            int error = errno;
            close(fd);
            return unreadable(error);
        }
        signed_ok = verifies(file.value(), static_cast<const unsigned char*>(mapped), size, key);
        // Unmapped right after the check, since the verdict is already in signed_ok.
        munmap(mapped, size);
    }
    close(fd);
    // finish gets the same outcome whichever branch produced it, and every one of its failures, a
    // data mismatch included, becomes not_genuine.
    auto verified = finish(file.value(), signed_ok, key);
    if (!verified) return not_genuine(verified.error());
    return std::move(verified).value();
}

// Splits on spaces and tabs only and takes the text after "version:" from the one token that
// starts with it; e.g. "timestamp:1 version:1.3.0" gives "1.3.0". A bare "version:" token yields
// an empty string, and the value is not checked to be a version here.
Result<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view prefix = "version:";
    std::optional<std::string_view> found;
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        std::size_t begin = trusted_comment.find_first_not_of(" \t", at);
        if (begin == std::string_view::npos) break;
        std::size_t end = trusted_comment.find_first_of(" \t", begin);
        if (end == std::string_view::npos) end = trusted_comment.size();
        std::string_view token = trusted_comment.substr(begin, end - begin);
        if (starts_with(token, prefix)) {
            if (found) return fail("its signature names more than one version");
            found = token.substr(prefix.size());
        }
        at = end;
    }
    if (!found) return fail("its signature names no version");
    return std::string(*found);
}

}  // namespace tarvo::updater
