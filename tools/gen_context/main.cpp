// Build-time generator of the application context: reads the manifest
// folder and the web files, checks them, and writes C++ sources holding
// the asset table (Brotli streams under a perfect hash, script hashes) and
// the resolved manifest (configuration, grants, page scripts, window icon).
//
//   gen_context --manifest DIR --endpoint URL --pubkey B64 --package-name NAME [--version X.Y.Z]
//               --script NAME=FILE ... --out-assets FILE --out-manifest FILE
//   gen_context --ui DIR --out-assets FILE --assets-function QUALIFIED_NAME
//
// It never touches the network; every input is a file of the source tree.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config/app_config.hpp"
#include "shell/config/context.hpp"
#include "shell/config/icon.hpp"
#include "shell/config/perfect_hash.hpp"
#include "shell/config/permissions.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::cerr << "gen_context: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) die("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

json read_json(const fs::path& p) {
    try {
        return json::parse(read_file(p));
    } catch (const json::exception& e) {
        die(p.string() + ": " + e.what());
    }
}

// Writes only when the text changed, so an unchanged manifest rebuilds nothing.
void write_if_changed(const fs::path& p, const std::string& text) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        if (read_file(p) == text) return;
    }
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + p.string());
}

// A C++ string literal of arbitrary bytes (octal escapes stop after three
// digits, so no escape can swallow the next character).
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (line >= 96) {
            out += "\"\n    \"";
            line = 0;
        }
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
            line += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++line;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
            line += 4;
        }
    }
    return out + "\"";
}

std::string brotli(std::string_view plain, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        die("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct InlineHash {
    bool style;
    std::string text;
};

// Hash sources of the inline <script> (without src) and <style> elements of
// a page, so a page that holds one keeps working under the policy.
std::vector<InlineHash> inline_hashes(std::string_view html) {
    std::vector<InlineHash> out;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while (pos < low.size()) {
        std::size_t lt = low.find('<', pos);
        if (lt == std::string::npos) break;
        if (low.compare(lt, 4, "<!--") == 0) {
            std::size_t end = low.find("-->", lt + 4);
            pos = end == std::string::npos ? low.size() : end + 3;
            continue;
        }
        bool script = low.compare(lt, 7, "<script") == 0;
        bool style = low.compare(lt, 6, "<style") == 0;
        std::size_t name_end = lt + (script ? 7 : 6);
        if ((!script && !style) || name_end >= low.size() ||
            !(std::isspace(static_cast<unsigned char>(low[name_end])) || low[name_end] == '>')) {
            pos = lt + 1;
            continue;
        }
        std::size_t tag_end = low.find('>', name_end);
        if (tag_end == std::string::npos) break;
        std::string_view attrs = std::string_view(low).substr(name_end, tag_end - name_end);
        const std::string closing = script ? "</script" : "</style";
        std::size_t close = low.find(closing, tag_end + 1);
        if (close == std::string::npos) break;
        bool has_src = false;
        for (std::size_t a = attrs.find("src"); a != std::string_view::npos;
             a = attrs.find("src", a + 1)) {
            bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
            std::size_t e = a + 3;
            while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
            if (starts && (e == attrs.size() || attrs[e] == '=' || attrs[e] == '/' ||
                           std::isspace(static_cast<unsigned char>(attrs[e])))) {
                has_src = true;
            }
        }
        if (!(script && has_src)) {
            out.push_back({style, sha256_source(html.substr(tag_end + 1, close - tag_end - 1))});
        }
        pos = close + closing.size();
    }
    return out;
}

struct WebFile {
    std::string key;
    std::string plain;
};

std::vector<WebFile> read_web_files(const fs::path& ui) {
    if (!fs::is_directory(ui)) die("web files folder " + ui.string() + " does not exist");
    std::vector<WebFile> files;
    for (auto it = fs::recursive_directory_iterator(ui); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        // Hidden entries are editor and tool leftovers, never web files.
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::string key;
        for (const auto& part : fs::relative(it->path(), ui)) key += "/" + part.string();
        files.push_back({key, read_file(it->path())});
    }
    std::sort(files.begin(), files.end(),
              [](const WebFile& a, const WebFile& b) { return a.key < b.key; });
    if (files.empty()) die("web files folder " + ui.string() + " is empty");
    return files;
}

std::string hash_kind(bool style) {
    return style ? "tarvo::shell::HashKind::style" : "tarvo::shell::HashKind::script";
}

std::string displacement_array(const std::string& name, const std::vector<std::uint32_t>& d) {
    std::string s = "constexpr std::uint32_t " + name + "[] = {";
    for (std::size_t i = 0; i < d.size(); ++i) s += (i ? ", " : "") + std::to_string(d[i]);
    return s + "};\n";
}

// The asset table source: one constant per file, the perfect-hash layouts,
// and the accessor `function` (a qualified name).
std::string generate_assets(const std::vector<WebFile>& files, const std::string& function) {
    std::vector<std::string> keys;
    for (const auto& f : files) keys.push_back(f.key);
    auto layout = tarvo::shell::build_perfect_hash(keys);
    if (!layout) die(layout.error());

    std::ostringstream out;
    out << "// Generated by gen_context from the web files; do not edit.\n"
        << "#include <cstdint>\n#include <span>\n\n#include \"shell/config/assets.hpp\"\n\n"
        << "namespace {\n\n";

    std::vector<std::string> scripts;
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool text = ends_with(files[i].key, ".html") || ends_with(files[i].key, ".js") ||
                          ends_with(files[i].key, ".css") || ends_with(files[i].key, ".json") ||
                          ends_with(files[i].key, ".svg");
        const std::string packed = brotli(files[i].plain, text);
        out << "// " << files[i].key << ": " << files[i].plain.size() << " bytes, " << packed.size()
            << " compressed\n"
            << "constexpr unsigned char file_" << i << "[] =\n    " << literal(packed) << ";\n";
        if (ends_with(files[i].key, ".js")) scripts.push_back(sha256_source(files[i].plain));
        if (ends_with(files[i].key, ".html")) pages.push_back(i);
    }
    std::sort(scripts.begin(), scripts.end());
    if (std::adjacent_find(scripts.begin(), scripts.end()) != scripts.end()) {
        // Two identical scripts give one source twice; harmless, but keep
        // the list a set as the policy reads it.
        scripts.erase(std::unique(scripts.begin(), scripts.end()), scripts.end());
    }

    out << "\n" << displacement_array("file_displacements", layout.value().displacements);
    std::vector<std::size_t> by_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) by_slot[layout.value().slot_of_key[i]] = i;
    out << "constexpr tarvo::shell::AssetEntry file_entries[] = {\n";
    for (std::size_t i : by_slot) {
        out << "    {" << literal(files[i].key) << ", {file_" << i << ", sizeof file_" << i
            << " - 1}},\n";
    }
    out << "};\n\nconstexpr tarvo::shell::SourceHash script_hashes[] = {\n";
    for (const auto& h : scripts)
        out << "    {" << hash_kind(false) << ", " << literal(h) << "},\n";
    if (scripts.empty()) out << "    {" << hash_kind(false) << ", \"\"},\n";
    out << "};\nconstexpr std::size_t script_hash_count = " << scripts.size() << ";\n\n";

    std::string page_map = "{}";
    if (!pages.empty()) {
        std::vector<std::string> page_keys;
        for (std::size_t i : pages) {
            page_keys.push_back(files[i].key);
            auto hashes = inline_hashes(files[i].plain);
            out << "constexpr tarvo::shell::SourceHash page_" << i << "[] = {\n";
            for (const auto& h : hashes) {
                out << "    {" << hash_kind(h.style) << ", " << literal(h.text) << "},\n";
            }
            if (hashes.empty()) out << "    {" << hash_kind(false) << ", \"\"},\n";
            out << "};\nconstexpr std::size_t page_" << i << "_count = " << hashes.size() << ";\n";
        }
        auto page_layout = tarvo::shell::build_perfect_hash(page_keys);
        if (!page_layout) die(page_layout.error());
        out << displacement_array("page_displacements", page_layout.value().displacements);
        std::vector<std::size_t> page_by_slot(pages.size());
        for (std::size_t k = 0; k < pages.size(); ++k) {
            page_by_slot[page_layout.value().slot_of_key[k]] = pages[k];
        }
        out << "constexpr tarvo::shell::PageHashEntry page_entries[] = {\n";
        for (std::size_t i : page_by_slot) {
            out << "    {" << literal(files[i].key) << ", {page_" << i << ", page_" << i
                << "_count}},\n";
        }
        out << "};\n";
        page_map =
            "{" + std::to_string(page_layout.value().seed) + "u, page_displacements, page_entries}";
    }

    const std::size_t colons = function.rfind("::");
    const std::string ns = colons == std::string::npos ? "" : function.substr(0, colons);
    const std::string name = colons == std::string::npos ? function : function.substr(colons + 2);
    out << "\n}  // namespace\n\n";
    if (!ns.empty()) out << "namespace " << ns << " {\n\n";
    out << "const tarvo::shell::AssetTable& " << name << "() {\n"
        << "    static const tarvo::shell::AssetTable table(tarvo::shell::AssetTableData{\n"
        << "        {" << layout.value().seed << "u, file_displacements, file_entries},\n"
        << "        std::span<const tarvo::shell::SourceHash>(script_hashes, script_hash_count),\n"
        << "        " << page_map << "});\n"
        << "    return table;\n}\n";
    if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";
    return out.str();
}

// --- permissions ---------------------------------------------------------

struct Catalogue {
    json entries;

    // "core:window" -> "window"; "updater" -> "updater".
    static std::string group_of(const std::string& entry) {
        return entry.rfind("core:", 0) == 0 ? entry.substr(5) : entry;
    }

    void validate() const {
        if (!entries.is_object()) die("catalogue: expected an object");
        for (const auto& [key, e] : entries.items()) {
            std::set<std::string> ops;
            for (const auto& op : e.value("operations", json::array())) {
                if (!op.is_string() || !ops.insert(op.get<std::string>()).second) {
                    die("catalogue " + key + ": bad or repeated operation");
                }
            }
            for (const auto& op : e.value("default", json::array())) {
                if (!op.is_string() || !ops.count(op.get<std::string>())) {
                    die("catalogue " + key + ": default names an unknown operation");
                }
            }
            for (const auto& inc : e.value("includes", json::array())) {
                if (!inc.is_string() || !entries.contains(inc.get<std::string>())) {
                    die("catalogue " + key + ": includes an unknown entry");
                }
            }
        }
    }

    // The command keys a default set allows (following includes).
    void expand_default(const std::string& entry, std::vector<std::string>& keys,
                        int depth = 0) const {
        if (depth > 8) die("catalogue: includes form a cycle at " + entry);
        const json& e = entries.at(entry);
        for (const auto& op : e.value("default", json::array())) {
            keys.push_back("plugin:" + group_of(entry) + "|" + op.get<std::string>());
        }
        for (const auto& inc : e.value("includes", json::array())) {
            expand_default(inc.get<std::string>(), keys, depth + 1);
        }
    }

    // "core:window:allow-show" -> (allow, {"plugin:window|show"}).
    std::pair<bool, std::vector<std::string>> resolve(const std::string& ref) const {
        const std::size_t colon = ref.rfind(':');
        if (colon == std::string::npos) die("permission \"" + ref + "\" names no catalogue entry");
        const std::string entry = ref.substr(0, colon);
        const std::string id = ref.substr(colon + 1);
        if (!entries.contains(entry)) die("permission \"" + ref + "\": unknown entry " + entry);
        std::vector<std::string> keys;
        if (id == "default") {
            expand_default(entry, keys);
            return {true, keys};
        }
        const bool allow = id.rfind("allow-", 0) == 0;
        if (!allow && id.rfind("deny-", 0) != 0) die("permission \"" + ref + "\" is unknown");
        const std::string wanted = id.substr(allow ? 6 : 5);
        for (const auto& op : entries.at(entry).value("operations", json::array())) {
            std::string dashed = op.get<std::string>();
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            if (dashed == wanted) {
                return {allow, {"plugin:" + group_of(entry) + "|" + op.get<std::string>()}};
            }
        }
        die("permission \"" + ref + "\" names no operation of " + entry);
    }
};

json resolve_permissions(const fs::path& manifest, const json& windows) {
    Catalogue catalogue{read_json(manifest / "permissions" / "catalogue.json")};
    catalogue.validate();

    std::vector<fs::path> capability_files;
    if (fs::is_directory(manifest / "capabilities")) {
        for (const auto& e : fs::directory_iterator(manifest / "capabilities")) {
            if (e.is_regular_file() && e.path().extension() == ".json") {
                capability_files.push_back(e.path());
            }
        }
    }
    std::sort(capability_files.begin(), capability_files.end());
    if (capability_files.empty())
        die("no capability files in " + (manifest / "capabilities").string());

    std::vector<std::string> labels;
    for (const auto& w : windows) labels.push_back(w.at("label").get<std::string>());

    json grants = json::object(), refusals = json::object(), scopes = json::object();
    std::uint64_t next_scope = 1;
    for (const fs::path& file : capability_files) {
        const json cap = read_json(file);
        const std::string where = file.filename().string();
        for (const auto& [k, v] : cap.items()) {
            static const std::set<std::string> kKnown = {"name",     "description", "windows",
                                                         "webviews", "origin",      "grants"};
            if (!kKnown.count(k)) die(where + ": unknown setting \"" + k + "\"");
        }
        json base;
        base["windows"] = cap.value("windows", json::array());
        base["webviews"] = cap.value("webviews", json::array());
        for (const char* list : {"windows", "webviews"}) {
            for (const auto& p : base[list]) {
                if (!p.is_string()) die(where + ": patterns must be texts");
                auto pattern = tarvo::shell::GlobPattern::compile(p.get<std::string>());
                if (!pattern) die(where + ": " + pattern.error());
                if (std::string(list) == "windows" &&
                    std::none_of(labels.begin(), labels.end(), [&](const std::string& l) {
                        return pattern.value().matches(l);
                    })) {
                    die(where + ": window pattern \"" + p.get<std::string>() +
                        "\" matches no window of the manifest");
                }
            }
        }
        const json origin = cap.value("origin", json("local"));
        if (origin == "local") {
            base["local"] = true;
        } else if (origin.is_object() && origin.contains("remote") &&
                   origin["remote"].is_string()) {
            auto pattern = tarvo::shell::GlobPattern::compile(origin["remote"].get<std::string>());
            if (!pattern) die(where + ": " + pattern.error());
            base["local"] = false;
            base["remote"] = origin["remote"];
        } else {
            die(where + ": origin must be \"local\" or {\"remote\": PATTERN}");
        }

        for (const auto& g : cap.value("grants", json::array())) {
            std::string ref;
            json grant = base;
            if (g.is_string()) {
                ref = g.get<std::string>();
            } else if (g.is_object() && g.contains("permission") && g["permission"].is_string()) {
                ref = g["permission"].get<std::string>();
                if (g.contains("scope")) {
                    const json& s = g["scope"];
                    if (!s.is_object() || !s.value("allow", json::array()).is_array() ||
                        !s.value("deny", json::array()).is_array()) {
                        die(where + ": scope of " + ref + " must hold allow and deny lists");
                    }
                    scopes[std::to_string(next_scope)] = {
                        {"allow", s.value("allow", json::array())},
                        {"deny", s.value("deny", json::array())}};
                    grant["scope"] = next_scope++;
                }
            } else {
                die(where + ": a grant is a permission name or {\"permission\", \"scope\"}");
            }
            auto [allow, keys] = catalogue.resolve(ref);
            json& target = allow ? grants : refusals;
            for (const std::string& key : keys) {
                json& list = target[key];
                if (!list.is_array()) list = json::array();
                if (std::find(list.begin(), list.end(), grant) == list.end()) list.push_back(grant);
            }
        }
    }

    json catalogue_out = json::object();
    for (const auto& [key, e] : catalogue.entries.items()) {
        std::vector<std::string> defaults;
        catalogue.expand_default(key, defaults);
        std::vector<std::string> ops;
        for (const auto& op : e.value("operations", json::array())) {
            ops.push_back("plugin:" + Catalogue::group_of(key) + "|" + op.get<std::string>());
        }
        catalogue_out[key] = {{"operations", ops}, {"default", defaults}};
    }
    return {{"catalogue", catalogue_out},    {"grants", grants},
            {"refusals", refusals},          {"scopes", scopes},
            {"groupScopes", json::object()}, {"checkHostCommands", false}};
}

// --- manifest --------------------------------------------------------------

struct Options {
    fs::path manifest, ui, out_assets, out_manifest;
    std::string assets_function = "tarvo::app::embedded_assets";
    std::string endpoint, pubkey, package_name;
    std::string version;  // replaces the manifest's version when given
    std::vector<std::pair<std::string, fs::path>> scripts;
};

// The program's icon group: six square images of 32 bits per pixel, one of
// each size. The window icon is read from the standard-size image, which must
// be stored uncompressed: the loader reads no PNG and would scale another
// image instead.
void check_program_icon(const fs::path& path, std::span<const std::uint8_t> bytes) {
    auto images = tarvo::shell::list_ico_images(bytes);
    if (!images) die(path.string() + ": " + images.error());
    std::vector<std::uint32_t> sides;
    for (const auto& image : images.value()) {
        if (image.width != image.height || image.bits != 32) {
            die(path.string() + ": every image must be square, with 32 bits per pixel");
        }
        if (image.png && image.width == tarvo::shell::kStandardIconSize) {
            die(path.string() + ": the " + std::to_string(image.width) +
                " px image is PNG-compressed; store it as an uncompressed bitmap");
        }
        sides.push_back(image.width);
    }
    std::sort(sides.begin(), sides.end());
    if (sides != std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}) {
        die(path.string() + ": expected one image each of 16, 24, 32, 48, 64 and 256 pixels");
    }
}

std::string generate_manifest(const Options& o, const std::vector<WebFile>& files) {
    json config;
    const json app = read_json(o.manifest / "app.json");
    for (const auto& [k, v] : app.items()) {
        if (k != "identity" && k != "build" && k != "bundle") {
            die("app.json: unknown setting \"" + k + "\"");
        }
        config[k] = v;
    }
    if (!o.version.empty()) config["identity"]["version"] = o.version;
    config["windows"] = read_json(o.manifest / "windows.json");
    config["security"] = read_json(o.manifest / "security.json");
    json plugins = read_json(o.manifest / "plugins.json");
    if (!plugins.is_object()) die("plugins.json: expected an object");
    if (plugins.contains("updater")) {
        json& u = plugins["updater"];
        // One source for each value: the build settings.
        if (u.contains("endpoints") || u.contains("pubkey")) {
            die("plugins.json: the updater's endpoint and key are build settings, not manifest "
                "values");
        }
        u["endpoints"] = json::array({o.endpoint});
        u["pubkey"] = o.pubkey;
    }
    config["plugins"] = plugins;

    auto parsed = tarvo::shell::parse_app_config(config);
    if (!parsed) die("manifest: " + parsed.error());
    auto version = tarvo::shell::SemVer::parse(parsed.value().identity.version);
    if (!version) die("manifest: " + version.error());
    for (const auto& w : parsed.value().windows) {
        const std::string key = tarvo::shell::request_path_to_key(w.url);
        // The serving layer would fall back to index.html, so a window with a
        // missing page would open the wrong page without any error.
        if (std::none_of(files.begin(), files.end(),
                         [&](const WebFile& f) { return f.key == key; })) {
            die("window \"" + w.label + "\" opens " + w.url + ", which is not among the web files");
        }
    }

    const json permissions = resolve_permissions(o.manifest, config["windows"]);

    const fs::path icon_path = o.manifest / "icons" / "icon.ico";
    const std::string icon = read_file(icon_path);
    const std::span icon_bytes(reinterpret_cast<const std::uint8_t*>(icon.data()), icon.size());
    check_program_icon(icon_path, icon_bytes);
    auto decoded = tarvo::shell::decode_ico(icon_bytes, tarvo::shell::kStandardIconSize);
    if (!decoded) die(icon_path.string() + ": " + decoded.error());

    std::ostringstream out;
    out << "// Generated by gen_context from the manifest; do not edit.\n"
        << "#include \"app/context/generated.hpp\"\n\nnamespace tarvo::app::generated {\n\n"
        << "namespace {\n\n";
    const std::string config_text = config.dump(2);
    const std::string perm_text = permissions.dump(2);
    out << "constexpr char config_text[] =\n    " << literal(config_text) << ";\n"
        << "constexpr char permissions_text[] =\n    " << literal(perm_text) << ";\n"
        << "constexpr unsigned char icon_bytes[] =\n    " << literal(icon) << ";\n";
    for (std::size_t i = 0; i < o.scripts.size(); ++i) {
        std::string text;
        if (fs::exists(o.scripts[i].second)) {
            text = read_file(o.scripts[i].second);
        } else {
            std::cerr << "gen_context: warning: page script " << o.scripts[i].second.string()
                      << " does not exist yet; embedding an empty " << o.scripts[i].first
                      << " script\n";
        }
        out << "// " << o.scripts[i].first << "\nconstexpr char script_" << i << "[] =\n    "
            << literal(text) << ";\n";
    }
    out << "constexpr std::string_view scripts[] = {\n";
    for (std::size_t i = 0; i < o.scripts.size(); ++i) {
        out << "    {script_" << i << ", sizeof script_" << i << " - 1},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::string_view config_json() { return {config_text, sizeof config_text - 1}; }\n"
        << "std::string_view permissions_json() {\n"
        << "    return {permissions_text, sizeof permissions_text - 1};\n}\n"
        << "std::span<const std::string_view> global_scripts() { return scripts; }\n"
        << "std::span<const std::uint8_t> window_icon_ico() {\n"
        << "    return {icon_bytes, sizeof icon_bytes - 1};\n}\n"
        << "std::string_view package_name() { return " << literal(o.package_name) << "; }\n"
        << "\n}  // namespace tarvo::app::generated\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) die("libsodium failed to initialise");
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) die("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--manifest")
            o.manifest = value;
        else if (arg == "--ui")
            o.ui = value;
        else if (arg == "--out-assets")
            o.out_assets = value;
        else if (arg == "--out-manifest")
            o.out_manifest = value;
        else if (arg == "--assets-function")
            o.assets_function = value;
        else if (arg == "--endpoint")
            o.endpoint = value;
        else if (arg == "--pubkey")
            o.pubkey = value;
        else if (arg == "--package-name")
            o.package_name = value;
        else if (arg == "--version")
            o.version = value;
        else if (arg == "--script") {
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos) die("--script takes NAME=FILE");
            o.scripts.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            die("unknown option " + arg);
        }
    }

    if (!o.manifest.empty()) {
        const json app = read_json(o.manifest / "app.json");
        const std::string dist = app.value("build", json::object()).value("frontendDist", "");
        if (dist.empty()) die("app.json: build.frontendDist is missing");
        o.ui = o.manifest / dist;
        if (o.out_manifest.empty() || o.out_assets.empty())
            die("--out-manifest and --out-assets are required");
    }
    if (o.ui.empty() || o.out_assets.empty()) die("nothing to do (give --manifest or --ui)");

    const std::vector<WebFile> files = read_web_files(o.ui);
    write_if_changed(o.out_assets, generate_assets(files, o.assets_function));
    if (!o.manifest.empty()) write_if_changed(o.out_manifest, generate_manifest(o, files));
    return 0;
}
