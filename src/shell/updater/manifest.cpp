/*
 * Turns the text of an update manifest into a Manifest and refuses it at the first field of the
 * wrong shape. "version" is required and must parse as a Semantic Versioning version. "notes" and
 * "pub_date" are optional texts. "platforms", when present and not null, maps each target to a url
 * and signature text.
 */
#include "shell/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace tarvo::updater {

namespace {

// An optional text field: absent or null gives the empty text.
Result<std::string> optional_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // Absent and null are treated alike. A number or other non-text value is an error, not an
    // empty text.
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) {
        return fail(std::string("the update manifest's \"") + key + "\" is not a text");
    }
    return it->get<std::string>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view json_text) {
    // Parses without exceptions; invalid JSON comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded()) return fail("the update manifest is not valid JSON");
    if (!doc.is_object()) return fail("the update manifest is not a JSON object");

    Manifest manifest;
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) {
        return fail("the update manifest has no version text");
    }
    manifest.version_text = version->get<std::string>();
    // The original text is kept alongside the parsed version, so messages can quote it as written.
    auto parsed = shell::SemVer::parse(manifest.version_text);
    if (!parsed) {
        return fail("the update manifest's version \"" + manifest.version_text +
                    "\" is not a Semantic Versioning version");
    }
    manifest.version = std::move(parsed).value();

    auto notes = optional_text(doc, "notes");
    if (!notes) return fail(notes.error());
    manifest.notes = std::move(notes).value();
    auto date = optional_text(doc, "pub_date");
    if (!date) return fail(date.error());
    manifest.pub_date = std::move(date).value();

    auto platforms = doc.find("platforms");
    // A manifest with no platforms, or with null, is valid and gives an empty map.
    if (platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return fail("the update manifest's \"platforms\" is not an object");
        }
        for (const auto& [target, entry] : platforms->items()) {
            // Lookups happen only on objects; for a non-object entry both iterators are set to
            // end(), so the check below refuses it.
            auto url = entry.is_object() ? entry.find("url") : entry.end();
            auto signature = entry.is_object() ? entry.find("signature") : entry.end();
            if (!entry.is_object() || url == entry.end() || !url->is_string() ||
                signature == entry.end() || !signature->is_string()) {
                return fail("the update manifest's entry for " + target +
                            " needs a url and a signature text");
            }
            // For example {"url": "u", "signature": "s"} under "x" stores the pair under "x"; one
            // bad entry fails the whole manifest.
            manifest.platforms[target] =
                PlatformDownload{url->get<std::string>(), signature->get<std::string>()};
        }
    }
    return manifest;
}

}  // namespace tarvo::updater
