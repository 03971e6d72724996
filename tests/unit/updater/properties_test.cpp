// Properties of the updater's readers of outside input, over generated
// input: a minisign public-key file and the records the installer and the
// updater leave read back what was written, and any other content reads as
// nothing rather than as something else. Cases and seed come from
// RC_PARAMS (CTest sets a fixed seed); a failure prints the seed and the
// smallest input found.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/updater/minisign.hpp"
#include "shell/updater/records.hpp"

namespace tarvo::updater {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// A folder of its own for one case, removed with it.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tarvo-props-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(std::string_view name, const std::string& content) const {
        std::ofstream(path / name, std::ios::binary) << content;
    }
};

// A version of the form the releases take: three numbers and sometimes a
// pre-release of letters.
rc::Gen<std::string> version_text() {
    const auto number =
        rc::gen::map(rc::gen::inRange(0, 100000), [](int n) { return std::to_string(n); });
    const auto pre = rc::gen::nonEmpty(
        rc::gen::container<std::string>(rc::gen::inRange('a', static_cast<char>('z' + 1))));
    return rc::gen::apply(
        [](const std::string& a, const std::string& b, const std::string& c, const std::string& p,
           bool with) { return a + "." + b + "." + c + (with ? "-" + p : ""); },
        number, number, number, pre, rc::gen::arbitrary<bool>());
}

RC_GTEST_PROP(UpdaterProperties, APublicKeyFileReadsBackItsKey, ()) {
    const auto id = *rc::gen::arbitrary<std::array<unsigned char, 8>>();
    const auto key = *rc::gen::arbitrary<std::array<unsigned char, 32>>();
    const std::string comment = *rc::gen::container<std::string>(rc::gen::suchThat(
        rc::gen::arbitrary<char>(), [](char c) { return c != '\n' && c != '\0'; }));
    const std::string raw =
        "Ed" + std::string(id.begin(), id.end()) + std::string(key.begin(), key.end());
    const std::string ending = *rc::gen::element<std::string>("\n", "\r\n", "");
    const std::string file = "untrusted comment: " + comment + "\n" + base64(raw) + ending;
    const auto parsed = parse_public_key(base64(file));
    RC_ASSERT(parsed.ok());
    RC_ASSERT(parsed.value().key_id == id);
    RC_ASSERT(parsed.value().key == key);
    // Another algorithm's key, or a key line a byte short, is refused.
    RC_ASSERT_FALSE(parse_public_key(base64("untrusted comment: " + comment + "\n" +
                                            base64("ED" + raw.substr(2)) + ending))
                        .ok());
    RC_ASSERT_FALSE(parse_public_key(base64("untrusted comment: " + comment + "\n" +
                                            base64(raw.substr(1)) + ending))
                        .ok());
}

RC_GTEST_PROP(UpdaterProperties, AnyTextIsAKeyOrRefusedWithoutCrashing, (const std::string& text)) {
    const auto parsed = parse_public_key(*rc::gen::element(text, base64(text)));
    RC_ASSERT(parsed.ok() || !parsed.error().empty());
}

RC_GTEST_PROP(UpdaterProperties, AHeldVersionReadsBack, ()) {
    const Folder folder;
    const std::string version = *version_text();
    RC_ASSERT(write_held_version(folder.path, version).ok());
    RC_ASSERT(read_held_version(folder.path) == std::optional<std::string>(version));
    // Held again, the newer record replaces it whole.
    const std::string next = *version_text();
    RC_ASSERT(write_held_version(folder.path, next).ok());
    RC_ASSERT(read_held_version(folder.path) == std::optional<std::string>(next));
}

RC_GTEST_PROP(UpdaterProperties, AFailedInstallRecordReadsBackOnceAndIsGone, ()) {
    const Folder folder;
    const std::string version = *version_text();
    // A reason in Spanish, with a path of any printable text in it; the
    // shell may leave blanks around it, which the reader drops.
    const std::string reason =
        *rc::gen::element<std::string>("No se pudo escribir ", "Sin espacio en ") +
        *rc::gen::container<std::string>(rc::gen::inRange('!', '~'));
    const std::string blanks = *rc::gen::element<std::string>("", " ", "\t", "\r");
    folder.write(failed_install_file_name, version + blanks + "\n" + reason + blanks + "\n");
    const auto failed = take_failed_install(folder.path);
    RC_ASSERT(failed.has_value());
    RC_ASSERT(failed->version == version);
    RC_ASSERT(failed->reason == reason.substr(0, reason.find_last_not_of(' ') + 1));
    RC_ASSERT_FALSE(fs::exists(folder.path / failed_install_file_name));
    RC_ASSERT_FALSE(take_failed_install(folder.path).has_value());
}

RC_GTEST_PROP(UpdaterProperties, AnyRecordGivesItsFirstLineAsAVersionOrNothing,
              (const std::string& content)) {
    const Folder folder;
    folder.write(installed_version_file_name, content);
    const auto version = take_installed_version(folder.path);
    if (version)
        RC_ASSERT(content.rfind(*version, 0) == 0 && version->find('\n') == std::string::npos);
    RC_ASSERT_FALSE(fs::exists(folder.path / installed_version_file_name));
}

}  // namespace
}  // namespace tarvo::updater
