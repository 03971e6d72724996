/*
 * Builds the application context from the generator's constant texts. It parses the configuration,
 * copies the asset table, decodes the window icon, parses the configured version into the package
 * info, rebuilds the permission store from the grants JSON and copies the page scripts. Failures
 * come back as error texts. Exceptions thrown by JSON access or number conversion inside the
 * helpers are caught by build_context and prefixed "generated context:". A failed icon only prints
 * a warning and leaves the icon empty.
 */
#include "app/context/build_context.hpp"

#include <cstdio>

#include "app/context/generated.hpp"

namespace tarvo::app {

namespace {

using nlohmann::json;
using shell::GlobPattern;
using shell::Grant;
using shell::PermissionStore;

// Stops at the first entry that is not a string or does not compile. An empty array yields an
// empty list.
Result<std::vector<GlobPattern>> compile_all(const json& patterns) {
    std::vector<GlobPattern> out;
    for (const json& p : patterns) {
        if (!p.is_string()) return fail("a window pattern is not a text");
        auto compiled = GlobPattern::compile(p.get<std::string>());
        if (!compiled) return fail(compiled.error());
        out.push_back(std::move(compiled.value()));
    }
    return out;
}

// Each key maps to its list of grants. An absent "windows" or "webviews" means no patterns, and an
// absent "local" counts as local. A remote pattern is compiled only for a non-local grant, and
// "scope" is optional.
Result<PermissionStore::GrantList> grant_list(const json& source) {
    PermissionStore::GrantList list;
    for (const auto& [key, grants] : source.items()) {
        std::vector<Grant> out;
        for (const json& g : grants) {
            Grant grant;
            auto windows = compile_all(g.value("windows", json::array()));
            if (!windows) return fail(windows.error());
            grant.windows = std::move(windows.value());
            auto webviews = compile_all(g.value("webviews", json::array()));
            if (!webviews) return fail(webviews.error());
            grant.webviews = std::move(webviews.value());
            grant.origin.local = g.value("local", true);
            if (!grant.origin.local) {
                auto remote = GlobPattern::compile(g.value("remote", ""));
                if (!remote) return fail(remote.error());
                grant.origin.remote_url = std::move(remote.value());
            }
            // A non-numeric scope throws here rather than returning an error, and build_context's
            // handler turns it into a failure.
            if (g.contains("scope")) grant.scope_id = g["scope"].get<std::uint64_t>();
            out.push_back(std::move(grant));
        }
        list.emplace(key, std::move(out));
    }
    return list;
}

shell::Scope scope_of(const json& s) {
    shell::Scope scope;
    for (const json& v : s.value("allow", json::array())) scope.allow.push_back(v);
    for (const json& v : s.value("deny", json::array())) scope.deny.push_back(v);
    return scope;
}

// A parse error is reported here with the "generated grants:" prefix. A missing top-level key
// makes at() throw, which is caught by the caller.
Result<PermissionStore> permission_store(std::string_view text) {
    json p;
    try {
        p = json::parse(text);
    } catch (const json::exception& e) {
        return fail(std::string("generated grants: ") + e.what());
    }
    std::map<std::string, shell::CatalogueEntry, std::less<>> catalogue;
    for (const auto& [key, e] : p.at("catalogue").items()) {
        catalogue.emplace(key,
                          shell::CatalogueEntry{e.at("operations").get<std::vector<std::string>>(),
                                                e.at("default").get<std::vector<std::string>>()});
    }
    auto grants = grant_list(p.at("grants"));
    if (!grants) return fail(grants.error());
    auto refusals = grant_list(p.at("refusals"));
    if (!refusals) return fail(refusals.error());
    std::map<std::uint64_t, shell::Scope> scopes;
    for (const auto& [id, s] : p.at("scopes").items()) {
        // Scope ids are object keys and therefore strings, converted with stoull: "7" becomes 7. A
        // non-numeric key throws.
        scopes.emplace(std::stoull(id), scope_of(s));
    }
    std::map<std::string, shell::Scope, std::less<>> group_scopes;
    for (const auto& [group, s] : p.at("groupScopes").items())
        group_scopes.emplace(group, scope_of(s));
    return PermissionStore(std::move(catalogue), std::move(grants.value()),
                           std::move(refusals.value()), std::move(scopes), std::move(group_scopes),
                           p.at("checkHostCommands").get<bool>());
}

}  // namespace

// `size` is passed straight to decode_ico. On failure the warning goes to stderr and nothing is
// returned, so a broken icon never fails the context.
std::optional<shell::RgbaImage> load_default_window_icon(int size) {
    auto icon = shell::decode_ico(generated::window_icon_ico(), size);
    if (!icon) {
        std::fprintf(stderr, "tarvo: aviso: no se pudo cargar el icono de la ventana: %s\n",
                     icon.error().c_str());
        return std::nullopt;
    }
    return std::move(icon.value());
}

// The configuration is parsed first because the package version is read from its identity.
Result<shell::AppContext> build_context(const shell::AssetTable& assets) {
    // The generator parsed and checked the same texts at build time, so a
    // failure here means a broken build; it is reported, never thrown.
    try {
        shell::AppContext context;

        auto config = shell::parse_app_config(json::parse(generated::config_json()));
        if (!config) return fail("generated configuration: " + config.error());
        context.config = std::move(config.value());

        context.assets = assets;
        context.default_window_icon = load_default_window_icon(shell::kStandardIconSize);

        auto version = shell::SemVer::parse(context.config.identity.version);
        if (!version) return fail(version.error());
        context.package =
            shell::PackageInfo{context.config.identity.product_name, std::move(version.value()), "",
                               "", std::string(generated::package_name())};

        auto permissions = permission_store(generated::permissions_json());
        if (!permissions) return fail(permissions.error());
        context.permissions = std::move(permissions.value());

        auto scripts = generated::global_scripts();
        // The scripts are copied out of the generated span into the context's own container.
        context.global_scripts.emplace(scripts.begin(), scripts.end());
        return context;
    } catch (const std::exception& e) {
        return fail(std::string("generated context: ") + e.what());
    }
}

}  // namespace tarvo::app
