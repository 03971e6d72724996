// The facility inside a GTK program: its own X connection is served by the
// GTK main loop, and its error traps neither end the process nor disturb
// GDK's own error handling on the same display.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay_commands/hotkeys.hpp"
#include "x_test_env.hpp"

// GDK's X11 header brings Xlib's macros: after GoogleTest's headers.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using namespace std::chrono_literals;
using tarvo::testing::ChildProcess;
using tarvo::testing::pump_until;
using tarvo::testing::read_line;
using tarvo::testing::run;
using tarvo::testing::XvfbServer;

TEST(GlobalHotkeysBesideGtk, PressesArriveThroughTheGtkMainLoopAndErrorsStayTrapped) {
    XvfbServer x;
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(window);

    tarvo::overlay_commands::Hotkeys hotkeys;
    std::vector<std::string> sent;
    auto facility = tarvo::platform::HotkeyFacility::open(
        [&](const tarvo::platform::Shortcut& s, tarvo::platform::ShortcutState state) {
            tarvo::overlay_commands::on_global_shortcut(
                hotkeys, s, state, [&](const std::string& a) { sent.push_back(a); });
        });
    ASSERT_TRUE(facility) << facility.error();

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ChildProcess other({TARVO_TEST_GRAB_KEY, "F2", "ctrl,shift", "hold"}, x.display(), out[1]);
    close(out[1]);
    ASSERT_EQ(read_line(out[0], 10s), "grabbed");
    close(out[0]);

    // The BadAccess of the held combination is trapped while GDK's handler
    // is the process's X error handler.
    EXPECT_EQ(
        tarvo::overlay_commands::set_hotkeys(
            *facility.value(), hotkeys,
            {{"Ctrl+Shift+F1", "camp:ownBlue"}, {"Ctrl+Shift+F2", "camp:ownRed"}}),
        std::vector<std::string>{"Ctrl+Shift+F2: this key combination is held by another program"});

    ASSERT_EQ(run({"xdotool", "key", "ctrl+shift+F1"}, x.display()), 0);
    ASSERT_TRUE(pump_until([&] { return !sent.empty(); }));
    EXPECT_EQ(sent, std::vector<std::string>{"camp:ownBlue"});

    // GDK's own traps still see errors on GDK's connection.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XMapWindow(GDK_DISPLAY_XDISPLAY(display), static_cast<Window>(0x7ffffff0));
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), BadWindow);

    gtk_widget_destroy(window);
}

}  // namespace
