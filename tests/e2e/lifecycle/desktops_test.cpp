// The player's journey on the X desktops players run, each row with a real
// window manager and a real tray host from Debian: the program starts
// minimised, the tray shows its icon, a click on the icon brings the main
// window in front and focused (and so does a second launch without a
// startup id), the tray's entry shows the overlay over the game, the
// clickable mode takes a click on the overlay and Escape ends it with the
// keyboard back on the game, the overlay keeps to the game's workspace, and
// "Salir" in the tray's menu ends the program with 0. The classic hosts
// (trayer, tint2) embed the XEmbed icon; xfce4-panel's tray is the
// session's StatusNotifierWatcher and shows the item. One program runs per
// row (the second launch hands over and ends).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktop.hpp"
#include "gui/game_window.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvo::testing::gui {
namespace {

// Debian keeps xfconfd in its architecture's library folder, which the bus
// alone knows how to start.
std::string xfconfd() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ec)) {
        auto path = entry.path() / "xfce4/xfconf/xfconfd";
        if (::access(path.c_str(), X_OK) == 0) return path.string();
    }
    return "xfconfd";
}

using nlohmann::json;

struct Row {
    const char* name;
    std::vector<std::string> window_manager;
    bool xcompmgr;
    std::vector<std::string> tray_host;
    // The host is xfce4-panel's tray, which shows the icon as a
    // StatusNotifier item (it is the session's watcher): the first square of
    // the panel, its own button.
    bool xfce_panel = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> openbox = {"openbox", "--sm-disable"};
const std::vector<std::string> trayer = {"trayer", "--edge", "top", "--height", "32"};
const std::vector<std::string> tint2 = {"tint2"};
const std::vector<std::string> xfce4_panel = {"xfce4-panel", "--disable-wm-check"};

// One panel along the top with the tray plugin alone, as the panel's
// settings store (xfconf) keeps it: the panel then starts without asking.
constexpr const char* kPanelSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

const Row rows[] = {
    {"OpenboxTrayer", openbox, false, trayer},
    {"OpenboxXcompmgrTint2", openbox, true, tint2},
    {"Xfwm4WithoutCompositorTrayer",
     {"xfwm4", "--compositor=off", "--sm-client-disable"},
     false,
     trayer},
    {"Xfwm4CompositorTint2", {"xfwm4", "--compositor=on", "--sm-client-disable"}, false, tint2},
    {"MutterX11Trayer", {"mutter", "--x11", "--replace", "--sm-disable"}, false, trayer},
    // A StatusNotifier host under mutter, as GNOME's tray extension is: the
    // icon's click comes over the bus, without an event of the program's.
    {"MutterX11Xfce4Panel",
     {"mutter", "--x11", "--replace", "--sm-disable"},
     false,
     xfce4_panel,
     true},
    {"Xfwm4Xfce4Panel",
     {"xfwm4", "--compositor=on", "--sm-client-disable"},
     false,
     xfce4_panel,
     true},
};

// Where the game stands on the 1280x1024 screen, clear of the panels.
constexpr int kGameX = 200, kGameY = 120, kGameW = 900, kGameH = 600;

// A short-lived connection to the test display, for reading what the X
// server and the window manager note.
class X {
  public:
    explicit X(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("cannot open display " + display);
        previous_ = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~X() {
        XSync(d_, False);
        XSetErrorHandler(previous_);
        XCloseDisplay(d_);
    }
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    Window root() const { return DefaultRootWindow(d_); }

    bool owned(const std::string& selection) const {
        return XGetSelectionOwner(d_, XInternAtom(d_, selection.c_str(), False)) != None;
    }

    // The windows of a window-valued property (_NET_ACTIVE_WINDOW, ...).
    std::vector<Window> windows(Window w, const char* property) const {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> out;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, property, False), 0, 4096, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32) {
            auto* ids = reinterpret_cast<unsigned long*>(data);
            out.assign(ids, ids + count);
        }
        if (data) XFree(data);
        return out;
    }

    std::string name(Window w) const {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d_, "UTF8_STRING", False), &type, &format, &count,
                               &after, &data) == Success &&
            data)
            out.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return out;
    }

    bool has(Window w, const char* property) const {
        int n = 0;
        Atom* atoms = XListProperties(d_, w, &n);
        bool found = false;
        Atom wanted = XInternAtom(d_, property, False);
        for (int i = 0; i < n; ++i) found = found || atoms[i] == wanted;
        if (atoms) XFree(atoms);
        return found;
    }

    std::vector<Window> children(Window w) const {
        Window root, parent;
        Window* list = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(d_, w, &root, &parent, &list, &n)) out.assign(list, list + n);
        if (list) XFree(list);
        return out;
    }

    // The root's child that holds `w` (its frame under a reparenting
    // window manager); 0 when `w` is gone.
    Window top_level(Window w) const {
        while (w != 0) {
            Window root, parent;
            Window* list = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, w, &root, &parent, &list, &n)) return 0;
            if (list) XFree(list);
            if (parent == root) return w;
            w = parent;
        }
        return 0;
    }

    // The window that holds the keyboard, or one of its ancestors, is `w`.
    bool focus_within(Window w) const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_, &focus, &revert);
        while (focus != 0 && focus != PointerRoot) {
            if (focus == w) return true;
            Window root, parent;
            Window* list = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, focus, &root, &parent, &list, &n)) return false;
            if (list) XFree(list);
            if (parent == root || parent == 0) return false;
            focus = parent;
        }
        return false;
    }

    // The centre of the classic tray icon titled `title` on the root, as
    // the host embedded it; none while no host shows it.
    std::optional<std::pair<int, int>> icon_centre(const std::string& title) const {
        Window icon = find_icon(root(), title, 0);
        if (!icon) return std::nullopt;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d_, icon, &a) || a.map_state != IsViewable || a.width < 4)
            return std::nullopt;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d_, icon, root(), a.width / 2, a.height / 2, &x, &y, &child);
        return std::pair{x, y};
    }

    // The position of the window below the root that holds `w`, in stacking
    // order (bottom first); -1 when it is not there.
    int stacking_index(Window w) const {
        Window top = top_level(w);
        auto list = children(root());
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == top) return int(i);
        return -1;
    }

  private:
    Window find_icon(Window w, const std::string& title, int depth) const {
        for (Window c : children(w)) {
            if (has(c, "_XEMBED_INFO") && name(c) == title) return c;
            if (depth < 6)
                if (Window found = find_icon(c, title, depth + 1)) return found;
        }
        return 0;
    }

    ::Display* d_;
    int (*previous_)(::Display*, XErrorEvent*);
};

class LifecycleDesktops : public ::testing::TestWithParam<Row> {
  protected:
    LifecycleDesktops()
        : desktop_({.compositor = GetParam().xcompmgr, .session_bus = true}),
          env_(desktop_.environment()) {}

    void SetUp() override {
        const Row& row = GetParam();
        // The settings store of xfwm4 and xfce4-panel, started first so
        // that it reads this desktop's folders (the bus would start it with
        // the test's own), with the panel's settings.
        auto folder =
            std::filesystem::path(desktop_.home()) / "config/xfce4/xfconf/xfce-perchannel-xml";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "xfce4-panel.xml") << kPanelSettings;
        settings_ = std::make_unique<Child>(std::vector<std::string>{xfconfd()}, env_);
        ASSERT_TRUE(wait_until([&] { return bus_has("org.xfce.Xfconf"); }, 20s));
        wm_ = std::make_unique<Child>(row.window_manager, env_);
        ASSERT_TRUE(wait_until(
            [&] {
                X x(display());
                auto check = x.windows(x.root(), "_NET_SUPPORTING_WM_CHECK");
                return !check.empty() && !x.windows(check[0], "_NET_SUPPORTING_WM_CHECK").empty();
            },
            30s))
            << row.window_manager[0] << " did not start";
        tray_ = std::make_unique<Child>(row.tray_host, env_);
        ASSERT_TRUE(wait_until(
            [&] {
                return row.xfce_panel ? bus_has("org.kde.StatusNotifierWatcher")
                                      : X(display()).owned("_NET_SYSTEM_TRAY_S0");
            },
            30s))
            << row.tray_host[0] << " did not start";
        game_ = std::make_unique<GameWindow>(display(), kGameX, kGameY, kGameW, kGameH);
    }

    const std::string& display() const { return desktop_.display(); }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        run_command(args, env_);
    }

    bool bus_has(const std::string& name) {
        return run_command({"/usr/bin/dbus-send", "--session", "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.ListNames"},
                           env_)
                   .find('"' + name + '"') != std::string::npos;
    }

    // Where the player clicks the icon; none while no host shows it.
    std::optional<std::pair<int, int>> icon() {
        if (!GetParam().xfce_panel) return X(display()).icon_centre(kMainTitle);
        // The panel's item for the icon, once the item is registered.
        if (desktop_state()["ok"]["tray"] != true) return std::nullopt;
        for (const auto& panel : find_windows(display(), "xfce4-panel"))
            if (panel.mapped && panel.width > panel.height)
                return std::pair{panel.x + panel.height / 2, panel.y + panel.height / 2};
        return std::nullopt;
    }

    // The tray's menu, as the player uses it: a right click on the icon,
    // then the entry chosen with the keyboard (the menu holds it).
    void choose_in_tray_menu(int entry) {
        auto at = icon();
        ASSERT_TRUE(at);
        xdotool({"mousemove", std::to_string(at->first), std::to_string(at->second)});
        xdotool({"click", "3"});
        for (int i = 0; i <= entry; ++i) xdotool({"key", "Down"});
        xdotool({"key", "Return"});
    }

    std::optional<unsigned long> main_id() {
        auto main = desktop_.window(kMainTitle);
        if (!main || !main->mapped) return std::nullopt;
        return main->id;
    }

    // Main is the active window, holds the keyboard and stands above the
    // game.
    bool main_in_front_and_focused() {
        auto id = main_id();
        if (!id) return false;
        X x(display());
        auto active = x.windows(x.root(), "_NET_ACTIVE_WINDOW");
        return !active.empty() && active[0] == *id && x.focus_within(*id) &&
               x.stacking_index(*id) > x.stacking_index(game_->id());
    }

    // The game has the keyboard and stands above main.
    bool game_in_front() {
        X x(display());
        auto id = main_id();
        return x.focus_within(game_->id()) &&
               (!id || x.stacking_index(game_->id()) > x.stacking_index(*id));
    }

    std::string where() {
        X x(display());
        auto active = x.windows(x.root(), "_NET_ACTIVE_WINDOW");
        auto id = main_id();
        std::string text = "main " + (id ? std::to_string(*id) : std::string("unmapped"));
        text += ", active " + (active.empty() ? std::string("none") : std::to_string(active[0]));
        text += ", main at " + std::to_string(id ? x.stacking_index(*id) : -1) + ", game at " +
                std::to_string(x.stacking_index(game_->id())) + "\n" + desktop_.log();
        return text;
    }

    json desktop_state() {
        return desktop_.await_in(desktop_.main_page(), "__SHELL__.core.invoke('desktop_state')");
    }

    Desktop desktop_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<Child> settings_;
    std::unique_ptr<Child> wm_;
    std::unique_ptr<Child> tray_;
    std::unique_ptr<GameWindow> game_;
};

TEST_P(LifecycleDesktops, ThePlayersJourneyFromTheTrayToItsQuit) {
    // The player is in the game when the program starts at login.
    xdotool({"windowactivate", std::to_string(game_->id())});
    ASSERT_TRUE(wait_until([&] { return game_in_front(); }, 10s));
    desktop_.start({"--minimized"});
    EXPECT_FALSE(desktop_.main_on_screen());

    // The host embeds the icon, and the page learns that a tray shows it.
    ASSERT_TRUE(wait_until([&] { return icon().has_value(); }, 20s)) << desktop_.log();
    ASSERT_TRUE(wait_until([&] { return desktop_state()["ok"]["tray"] == true; }, 10s))
        << desktop_state().dump();
    EXPECT_FALSE(desktop_.main_on_screen());

    // A click on the icon: main in front of the game, with the keyboard.
    auto at = icon();
    ASSERT_TRUE(at);
    xdotool({"mousemove", std::to_string(at->first), std::to_string(at->second)});
    xdotool({"click", "1"});
    EXPECT_TRUE(wait_until([&] { return main_in_front_and_focused(); }, 15s)) << where();

    // Back to the game, then a second launch without a startup id (from a
    // terminal or a script): main comes in front again, focused.
    xdotool({"windowactivate", std::to_string(game_->id())});
    ASSERT_TRUE(wait_until([&] { return game_in_front(); }, 10s)) << where();
    {
        auto second = desktop_.launch();
        EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0));
    }
    EXPECT_TRUE(wait_until([&] { return main_in_front_and_focused(); }, 15s)) << where();

    // The tray's second entry shows the overlay, fitted over the game and
    // above it.
    choose_in_tray_menu(1);
    auto overlay_over_game = [&] {
        auto windows = find_windows(display(), kOverlayTitle);
        if (windows.empty() || !windows[0].mapped) return false;
        const auto& o = windows[0];
        X x(display());
        return json::array({o.x, o.y, o.width, o.height}) == game_->client_area() &&
               x.stacking_index(o.id) > x.stacking_index(game_->id());
    };
    EXPECT_TRUE(wait_until(overlay_over_game, 20s)) << game_->client_area() << where();

    // The clickable mode by its shortcut (the main page registers it as it
    // draws its rows), a click on the overlay's minimap box, which the
    // overlay takes, not the game, then Escape ends the mode: the pointer
    // passes through to the game again.
    ASSERT_TRUE(wait_until(
        [&] {
            return desktop_.main_page().execute(
                       "return document.querySelectorAll('#hotkeys > *').length;") == json(5);
        },
        20s));
    WebDriver& overlay = desktop_.overlay_page();
    overlay.execute(
        "window.__presses = 0; window.addEventListener('pointerdown', () => { "
        "window.__presses += 1; }, true); return true;");
    auto interactive = [&] {
        return overlay.execute("return document.body.classList.contains('interactive');") ==
               json(true);
    };
    auto click_through = [&](bool on) {
        auto w = desktop_.window(kOverlayTitle);
        return w && w->mapped && w->input_shape_empty == on;
    };
    // The player is back in the game, whose keys go to it.
    game_->activate();
    ASSERT_TRUE(wait_until([&] { return game_->focused(); }, 10s)) << where();
    const std::size_t game_clicks = game_->clicks().size();
    press_key(display(), "0", {"Control_L", "Shift_L"});
    ASSERT_TRUE(wait_until(interactive, 10s)) << desktop_.log();
    ASSERT_TRUE(wait_until([&] { return click_through(false); }, 10s));
    json box = overlay.execute(
        "const r = document.getElementById('minimap').getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    json area = game_->client_area();
    xdotool({"mousemove", std::to_string(area[0].get<int>() + box[0].get<int>()),
             std::to_string(area[1].get<int>() + box[1].get<int>())});
    xdotool({"click", "1"});
    EXPECT_TRUE(
        wait_until([&] { return overlay.execute("return window.__presses;") == json(1); }, 10s));
    EXPECT_EQ(game_->clicks().size(), game_clicks);
    press_key(display(), "Escape");
    EXPECT_TRUE(wait_until([&] { return !interactive(); }, 10s));
    EXPECT_TRUE(wait_until([&] { return click_through(true); }, 10s));
    // The keyboard is the game's again: the next key reaches it.
    EXPECT_TRUE(wait_until([&] { return game_->focused(); }, 10s)) << where();
    const std::size_t keys = game_->keys().size();
    press_key(display(), "q");
    EXPECT_TRUE(game_->wait_key("q", keys, 10s)) << where();
    EXPECT_TRUE(wait_until(overlay_over_game, 10s));

    // Another workspace (a browser, a chat): the overlay is not seen
    // there, and it is back over the game with the game's workspace.
    switch_workspace(display(), 1);
    ASSERT_TRUE(wait_until([&] { return current_workspace(display()) == 1; }, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
            auto o = desktop_.window(kOverlayTitle);
            return o && !o->mapped;
        },
        10s));
    switch_workspace(display(), 0);
    ASSERT_TRUE(wait_until([&] { return current_workspace(display()) == 0; }, 10s));
    EXPECT_TRUE(wait_until(overlay_over_game, 10s)) << where();

    // "Salir", the menu's last entry: the program ends with 0.
    choose_in_tray_menu(3);
    EXPECT_EQ(desktop_.program().wait_exit(20s), std::optional<int>(0)) << desktop_.log();
}

INSTANTIATE_TEST_SUITE_P(Rows, LifecycleDesktops, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvo::testing::gui
