/*
 * Answers the core operations: window, web view, event, resource and app queries and actions that
 * pages call as "plugin:GROUP|OP". kEntries lists each operation with its handler and, for
 * window-targeted ones, the text to reject with when the window is missing. from_catalogue checks
 * that the catalogue publishes every entry and indexes them by command key. handle looks up the
 * key, finds the target window when the entry needs one, and runs the entry on a Call that bundles
 * the app, the invocation and that window.
 */
#include "shell/core_ops.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "shell/shell.hpp"

namespace tarvo::shell {

using nlohmann::json;

namespace {

json size_json(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }
json point_json(platform::Point p) { return {{"x", p.x}, {"y", p.y}}; }
json monitor_json(const std::optional<platform::MonitorInfo>& m) {
    if (!m) return nullptr;
    return {{"name", m->name},
            {"position", point_json(m->position)},
            {"size", size_json(m->size)},
            {"scaleFactor", m->scale_factor}};
}

// Reads a size or position argument: {type: "Logical"|"Physical", ...} or a
// bare {width, height} / {x, y} (logical). Physical values are divided by
// the window's scale.
std::optional<std::pair<double, double>> read_pair(const json& v, const char* a, const char* b,
                                                   double scale) {
    const json* src = &v;
    bool physical = false;
    // Examples: {"type":"Physical","Physical":{"width":1600,"height":1200}} at scale 2 gives (800,
    // 600). {"width":800,"height":600} is read as logical. Any other type string is refused.
    if (v.is_object() && v.contains("type") && v["type"].is_string()) {
        std::string type = v["type"];
        if (type == "Physical")
            physical = true;
        else if (type != "Logical")
            return std::nullopt;
        if (v.contains("Logical")) src = &v["Logical"];
        // A nested "Physical" object is used over a "Logical" one when both are present. Without
        // either, the numbers are read from the value itself.
        if (v.contains("Physical")) src = &v["Physical"];
    }
    if (!src->is_object() || !(*src).contains(a) || !(*src).contains(b) || !(*src)[a].is_number() ||
        !(*src)[b].is_number())
        return std::nullopt;
    double x = (*src)[a].get<double>();
    double y = (*src)[b].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // A scale of zero or less leaves physical values undivided rather than dividing by it.
    if (physical && scale > 0) {
        x /= scale;
        y /= scale;
    }
    return std::make_pair(x, y);
}

// One call of a core operation. `window` is the target window of the
// operations that have one (the `label` argument, else the caller's own).
struct Call {
    App& app;
    Invocation& call;
    std::string key;  // "plugin:GROUP|OP"
    // Set by handle only for entries with a missing_window text, so it is non-null in exactly
    // those handlers.
    Window* window = nullptr;

    const json& args() const { return call.args; }
    void resolve(json value) const { call.responder.resolve(std::move(value)); }
    void invalid(const char* argument, const char* detail) const {
        // Rejects the call with the text built by invalid_argument_text from the command key, the
        // argument name and the detail.
        call.responder.reject(invalid_argument_text(key, argument, detail));
    }
    std::optional<std::string> event_name() const {
        const json& a = call.args;
        // An empty event name counts as missing.
        if (a.contains("event") && a["event"].is_string() && !a["event"].get<std::string>().empty())
            return a["event"].get<std::string>();
        return std::nullopt;
    }
};

using Run = void (*)(Call&);

}  // namespace

struct CoreOperations::Entry {
    std::string_view group;
    std::string_view operation;
    // Refused with this text when the target window does not exist; null
    // for the operations without a target window.
    const char* missing_window;
    Run run;
};

namespace {

// The webview entries use the same window lookup by label, since each window holds one web view
// with the window's label.
constexpr const char* kNoWindow = "window not found";
constexpr const char* kNoWebview = "webview not found";

// clang-format off
#define WINDOW_VALUE(op, expr) {"window", op, kNoWindow, [](Call& c) { c.resolve(expr); }}
// WINDOW_VALUE resolves with the value of its expression. WINDOW_ACTION runs its statement and
// then resolves with null. Both reject with kNoWindow, so their bodies may dereference c.window.
#define WINDOW_ACTION(op, stmt) {"window", op, kNoWindow, [](Call& c) { stmt; c.resolve(nullptr); }}
// clang-format on

// Operations the catalogue publishes but that this desktop does not do
// (minimize and maximize among them) have no entry: they answer "Command
// KEY not found", like any unknown operation.
const CoreOperations::Entry kEntries[] = {
    // Windows: the application's, the monitors and the cursor.
    {"window", "get_all_windows", nullptr,
     [](Call& c) {
         json labels = json::array();
         // The labels come in the order App::windows gives them.
         for (Window* w : c.app.windows()) labels.push_back(w->label());
         c.resolve(labels);
     }},
    {"window", "available_monitors", nullptr,
     [](Call& c) {
         json list = json::array();
         for (const auto& m : c.app.engine().monitors()) list.push_back(monitor_json(m));
         c.resolve(list);
     }},
    {"window", "primary_monitor", nullptr,
     [](Call& c) { c.resolve(monitor_json(c.app.engine().primary_monitor())); }},
    {"window", "cursor_position", nullptr,
     [](Call& c) {
         // A missing cursor position is a rejection, not a null result.
         auto p = c.app.engine().cursor_position();
         if (!p)
             c.call.responder.reject("the cursor position is not available");
         else
             c.resolve(point_json(*p));
     }},
    {"window", "monitor_from_point", nullptr,
     [](Call& c) {
         const json& a = c.args();
         // x and y are required numbers, but unlike read_pair they are not checked for being
         // finite.
         if (!a.contains("x") || !a["x"].is_number() || !a.contains("y") || !a["y"].is_number())
             return c.invalid("x", "expected numbers x and y");
         c.resolve(monitor_json(c.app.engine().monitor_from_point(a["x"], a["y"])));
     }},

    // One window: its state.
    WINDOW_VALUE("is_visible", c.window->is_visible()),
    WINDOW_VALUE("is_minimized", c.window->is_minimized()),
    WINDOW_VALUE("is_maximized", c.window->is_maximized()),
    WINDOW_VALUE("is_fullscreen", c.window->is_fullscreen()),
    WINDOW_VALUE("is_focused", c.window->is_focused()),
    WINDOW_VALUE("is_decorated", c.window->is_decorated()),
    WINDOW_VALUE("is_resizable", c.window->is_resizable()),
    WINDOW_VALUE("is_always_on_top", c.window->is_always_on_top()),
    WINDOW_VALUE("is_maximizable", c.window->is_maximizable()),
    WINDOW_VALUE("is_minimizable", c.window->is_minimizable()),
    WINDOW_VALUE("is_closable", c.window->is_closable()),
    WINDOW_VALUE("is_enabled", true),
    WINDOW_VALUE("title", c.window->title()),
    WINDOW_VALUE("theme", "light"),
    WINDOW_VALUE("activity_name", nullptr),
    WINDOW_VALUE("scene_identifier", nullptr),
    WINDOW_VALUE("scale_factor", c.window->scale_factor()),
    WINDOW_VALUE("inner_size", size_json(c.window->inner_size())),
    WINDOW_VALUE("outer_size", size_json(c.window->outer_size())),
    WINDOW_VALUE("inner_position", point_json(c.window->inner_position())),
    WINDOW_VALUE("outer_position", point_json(c.window->outer_position())),
    WINDOW_VALUE("current_monitor", monitor_json(c.window->current_monitor())),

    // One window: what it does.
    WINDOW_ACTION("show", c.window->show()),
    WINDOW_ACTION("hide", c.window->hide()),
    WINDOW_ACTION("close", c.window->close()),
    WINDOW_ACTION("set_focus", c.window->focus()),
    WINDOW_ACTION("unminimize", c.window->unminimize()),
    WINDOW_ACTION("internal_toggle_maximize",
                  if (c.window->is_resizable() && c.window->is_maximizable())
                      c.window->toggle_maximize()),
    {"window", "set_size", kNoWindow,
     [](Call& c) {
         const json& a = c.args();
         auto v = a.contains("value")
                      ? read_pair(a["value"], "width", "height", c.window->scale_factor())
                      : std::nullopt;
         // Both sides must be strictly positive after conversion to logical units. Zero, negative,
         // non-finite or malformed values reject with the "value" argument.
         if (!v || v->first <= 0 || v->second <= 0) return c.invalid("value", "expected a size");
         c.window->set_size(v->first, v->second);
         c.resolve(nullptr);
     }},
    {"window", "set_position", kNoWindow,
     [](Call& c) {
         const json& a = c.args();
         auto v = a.contains("value") ? read_pair(a["value"], "x", "y", c.window->scale_factor())
                                      : std::nullopt;
         // A position may be zero or negative, for example on a monitor left of or above the
         // primary one.
         if (!v) return c.invalid("value", "expected a position");
         c.window->set_position(v->first, v->second);
         c.resolve(nullptr);
     }},
    {"window", "set_ignore_cursor_events", kNoWindow,
     [](Call& c) {
         const json& a = c.args();
         // Only a real JSON boolean is accepted; 0 or "true" is refused.
         if (!a.contains("value") || !a["value"].is_boolean())
             return c.invalid("value", "expected a boolean");
         c.window->set_ignore_cursor_events(a["value"].get<bool>());
         c.resolve(nullptr);
     }},

    // Web views: one fills each window.
    {"webview", "get_all_webviews", nullptr,
     [](Call& c) {
         json list = json::array();
         // With one web view per window, the web view's label and window label are both the
         // window's label.
         for (Window* w : c.app.windows())
             list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
         c.resolve(list);
     }},
    {"webview", "webview_position", kNoWebview, [](Call& c) { c.resolve({{"x", 0}, {"y", 0}}); }},
    {"webview", "webview_size", kNoWebview,
     [](Call& c) { c.resolve(size_json(c.window->inner_size())); }},

    // Events. Handlers live in the page; delivery goes to every window,
    // which keeps the host free of per-page bookkeeping across reloads.
    {"event", "listen", nullptr,
     [](Call& c) {
         // listen and unlisten only validate the name; nothing is recorded on the host side.
         if (!c.event_name()) return c.invalid("event", "expected an event name");
         c.resolve(nullptr);
     }},
    {"event", "unlisten", nullptr,
     [](Call& c) {
         if (!c.event_name()) return c.invalid("event", "expected an event name");
         c.resolve(nullptr);
     }},
    {"event", "emit", nullptr,
     [](Call& c) {
         auto name = c.event_name();
         if (!name) return c.invalid("event", "expected an event name");
         // A missing payload is sent as null.
         c.app.emit(*name, c.args().contains("payload") ? c.args()["payload"] : json(nullptr));
         c.resolve(nullptr);
     }},
    {"event", "emit_to", nullptr,
     [](Call& c) {
         auto name = c.event_name();
         if (!name) return c.invalid("event", "expected an event name");
         const json& a = c.args();
         std::string target;
         // The target is a label string or an object with a string "label"; anything else rejects.
         if (a.contains("target") && a["target"].is_string())
             target = a["target"];
         else if (a.contains("target") && a["target"].is_object() &&
                  a["target"].contains("label") && a["target"]["label"].is_string())
             target = a["target"]["label"];
         else
             return c.invalid("target", "expected a window label");
         c.app.emit_to(target, *name, a.contains("payload") ? a["payload"] : json(nullptr));
         c.resolve(nullptr);
     }},

    // What the pages hold by id.
    {"resources", "close", nullptr,
     [](Call& c) {
         // A bad id argument rejects with resource_id_arg's text. An id that is well formed but
         // not open rejects with unknown_resource_text.
         auto rid = resource_id_arg(c.call);
         if (!rid)
             c.call.responder.reject(rid.error());
         else if (!c.app.resources().close(rid.value()))
             c.call.responder.reject(unknown_resource_text(rid.value()));
         else
             c.resolve(nullptr);
     }},

    // The application.
    {"app", "version", nullptr,
     [](Call& c) { c.resolve(c.app.context().package.version.to_string()); }},
    {"app", "name", nullptr, [](Call& c) { c.resolve(c.app.context().package.name); }},
    {"app", "identifier", nullptr,
     [](Call& c) { c.resolve(c.app.context().config.identity.identifier); }},
    {"app", "shell_version", nullptr, [](Call& c) { c.resolve("1.0.0"); }},
    {"app", "bundle_type", nullptr, [](Call& c) { c.resolve(nullptr); }},
    {"app", "supports_multiple_windows", nullptr, [](Call& c) { c.resolve(true); }},
    {"app", "register_listener", nullptr, [](Call& c) { c.resolve(nullptr); }},
    {"app", "remove_listener", nullptr, [](Call& c) { c.resolve(nullptr); }},
};

#undef WINDOW_VALUE
#undef WINDOW_ACTION

// The command key of an operation, as the catalogue and the pages name it.
std::string command_key(std::string_view group, std::string_view operation) {
    // Example: ("window", "show") gives "plugin:window|show".
    return "plugin:" + std::string(group) + "|" + std::string(operation);
}

}  // namespace

// Each entry must appear under the catalogue group "core:GROUP", and its operations list must hold
// the full key. For example, {"window", "show"} needs "plugin:window|show" in the operations of
// "core:window". The first missing entry fails the whole table. The table stores pointers into the
// static kEntries, which live for the whole program.
Result<CoreOperations> CoreOperations::from_catalogue(
    const std::map<std::string, CatalogueEntry, std::less<>>& catalogue) {
    CoreOperations table;
    for (const Entry& e : kEntries) {
        auto group = catalogue.find("core:" + std::string(e.group));
        const auto* ops = group == catalogue.end() ? nullptr : &group->second.operations;
        std::string key = command_key(e.group, e.operation);
        if (!ops || std::find(ops->begin(), ops->end(), key) == ops->end())
            return fail("the catalogue does not publish the core operation " + key);
        table.entries_.emplace(std::move(key), &e);
    }
    return table;
}

bool CoreOperations::handle(App& app, std::string_view key, Invocation& call) const {
    auto it = entries_.find(key);
    // false tells the caller that the key is not a core operation. true means the call has been
    // resolved or rejected.
    if (it == entries_.end()) return false;
    const Entry& e = *it->second;
    Call c{app, call, std::string(key)};
    if (e.missing_window) {
        const json& a = call.args;
        c.window =
            app.window(a.contains("label") && a["label"].is_string() ? a["label"].get<std::string>()
                                                                     : call.window_label);
        if (!c.window) {
            // The handler never runs without its target window, so the rejection here is the whole
            // answer.
            call.responder.reject(e.missing_window);
            return true;
        }
    }
    e.run(c);
    return true;
}

}  // namespace tarvo::shell
