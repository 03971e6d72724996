// Minisign verification against signatures that the minisign program makes
// with keys generated for the test: both signature forms verify, over bytes
// and over a file, every change to the file, the key, the signature or the
// trusted comment is refused, and the trusted comment names one version.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "minisign_tool.hpp"
#include "shell/updater/minisign.hpp"

namespace {

using tarvo::testing::base64;
using tarvo::testing::MinisignKey;
using tarvo::testing::TempDir;
using tarvo::testing::write_file;
using tarvo::updater::parse_public_key;
using tarvo::updater::PublicKey;
using tarvo::updater::signed_version;
using tarvo::updater::verify_file_signature;
using tarvo::updater::verify_signature;
using tarvo::updater::VerifyFailure;

// Decodes the base64 of a file's text (test side, plain libsodium).
std::string unbase64(const std::string& text) {
    // The output is as long as the text, which is always enough since base64 decodes to about
    // three quarters of its length; resize trims it to the bytes written. No characters are
    // ignored, so the input must be a single line without its newline.
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                      text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(size);
    return out;
}

// Replaces line `index` (from 0) of a signature file's text.
std::string with_line(const std::string& text, int index, const std::string& line) {
    // Every output line ends in '\n', and a trailing newline in the input adds no empty line. For
    // example, "a\nb\n" with index 1 and "X" gives "a\nX\n". An empty replacement keeps an empty
    // line in place, and an index past the end leaves the lines unchanged.
    std::string out;
    int i = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string current = text.substr(start, nl - start);
        out += (i == index ? line : current) + "\n";
        ++i;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

std::string line_of(const std::string& text, int index) {
    std::size_t start = 0;
    // Skips `index` newlines, so line_of("a\nb\nc", 1) is "b", without its '\n'.
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class Minisign : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        // The file is signed from disk with these bytes, so verifying against `data` in memory
        // covers the same content.
        write_file(dir / "installer", data);
        write_file(dir / "other", "another file");
    }
    // Assumes the key's own public text always parses.
    PublicKey key_of(const MinisignKey& k) { return parse_public_key(k.pubkey()).value(); }

    TempDir dir;
    // 25 bytes of script plus 4096 'x', 4121 bytes in all, so the middle byte changed below is an
    // 'x'.
    std::string data = std::string("#!/bin/sh\necho installed\n") + std::string(4096, 'x');
    // Members are built in declaration order, so `dir` exists before the key that is made in it.
    MinisignKey key{dir, "release"};
};

TEST_F(Minisign, BothSignatureFormsVerifyAndGiveTheTrustedComment) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        std::string text = key.sign_text(dir / "installer", "timestamp:7 file:installer", legacy);
        EXPECT_EQ(unbase64(line_of(text, 1)).substr(0, 2), legacy ? "Ed" : "ED");
        // The signature is passed as base64 of the whole signature file's text, not as the text
        // itself.
        auto verified = verify_signature(data, base64(text), key_of(key));
        ASSERT_TRUE(verified) << verified.error();
        EXPECT_EQ(verified.value().trusted_comment, "timestamp:7 file:installer");
        auto of_file = verify_file_signature(dir / "installer", base64(text), key_of(key));
        ASSERT_TRUE(of_file) << of_file.error();
        EXPECT_EQ(of_file.value().trusted_comment, "timestamp:7 file:installer");
    }
}

TEST_F(Minisign, RefusesEveryChange) {
    MinisignKey stranger(dir, "stranger");
    const std::string comment = MinisignKey::release_comment("1.4.0");
    std::string prehashed = key.sign_text(dir / "installer", comment);
    std::string legacy = key.sign_text(dir / "installer", comment, true);
    std::string of_other = key.sign_text(dir / "other", comment);
    std::string changed = data;
    // Index 4121 / 2 = 2060 lies in the 'x' run, and flipping its low bit turns it into 'y'.
    changed[changed.size() / 2] ^= 0x01;

    // The right key id over another public key: the id alone proves nothing.
    std::string key_file = key.public_file_text();
    std::string raw_key = unbase64(line_of(key_file, 1));
    // The decoded key line has 2 algorithm bytes, an 8-byte key id and 32 key bytes. Offset 20
    // falls inside the key bytes, so the key id still matches while the key differs.
    raw_key[20] ^= 0x01;
    PublicKey forged = parse_public_key(base64(with_line(key_file, 1, base64(raw_key)))).value();

    const struct {
        const char* what;
        std::string data;
        std::string signature_text;
        std::optional<PublicKey> key;
        std::string error;
    } cases[] = {
        {"a changed byte, prehashed", changed, prehashed, std::nullopt,
         "the signature does not match the downloaded file"},
        {"a changed byte, legacy", changed, legacy, std::nullopt,
         "the signature does not match the downloaded file"},
        {"a truncated file", data.substr(0, data.size() - 1), prehashed, std::nullopt,
         "the signature does not match the downloaded file"},
        {"the signature of another file", data, of_other, std::nullopt,
         "the signature does not match the downloaded file"},
        {"the same key id over another key", data, prehashed, forged,
         "the signature does not match the downloaded file"},
        {"a changed trusted comment", data,
         with_line(prehashed, 2, "trusted comment: timestamp:1 file:evil"), std::nullopt,
         "the trusted comment's signature does not verify"},
        {"a trusted comment of another signature", data,
         with_line(with_line(prehashed, 2, line_of(of_other, 2)), 3, line_of(of_other, 3)),
         std::nullopt, "the trusted comment's signature does not verify"},
        {"a global signature of another signature", data,
         with_line(prehashed, 3, line_of(of_other, 3)), std::nullopt,
         "the trusted comment's signature does not verify"},
        {"a missing global signature", data, with_line(prehashed, 3, ""), std::nullopt,
         "the signature is not a minisign signature file"},
        {"no trusted comment line", data, with_line(prehashed, 2, "comment: x"), std::nullopt,
         "the signature is not a minisign signature file"},
        {"an unknown algorithm", data,
         with_line(prehashed, 1, base64("Ex" + unbase64(line_of(prehashed, 1)).substr(2))),
         std::nullopt, "the signature uses an unknown algorithm"},
        {"a short signature line", data,
         with_line(prehashed, 1, base64(unbase64(line_of(prehashed, 1)).substr(0, 40))),
         std::nullopt, "the signature line is malformed"},
    };
    for (const auto& c : cases) {
        auto result =
            verify_signature(c.data, base64(c.signature_text), c.key.value_or(key_of(key)));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        // The same from a file, as the updater checks a download.
        write_file(dir / "case", c.data);
        auto of_file = verify_file_signature(dir / "case", base64(c.signature_text),
                                             c.key.value_or(key_of(key)));
        ASSERT_FALSE(of_file) << c.what;
        EXPECT_EQ(of_file.error(), c.error) << c.what;
        EXPECT_EQ(of_file.failure().kind, VerifyFailure::not_genuine) << c.what;
    }

    auto other_key = verify_signature(data, base64(prehashed), key_of(stranger));
    ASSERT_FALSE(other_key);
    // Only the prefix is compared, because the test keys, and so their ids in the message, are
    // made anew in each run.
    EXPECT_EQ(other_key.error().rfind("the signature was made with another key (key id ", 0), 0u)
        << other_key.error();

    // The raw signature text, not its base64, is refused before any parsing of the signature.
    auto not_base64 = verify_signature(data, prehashed, key_of(key));  // the raw text
    ASSERT_FALSE(not_base64);
    EXPECT_EQ(not_base64.error(), "the signature is not base64 text");
}

// A download that cannot be read says nothing of its signature: the updater
// tells it apart from one that is not genuine, which it holds.
TEST_F(Minisign, AFileThatCannotBeReadIsNotCalledNotGenuine) {
    const std::string signature = base64(key.sign_text(dir / "installer", "timestamp:7"));
    // A missing path and a directory must both fail as unreadable, not as a bad signature.
    std::filesystem::create_directory(dir / "folder");
    for (const std::string name : {"missing", "folder"}) {
        SCOPED_TRACE(name);
        auto result = verify_file_signature(dir / name, signature, key_of(key));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure().kind, VerifyFailure::unreadable);
        EXPECT_EQ(result.error().rfind("could not read the installer: ", 0), 0u) << result.error();
    }
}

TEST_F(Minisign, ReadsOnlyTheBase64OfAPublicKeyFile) {
    std::string key_file = key.public_file_text();
    std::string raw_key = unbase64(line_of(key_file, 1));
    // Only base64 of the whole two-line key file is accepted. The raw text, the key line alone, an
    // extra line, a key shorter than its 42 decoded bytes, the prehashed "ED" tag and empty input
    // are each refused with their own message.
    const struct {
        const char* what;
        std::string pubkey;
        const char* error;
    } cases[] = {
        {"the file's text itself", key_file, "the public key is not base64 text"},
        {"the key line alone", base64(line_of(key_file, 1)),
         "the public key is not a minisign public-key file"},
        {"a third line", base64(key_file + "more\n"),
         "the public key is not a minisign public-key file"},
        {"a short key", base64(with_line(key_file, 1, base64(raw_key.substr(0, 41)))),
         "the public key line is malformed"},
        {"another algorithm", base64(with_line(key_file, 1, base64("ED" + raw_key.substr(2)))),
         "the public key is not an Ed25519 minisign key"},
        {"nothing", "", "the public key is not a minisign public-key file"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_public_key(c.pubkey);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error(), c.error) << c.what;
    }
    auto parsed = parse_public_key(key.pubkey());
    ASSERT_TRUE(parsed) << parsed.error();
    // minisign names the key id in the file's comment line.
    EXPECT_NE(key_file.find(tarvo::updater::key_id_text(parsed.value().key_id)), std::string::npos)
        << key_file;
}

// The release's trusted comment names the installer's version as its one
// "version:" token, among the others minisign and the release write.
TEST(MinisignSignedVersion, ExactlyOneVersionToken) {
    // Tokens split on any run of spaces or tabs. Only a whole token beginning "version:" counts,
    // so "myversion:1.3.0" and "file:version-1.3.0" do not. Two version tokens are refused even
    // when they name the same version.
    const struct {
        const char* comment;
        std::optional<std::string> version;  // none: refused with `error`
        const char* error;
    } cases[] = {
        {"timestamp:1765000000 file:tarvo-installer-1.3.0.run version:1.3.0", "1.3.0", ""},
        {"version:2.0.0-beta.1", "2.0.0-beta.1", ""},
        {"timestamp:1\tversion:1.3.0  file:x", "1.3.0", ""},
        {"timestamp:1765000000 file:tarvo-installer-1.3.0.run", std::nullopt,
         "its signature names no version"},
        {"", std::nullopt, "its signature names no version"},
        {"timestamp:1 myversion:1.3.0 file:version-1.3.0", std::nullopt,
         "its signature names no version"},
        {"version:1.3.0 version:1.3.0", std::nullopt, "its signature names more than one version"},
        {"version:0.9.0 file:x version:9.9.9", std::nullopt,
         "its signature names more than one version"},
    };
    for (const auto& c : cases) {
        auto version = signed_version(c.comment);
        if (c.version) {
            ASSERT_TRUE(version) << c.comment << ": " << version.error();
            EXPECT_EQ(version.value(), *c.version) << c.comment;
        } else {
            ASSERT_FALSE(version) << c.comment;
            EXPECT_EQ(version.error(), c.error) << c.comment;
        }
    }
}

}  // namespace
