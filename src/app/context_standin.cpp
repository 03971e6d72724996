// TEMPORARY stand-in for the context assembly until the generated one
// lands: reads the manifest and ui/ from the source tree at start-up.
#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/context/build_context.hpp"
#include "shell/config/perfect_hash.hpp"

namespace tarvo::app {
namespace {
// Reads the file's bytes as they are, with no newline translation; a file that cannot be opened
// gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// keys, blobs and entries are all indexed by hash slot, not by the order the directory listed the
// files. They live in one function-local static, so the vectors the table is built from last as
// long as the table.
struct Store {
    std::vector<std::string> keys;
    std::vector<std::vector<std::uint8_t>> blobs;
    std::vector<shell::AssetEntry> entries;
    std::vector<std::uint32_t> disp;
    std::vector<shell::SourceHash> hashes;
    shell::AssetTable table;
    std::vector<std::string> scripts;
};
Store& store() {
    // Built once, on the first call, under the language's thread-safe static initialisation. Only
    // files directly in ui/ become keys, each as "/" plus its file name.
    static Store s = [] {
        Store s;
        std::filesystem::path ui = std::filesystem::path(TARVO_SOURCE_DIR) / "ui";
        std::vector<std::string> keys;
        for (auto& e : std::filesystem::directory_iterator(ui)) keys.push_back("/" + e.path().filename().string());
        auto layout = shell::build_perfect_hash(keys).value();
        s.keys.resize(keys.size());
        s.blobs.resize(keys.size());
        s.entries.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            // slot_of_key maps the listing order to the slot the seed and displacements lead to.
            // For example, keys {"/a.js", "/b.css"} with slot_of_key {1, 0} give s.keys {"/b.css",
            // "/a.js"}.
            size_t slot = layout.slot_of_key[i];
            s.keys[slot] = keys[i];
            std::string plain = slurp(ui / keys[i].substr(1));
            // Sized to Brotli's worst case for this input. n goes in as the buffer's capacity and
            // comes back as the bytes actually written, which the resize then keeps.
            std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
            size_t n = out.size();
            BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, plain.size(), (const uint8_t*)plain.data(), &n, out.data());
            out.resize(n);
            s.blobs[slot] = std::move(out);
        }
        // A second pass, run once every slot is filled, so that entries[i] pairs the key and blob
        // of slot i.
        for (size_t i = 0; i < keys.size(); ++i) s.entries[i] = {s.keys[i], s.blobs[i]};
        s.disp = layout.displacements;
        shell::AssetTableData d;
        d.files.seed = layout.seed;
        d.files.displacements = s.disp;
        d.files.entries = s.entries;
        s.table = shell::AssetTable(d);
        // Read in this fixed order; build_context appends them to global_scripts in the same
        // order.
        for (const char* n : {"core.js", "autostart.js", "global-shortcut.js", "opener.js", "process.js", "updater.js"})
            s.scripts.push_back(slurp(std::filesystem::path(TARVO_SOURCE_DIR) / "src/shell/js" / n));
        return s;
    }();
    return s;
}
}  // namespace

// The first call reads and compresses every file in ui/.
const shell::AssetTable& embedded_assets() { return store().table; }

// windows.json and security.json are nested into app.json under "windows" and "security" before
// one parse_app_config call. nlohmann's json::parse throws on text that is not JSON, an empty
// string from an unreadable file included, rather than returning an error.
Result<shell::AppContext> build_context(const shell::AssetTable& assets) {
    using nlohmann::json;
    std::filesystem::path m = std::filesystem::path(TARVO_SOURCE_DIR) / "manifest";
    json config = json::parse(slurp(m / "app.json"));
    config["windows"] = json::parse(slurp(m / "windows.json"));
    json sec = json::parse(slurp(m / "security.json"));
    config["security"] = sec;
    auto parsed = shell::parse_app_config(config);
    if (!parsed) return fail(parsed.error());
    shell::AppContext ctx;
    ctx.config = std::move(parsed.value());
    ctx.assets = assets;
    ctx.package = {"Tarvo", shell::SemVer{1, 0, 0, "", ""}, "", "", "tarvo"};
    shell::PermissionStore::GrantList grants;
    // Every grant admits the windows labelled "main" and "overlay". Only opener's open_url carries
    // scope_id 1.
    auto grant = [&](const std::string& key) {
        shell::Grant g;
        g.windows.push_back(shell::GlobPattern::compile("main").value());
        g.windows.push_back(shell::GlobPattern::compile("overlay").value());
        if (key == "plugin:opener|open_url") g.scope_id = 1;
        grants[key].push_back(std::move(g));
    };
    for (const char* op : {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_ignore_cursor_events", "set_position", "set_size", "show", "theme", "title"})
        grant(std::string("plugin:window|") + op);
    for (const char* k : {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten", "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:webview|internal_toggle_devtools", "plugin:process|restart", "plugin:updater|check", "plugin:autostart|is_enabled", "plugin:opener|open_url"})
        grant(k);
    std::map<std::uint64_t, shell::Scope> scopes;
    ctx.permissions = shell::PermissionStore({}, std::move(grants), {}, std::move(scopes), {}, false);
    // Made non-empty even if no script was read.
    ctx.global_scripts.emplace();
    for (auto& s : store().scripts) ctx.global_scripts->push_back(s);
    return ctx;
}

std::optional<shell::RgbaImage> load_default_window_icon(int) { return std::nullopt; }
}  // namespace tarvo::app
