// The tray icon against a real session bus and a real X display: a fake
// StatusNotifierWatcher (which also plays the tray host) registers the item,
// reads it and clicks it; without a watcher the classic icon stands in.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/tray.hpp"
#include "testkit.hpp"

using nlohmann::json;
using tarvo::platform::Tray;
using tarvo::testkit::Child;
using namespace std::chrono_literals;

namespace {

// One bus and one display for the whole process: GLib keeps its session-bus
// connection and GTK its display for the life of the process.
class DesktopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<tarvo::testkit::TempHome>();
        bus_ = std::make_unique<tarvo::testkit::SessionBus>();
        display_ = std::make_unique<tarvo::testkit::Display>();
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    void TearDown() override {
        display_.reset();
        bus_.reset();
        home_.reset();
    }

  private:
    std::unique_ptr<tarvo::testkit::TempHome> home_;
    std::unique_ptr<tarvo::testkit::SessionBus> bus_;
    std::unique_ptr<tarvo::testkit::Display> display_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

const std::vector<std::string> labels = {"Abrir Tarvo", "Mostrar u ocultar el overlay",
                                         "Buscar actualizaciones", "Salir"};
const std::vector<std::string> ids = {"open", "overlay", "update", "quit"};

class TrayTest : public ::testing::Test {
  protected:
    tarvo::platform::TraySpec spec() {
        tarvo::platform::TraySpec s;
        s.id = "main";
        s.title = "Tarvo";
        s.tooltip = "Tarvo";
        // Two pixels whose channels all differ, to see the byte order.
        s.icon = {2, 1, {1, 2, 3, 4, 250, 128, 0, 255}};
        for (std::size_t i = 0; i < ids.size(); ++i) s.menu.push_back({ids[i], labels[i]});
        s.on_activate = [this] { ++activations_; };
        s.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
        s.on_shown = [this](bool shown) { shown_.push_back(shown); };
        return s;
    }

    Tray make_tray() {
        auto tray = Tray::create(spec());
        if (!tray) throw std::runtime_error(tray.error());
        return std::move(tray).value();
    }

    std::unique_ptr<Child> start_watcher(bool reject = false) {
        std::vector<std::string> argv = {"/usr/bin/python3", TARVO_FAKE_SNI_WATCHER};
        if (reject) argv.push_back("--reject");
        auto watcher = std::make_unique<Child>(argv);
        EXPECT_EQ(next_event(*watcher, "ready")["event"], "ready");
        return watcher;
    }

    // Runs the main loop (the tray answers the watcher from it) until the
    // watcher reports `event`; null when it does not in time.
    json next_event(Child& watcher, const std::string& event,
                    std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (auto line = watcher.read_line(5ms)) {
                json j = json::parse(*line);
                if (j["event"] == event) return j;
                if (j["event"] == "error") ADD_FAILURE() << *line;
            }
        }
        ADD_FAILURE() << "no " << event << " from the watcher";
        return nullptr;
    }

    json command(Child& watcher, const std::string& line, const std::string& event) {
        watcher.write_line(line);
        return next_event(watcher, event);
    }

    static bool wait_backend(const Tray& tray, Tray::Backend backend) {
        return tarvo::testkit::iterate_until([&] { return tray.backend() == backend; }, 10s);
    }

    // Waits until the tray's last report is `shown`.
    bool wait_shown(const Tray& tray, bool shown) {
        return tarvo::testkit::iterate_until(
            [&] { return tray.shown() == shown && !shown_.empty() && shown_.back() == shown; },
            10s);
    }

    int activations_ = 0;
    std::vector<std::string> chosen_;
    std::vector<bool> shown_;  // what on_shown reported, in order
};

}  // namespace

TEST_F(TrayTest, RegistersWithTheWatcherAndDescribesItself) {
    auto watcher = start_watcher();
    Tray tray = make_tray();
    json registered = next_event(*watcher, "registered");
    EXPECT_EQ(registered["service"], tray.bus_name());
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_notifier));
    EXPECT_EQ(tray.native_handles().status_icon, nullptr);

    json props = command(*watcher, "props", "props")["value"];
    EXPECT_EQ(props["Id"], "main");
    EXPECT_EQ(props["Title"], "Tarvo");
    EXPECT_EQ(props["Category"], "ApplicationStatus");
    EXPECT_EQ(props["Status"], "Active");
    EXPECT_EQ(props["ItemIsMenu"], false);
    EXPECT_EQ(props["Menu"], "/MenuBar");
    EXPECT_EQ(props["ToolTip"], json::parse(R"(["", [], "Tarvo", ""])"));
    // ARGB32 in network byte order.
    EXPECT_EQ(props["IconPixmap"], json::parse(R"([[2, 1, [4, 1, 2, 3, 255, 250, 128, 0]]])"));
}

TEST_F(TrayTest, TheHostsClicksReachTheCallbacks) {
    auto watcher = start_watcher();
    Tray tray = make_tray();
    next_event(*watcher, "registered");

    json items = command(*watcher, "layout", "layout")["items"];
    ASSERT_EQ(items.size(), labels.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(items[i]["label"], labels[i]);
        EXPECT_NE(items[i].value("enabled", true), false);
        EXPECT_NE(items[i].value("visible", true), false);
        EXPECT_FALSE(items[i].contains("children-display"));  // no submenus
    }
    // Each entry, chosen in the host's menu, names itself; in reverse order to
    // show that ids, not positions, travel.
    for (std::size_t i = items.size(); i-- > 0;) {
        command(*watcher, "click " + std::to_string(items[i]["id"].get<int>()), "done");
        ASSERT_TRUE(
            tarvo::testkit::iterate_until([&] { return chosen_.size() == items.size() - i; }));
        EXPECT_EQ(chosen_.back(), ids[i]);
    }
    EXPECT_EQ(activations_, 0);

    command(*watcher, "activate", "done");
    ASSERT_TRUE(tarvo::testkit::iterate_until([&] { return activations_ == 1; }));
    // A middle click (SecondaryActivate) is not an activation.
    command(*watcher, "secondary", "done");
    command(*watcher, "props", "props");  // one more round trip
    EXPECT_EQ(activations_, 1);
    EXPECT_EQ(chosen_.size(), ids.size());
}

TEST_F(TrayTest, ClassicIconUntilAWatcherAppearsAndAfterItGoes) {
    Tray tray = make_tray();
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_icon));
    auto* icon = static_cast<GtkStatusIcon*>(tray.native_handles().status_icon);
    ASSERT_NE(icon, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* tooltip = gtk_status_icon_get_tooltip_text(icon);
    EXPECT_STREQ(tooltip, "Tarvo");
    g_free(tooltip);
    EXPECT_TRUE(gtk_status_icon_get_visible(icon));
    GdkPixbuf* pixbuf = gtk_status_icon_get_pixbuf(icon);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    EXPECT_EQ(std::vector<int>(pixels, pixels + 8),
              (std::vector<int>{1, 2, 3, 4, 250, 128, 0, 255}));
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The display has no notification area: nothing shows the icon.
    ASSERT_TRUE(wait_shown(tray, false));

    // The watcher comes: the same item registers and the classic icon goes.
    auto watcher = start_watcher();
    EXPECT_EQ(next_event(*watcher, "registered")["service"], tray.bus_name());
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_notifier));
    EXPECT_EQ(tray.native_handles().status_icon, nullptr);
    EXPECT_EQ(tray.native_handles().menu, nullptr);
    ASSERT_TRUE(wait_shown(tray, true));

    // The watcher goes (a panel restart): the classic icon comes back.
    watcher->write_line("exit");
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_icon));
    EXPECT_NE(tray.native_handles().status_icon, nullptr);
    ASSERT_TRUE(wait_shown(tray, false));
    EXPECT_EQ(shown_, (std::vector<bool>{false, true, false}));
    // And it registers again when a new watcher comes.
    auto second = start_watcher();
    next_event(*second, "registered");
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_notifier));
}

TEST_F(TrayTest, ARefusedRegistrationKeepsTheClassicIcon) {
    auto watcher = start_watcher(/*reject=*/true);
    Tray tray = make_tray();
    next_event(*watcher, "rejected");
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_icon));
    EXPECT_NE(tray.native_handles().status_icon, nullptr);
}

TEST_F(TrayTest, ClassicIconActivatesOnALeftReleaseOnly) {
    Tray tray = make_tray();
    ASSERT_TRUE(wait_backend(tray, Tray::Backend::status_icon));
    auto* icon = tray.native_handles().status_icon;
    struct Case {
        GdkEventType type;
        guint button;
        int activations;
    };
    const Case cases[] = {
        {GDK_BUTTON_RELEASE, 1, 1}, {GDK_BUTTON_RELEASE, 3, 0}, {GDK_BUTTON_RELEASE, 2, 0},
        {GDK_2BUTTON_PRESS, 1, 0},  {GDK_BUTTON_PRESS, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.button));
        activations_ = 0;
        GdkEvent* event = gdk_event_new(c.type);
        event->button.button = c.button;
        gboolean handled = FALSE;
        const char* signal =
            c.type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event";
        g_signal_emit_by_name(icon, signal, event, &handled);
        gdk_event_free(event);
        EXPECT_EQ(activations_, c.activations);
    }

    // The right button's menu: the four entries in order, each naming its id.
    g_signal_emit_by_name(icon, "popup-menu", 3u, GDK_CURRENT_TIME);
    auto* menu = static_cast<GtkWidget*>(tray.native_handles().menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(tarvo::testkit::iterate_until([&] { return gtk_widget_get_mapped(menu); }));
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    std::vector<std::string> shown;
    for (GList* l = children; l; l = l->next) {
        shown.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(l->data)));
        gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
    }
    g_list_free(children);
    EXPECT_EQ(shown, labels);
    EXPECT_EQ(chosen_, ids);
    EXPECT_EQ(activations_, 0);
}

TEST_F(TrayTest, RefusesAnIconWithoutPixels) {
    struct Case {
        tarvo::platform::TrayImage icon;
        const char* error;
    };
    const Case cases[] = {
        {{0, 0, {}}, "La bandeja no tiene icono"},
        {{16, 16, {}}, "La bandeja no tiene icono"},
        {{2, 2, {1, 2, 3, 4}}, "El icono de la bandeja tiene un tamaño incorrecto"},
    };
    for (const auto& c : cases) {
        auto s = spec();
        s.icon = c.icon;
        auto tray = Tray::create(s);
        ASSERT_FALSE(tray);
        EXPECT_EQ(tray.error(), c.error);
    }
}
