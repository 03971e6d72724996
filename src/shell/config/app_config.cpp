/*
 * Turns the manifest's JSON configuration into an AppConfig and refuses any manifest with a
 * missing, mistyped, unknown or out-of-range setting. ObjectReader wraps one JSON object: req and
 * opt convert named members into typed fields, member hands back a raw member for hand-written
 * parsing, and finish reports the first error, or any key never asked about. parse_app_config
 * reads the top-level sections, each through its own nested reader, and hands every window record
 * to parse_window_config. Each reader's finish must come after all its reads, because a key read
 * later would already have been reported as unknown.
 */
#include "shell/config/app_config.hpp"

#include <algorithm>
#include <set>

#include <sodium.h>

#include "shell/config/csp.hpp"

namespace tarvo::shell {

namespace {

using nlohmann::json;

// Reads the members of one JSON object by name, collecting the first error,
// and refuses members it was never asked about (a misspelt key in the
// manifest must not be dropped silently).
class ObjectReader {
  public:
    // A non-object records its error at once; every later read then stops at the error check, and
    // finish returns that error.
    ObjectReader(const json& object, std::string where)
        : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) error_ = where_ + ": expected an object";
    }

    template <class T>
    void req(const char* key, T& out) {
        read(key, out, true);
    }
    template <class T>
    void opt(const char* key, T& out) {
        read(key, out, false);
    }

    // Unknown keys are looked for only when no earlier error was recorded, so the reported error
    // is always the first one met.
    Result<void> finish() {
        if (error_.empty() && object_.is_object()) {
            for (const auto& [k, v] : object_.items()) {
                if (!seen_.count(k)) {
                    error_ = where_ + ": unknown setting \"" + k + "\"";
                    break;
                }
            }
        }
        if (!error_.empty()) return fail(error_);
        return {};
    }

    // The key is marked seen before any check, so finish does not report it even when reading
    // stopped early. A null result means an earlier error, a non-object, or an absent key; no
    // error is set for absence, so callers decide whether absence is an error.
    const json* member(const char* key) {
        seen_.insert(key);
        if (!error_.empty() || !object_.is_object()) return nullptr;
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // Keeps only the first error; later messages are dropped.
    void set_error(std::string e) {
        if (error_.empty()) error_ = std::move(e);
    }
    const std::string& where() const { return where_; }

  private:
    template <class T>
    void read(const char* key, T& out, bool required) {
        const json* v = member(key);
        if (!error_.empty()) return;
        if (!v) {
            if (required) error_ = where_ + ": missing setting \"" + key + "\"";
            return;
        }
        if (!convert(*v, out)) error_ = where_ + "." + key + ": wrong type";
    }

    static bool convert(const json& v, bool& out) {
        if (!v.is_boolean()) return false;
        out = v.get<bool>();
        return true;
    }
    // Any JSON number, integer or floating, is accepted and read as a double.
    static bool convert(const json& v, double& out) {
        if (!v.is_number()) return false;
        out = v.get<double>();
        return true;
    }
    static bool convert(const json& v, std::string& out) {
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    }
    static bool convert(const json& v, std::vector<std::string>& out) {
        if (!v.is_array()) return false;
        out.clear();
        for (const auto& e : v) {
            if (!e.is_string()) return false;
            out.push_back(e.get<std::string>());
        }
        return true;
    }
    static bool convert(const json& v, json& out) {
        out = v;
        return true;
    }
    // An explicit JSON null clears the optional, even one with a default; otherwise the value is
    // converted into a fresh T and stored only if conversion succeeds.
    template <class T>
    static bool convert(const json& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        T value{};
        if (!convert(v, value)) return false;
        out = std::move(value);
        return true;
    }
    // Manifest names map onto the enumerators; "default" becomes default_style because `default`
    // is a C++ keyword.
    static bool convert(const json& v, BackgroundThrottling& out) {
        static const std::pair<const char*, BackgroundThrottling> kNames[] = {
            {"disabled", BackgroundThrottling::disabled},
            {"suspend", BackgroundThrottling::suspend},
            {"throttle", BackgroundThrottling::throttle}};
        return named(v, kNames, out);
    }
    static bool convert(const json& v, TitleBarStyle& out) {
        static const std::pair<const char*, TitleBarStyle> kNames[] = {
            {"visible", TitleBarStyle::visible},
            {"transparent", TitleBarStyle::transparent},
            {"overlay", TitleBarStyle::overlay}};
        return named(v, kNames, out);
    }
    static bool convert(const json& v, ScrollBarStyle& out) {
        static const std::pair<const char*, ScrollBarStyle> kNames[] = {
            {"default", ScrollBarStyle::default_style},
            {"fluentOverlay", ScrollBarStyle::fluent_overlay}};
        return named(v, kNames, out);
    }
    // Exactly the two members x and y, both numbers: {"x":1,"y":2} passes, {"x":1,"y":2,"z":0} and
    // {"x":"1","y":2} fail.
    static bool convert(const json& v, LogicalPoint& out) {
        if (!v.is_object() || v.size() != 2 || !v.contains("x") || !v.contains("y") ||
            !v["x"].is_number() || !v["y"].is_number()) {
            return false;
        }
        out = {v["x"].get<double>(), v["y"].get<double>()};
        return true;
    }
    // Exact, case-sensitive match against the table; an unlisted name returns false, which read
    // reports as a wrong type.
    template <class E, std::size_t N>
    static bool named(const json& v, const std::pair<const char*, E> (&names)[N], E& out) {
        if (!v.is_string()) return false;
        for (const auto& [name, value] : names) {
            if (v.get<std::string>() == name) {
                out = value;
                return true;
            }
        }
        return false;
    }

    // Held by reference: the reader must not outlive the JSON it was given.
    const json& object_;
    std::string where_;
    std::string error_;
    // The transparent comparator lets finish look up keys without building new strings.
    std::set<std::string, std::less<>> seen_;
};

// An unset size passes. A set one must lie in [0, 1e6): 999999 passes, while -1, 1e6 and NaN fail,
// NaN because every comparison with it is false.
Result<void> check_size(const std::string& where, const char* name, std::optional<double> v) {
    if (v && !(*v >= 0 && *v < 1e6)) return fail(where + "." + name + ": out of range");
    return {};
}

}  // namespace

// Splits the arguments on spaces, tabs and line breaks and keeps the value of the last argument
// that starts with the switch. "--autoplay-policy=no-user-gesture-required
// --autoplay-policy=user-gesture-required" gives false;
// "x--autoplay-policy=no-user-gesture-required" is not a match.
bool WindowConfig::autoplay_without_gesture() const {
    if (!additional_browser_args) return false;
    // Whole arguments only, and the last --autoplay-policy wins, as it does
    // for the browser that reads them.
    constexpr std::string_view kSwitch = "--autoplay-policy=";
    std::string_view args = *additional_browser_args;
    std::string_view policy;
    while (!args.empty()) {
        // Only whitespace left means no more arguments.
        const std::size_t start = args.find_first_not_of(" \t\n\r");
        if (start == std::string_view::npos) break;
        args.remove_prefix(start);
        // find_first_of returns npos for the last argument; the min clamps that to the remaining
        // length.
        const std::size_t end = std::min(args.find_first_of(" \t\n\r"), args.size());
        const std::string_view arg = args.substr(0, end);
        if (arg.substr(0, kSwitch.size()) == kSwitch) policy = arg.substr(kSwitch.size());
        args.remove_prefix(end);
    }
    return policy == "no-user-gesture-required";
}

std::string SecurityConfig::page_header(const AssetTable& assets, std::string_view key) const {
    return page_csp_header(csp, assets, key);
}

// Linear search that returns the first window with this label, or null. The pointer points into
// `windows` and is only good while that vector is not changed.
const WindowConfig* AppConfig::window(std::string_view label) const {
    for (const WindowConfig& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

// The label is copied into `where` before it is validated, so even type errors name the window, as
// in "window \"main\".url: wrong type".
Result<WindowConfig> parse_window_config(const json& record) {
    WindowConfig w;
    std::string where = "window";
    if (record.is_object() && record.contains("label") && record["label"].is_string()) {
        where += " \"" + record["label"].get<std::string>() + "\"";
    }
    // Every setting a window record may carry must be read here, or finish rejects it as an
    // unknown setting.
    ObjectReader r(record, where);
    r.req("label", w.label);
    r.opt("create", w.create);
    r.opt("url", w.url);
    r.opt("title", w.title);
    r.opt("x", w.x);
    r.opt("y", w.y);
    r.opt("center", w.center);
    r.opt("width", w.width);
    r.opt("height", w.height);
    r.opt("minWidth", w.min_width);
    r.opt("minHeight", w.min_height);
    r.opt("maxWidth", w.max_width);
    r.opt("maxHeight", w.max_height);
    r.opt("preventOverflow", w.prevent_overflow);
    r.opt("fullscreen", w.fullscreen);
    r.opt("maximized", w.maximized);
    r.opt("resizable", w.resizable);
    r.opt("maximizable", w.maximizable);
    r.opt("minimizable", w.minimizable);
    r.opt("closable", w.closable);
    r.opt("decorations", w.decorations);
    r.opt("shadow", w.shadow);
    r.opt("transparent", w.transparent);
    r.opt("alwaysOnTop", w.always_on_top);
    r.opt("alwaysOnBottom", w.always_on_bottom);
    r.opt("skipTaskbar", w.skip_taskbar);
    r.opt("visible", w.visible);
    r.opt("focus", w.focus);
    r.opt("focusable", w.focusable);
    r.opt("visibleOnAllWorkspaces", w.visible_on_all_workspaces);
    r.opt("contentProtected", w.content_protected);
    r.opt("parent", w.parent);
    r.opt("windowClassname", w.window_classname);
    r.opt("noRedirectionBitmap", w.no_redirection_bitmap);
    r.opt("windowEffects", w.window_effects);
    r.opt("theme", w.theme);
    r.opt("backgroundColor", w.background_color);
    r.opt("additionalBrowserArgs", w.additional_browser_args);
    r.opt("userAgent", w.user_agent);
    r.opt("proxyUrl", w.proxy_url);
    r.opt("dataDirectory", w.data_directory);
    r.opt("incognito", w.incognito);
    r.opt("devtools", w.devtools);
    r.opt("javascriptDisabled", w.javascript_disabled);
    r.opt("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
    r.opt("dragDropEnabled", w.drag_drop_enabled);
    r.opt("backgroundThrottling", w.background_throttling);
    r.opt("useHttpsScheme", w.use_https_scheme);
    r.opt("browserExtensionsEnabled", w.browser_extensions_enabled);
    r.opt("generalAutofillEnabled", w.general_autofill_enabled);
    r.opt("allowLinkPreview", w.allow_link_preview);
    r.opt("scrollBarStyle", w.scroll_bar_style);
    r.opt("titleBarStyle", w.title_bar_style);
    r.opt("trafficLightPosition", w.traffic_light_position);
    r.opt("hiddenTitle", w.hidden_title);
    r.opt("acceptFirstMouse", w.accept_first_mouse);
    r.opt("tabbingIdentifier", w.tabbing_identifier);
    r.opt("dataStoreIdentifier", w.data_store_identifier);
    r.opt("disableInputAccessoryView", w.disable_input_accessory_view);
    r.opt("limitNavigationsToAppBoundDomains", w.limit_navigations_to_app_bound_domains);
    r.opt("activityName", w.activity_name);
    r.opt("createdByActivityName", w.created_by_activity_name);
    r.opt("requestedBySceneIdentifier", w.requested_by_scene_identifier);
    // Only after every key has been read can finish tell the unknown keys apart.
    if (auto ok = r.finish(); !ok) return fail(ok.error());

    if (w.label.empty()) return fail(where + ": empty label");
    if (w.url.empty() || w.url.find("://") != std::string::npos) {
        return fail(where + ".url: must name a page of the embedded files");
    }
    // Width and height are wrapped in optionals so that all six sizes go through the same range
    // check.
    for (auto [name, v] :
         {std::pair{"width", std::optional<double>(w.width)},
          std::pair{"height", std::optional<double>(w.height)}, std::pair{"minWidth", w.min_width},
          std::pair{"minHeight", w.min_height}, std::pair{"maxWidth", w.max_width},
          std::pair{"maxHeight", w.max_height}}) {
        if (auto ok = check_size(where, name, v); !ok) return fail(ok.error());
    }
    // A null or absent theme stays unset; any other text than these two is refused.
    if (w.theme && *w.theme != "light" && *w.theme != "dark") {
        return fail(where + ".theme: must be \"light\" or \"dark\"");
    }
    return w;
}

Result<void> validate_update_pubkey(std::string_view pubkey) {
    // sodium_init reports failure only with a negative value; a repeated call is harmless.
    if (sodium_init() < 0) return fail("libsodium failed to initialise");
    const auto decode = [](std::string_view b64) -> std::optional<std::string> {
        // Decoded base64 is never longer than its text, so a buffer the size of the input always
        // fits; it is shrunk to the decoded length afterwards.
        std::string out(b64.size(), '\0');
        std::size_t len = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                              b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
            return std::nullopt;
        }
        out.resize(len);
        return out;
    };
    auto file = decode(pubkey);
    if (!file) return fail("update public key: not base64");
    std::string_view text = *file;
    std::size_t nl = text.find('\n');
    // The decoded file needs a line break, and its first line must begin with the 19-character
    // prefix "untrusted comment: ".
    if (nl == std::string_view::npos || text.substr(0, 19) != "untrusted comment: ") {
        return fail("update public key: not a minisign public-key file");
    }
    // Everything after the first line break is taken as the key line, with trailing CR and LF
    // removed.
    std::string_view line = text.substr(nl + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto key = decode(line);
    // A minisign public key decodes to 42 bytes: the two-byte algorithm tag "Ed", an eight-byte
    // key id and the 32-byte Ed25519 key.
    if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") {
        return fail("update public key: the key line is not an Ed25519 minisign key");
    }
    return {};
}

// "identity", "windows" and "security" are required and "build", "bundle" and "plugins" are
// optional. top.finish comes last so that every section asked for through member counts as seen.
Result<AppConfig> parse_app_config(const json& config) {
    AppConfig c;
    ObjectReader top(config, "config");

    if (const json* id = top.member("identity")) {
        ObjectReader r(*id, "identity");
        r.req("productName", c.identity.product_name);
        r.req("version", c.identity.version);
        r.req("identifier", c.identity.identifier);
        r.opt("mainBinaryName", c.identity.main_binary_name);
        if (auto ok = r.finish(); !ok) return fail(ok.error());
    } else {
        return fail("config: missing \"identity\"");
    }

    const json* windows = top.member("windows");
    if (!windows || !windows->is_array()) return fail("config: \"windows\" must be a list");
    for (const json& record : *windows) {
        auto w = parse_window_config(record);
        if (!w) return fail(w.error());
        // A second window with the same label is refused before it is added, so window() always
        // finds the only match.
        if (c.window(w.value().label)) {
            return fail("config: two windows with the label \"" + w.value().label + "\"");
        }
        c.windows.push_back(std::move(w.value()));
    }

    if (const json* sec = top.member("security")) {
        ObjectReader r(*sec, "security");
        // The policy is a text, or a list of directives, each a list of the
        // name and its sources, which is easier to review in the manifest.
        if (const json* csp = r.member("csp")) {
            if (csp->is_string()) {
                c.security.csp = csp->get<std::string>();
            } else if (csp->is_array()) {
                std::vector<CspDirective> directives;
                for (const json& d : *csp) {
                    if (!d.is_array() || d.empty()) return fail("security.csp: bad directive");
                    CspDirective directive;
                    for (const json& word : d) {
                        // Empty words, and words holding a space, semicolon, comma, tab or
                        // newline, are refused, since any of these would split or join directives
                        // in the policy text.
                        if (!word.is_string() || word.get<std::string>().empty() ||
                            word.get<std::string>().find_first_of(" ;,\t\n") != std::string::npos) {
                            return fail("security.csp: bad source in a directive");
                        }
                        if (directive.name.empty()) {
                            directive.name = word.get<std::string>();
                        } else {
                            directive.sources.push_back(word.get<std::string>());
                        }
                    }
                    directives.push_back(std::move(directive));
                }
                c.security.csp = serialize_csp(directives);
            } else {
                return fail("security.csp: wrong type");
            }
        } else {
            // Unlike the other security settings, the policy itself is required.
            return fail("security: missing setting \"csp\"");
        }
        r.opt("devCsp", c.security.dev_csp);
        r.opt("freezePrototype", c.security.freeze_prototype);
        r.opt("cspModificationAllowed", c.security.csp_modification_allowed);
        r.opt("assetProtocol", c.security.asset_protocol_enabled);
        r.opt("isolation", c.security.isolation);
        r.opt("globalShellObject", c.security.global_shell_object);
        // "csp" was marked seen by member, so finish rejects only truly unknown keys.
        if (auto ok = r.finish(); !ok) return fail(ok.error());
    } else {
        return fail("config: missing \"security\"");
    }

    if (const json* build = top.member("build")) {
        ObjectReader r(*build, "build");
        r.req("frontendDist", c.build.frontend_dist);
        if (auto ok = r.finish(); !ok) return fail(ok.error());
    }
    if (const json* bundle = top.member("bundle")) {
        ObjectReader r(*bundle, "bundle");
        r.opt("icons", c.bundle.icons);
        r.opt("companyName", c.bundle.company_name);
        r.opt("copyright", c.bundle.copyright);
        if (auto ok = r.finish(); !ok) return fail(ok.error());
    }
    // The whole plugins object is kept as JSON; only "updater" is also parsed into typed form, and
    // other plugins' keys are not checked here.
    if (const json* plugins = top.member("plugins")) {
        if (!plugins->is_object()) return fail("plugins: expected an object");
        c.plugins = *plugins;
        if (auto it = plugins->find("updater"); it != plugins->end()) {
            ObjectReader r(*it, "plugins.updater");
            r.req("endpoints", c.updater.endpoints);
            r.req("pubkey", c.updater.pubkey);
            // Reading "windows" through member marks it seen for this reader; its own keys are
            // checked by the nested reader's finish.
            if (const json* win = r.member("windows")) {
                ObjectReader w(*win, "plugins.updater.windows");
                w.opt("installMode", c.updater.install_mode);
                if (auto ok = w.finish(); !ok) return fail(ok.error());
            }
            if (auto ok = r.finish(); !ok) return fail(ok.error());
            if (c.updater.endpoints.empty()) return fail("plugins.updater.endpoints: empty");
            for (const std::string& e : c.updater.endpoints) {
                if (e.rfind("https://", 0) != 0) {
                    return fail("plugins.updater.endpoints: \"" + e + "\" is not an https URL");
                }
            }
            if (auto ok = validate_update_pubkey(c.updater.pubkey); !ok) return fail(ok.error());
            const std::string& mode = c.updater.install_mode;
            // An empty install mode means none was configured; any set value must be one of the
            // three names.
            if (!mode.empty() && mode != "quiet" && mode != "passive" && mode != "basicUi") {
                return fail("plugins.updater.windows.installMode: unknown mode \"" + mode + "\"");
            }
        }
    }
    // Runs only after every section has been read, so a misspelt top-level key such as "window" is
    // reported here.
    if (auto ok = top.finish(); !ok) return fail(ok.error());
    return c;
}

}  // namespace tarvo::shell
