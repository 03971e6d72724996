// A GTK program with one window, "Tarvo", and the single-instance facility: a
// stand-in for the desktop program's first and later launches. The window
// starts hidden unless an argument is "--show". A later launch hands over, and
// the running one shows, restores and raises its window with the launch's
// startup id.
// Prints "primary <window id>" or "forwarded"; then "shown" per hand-over.
// Standard input: "state" prints {"visible", "iconified", "active"}; "exit".
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/single_instance.hpp"

using tarvo::platform::LaunchInfo;
using tarvo::platform::SingleInstance;

namespace {

GtkWidget* window = nullptr;
std::string input;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void show_main(const LaunchInfo& launch) {
    // The startup id carries the launch's timestamp, which lets the window
    // manager give this window the focus that the later launch was given.
    if (!launch.startup_id.empty())
        gtk_window_set_startup_id(GTK_WINDOW(window), launch.startup_id.c_str());
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    say("shown");
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    std::string command = line;
    g_free(line);
    if (command == "state\n") {
        GdkWindow* gdk = gtk_widget_get_window(window);
        bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
        say(nlohmann::json({{"visible", bool(gtk_widget_get_visible(window))},
                            {"iconified", iconified},
                            {"active", bool(gtk_window_is_active(GTK_WINDOW(window)))}})
                .dump());
    } else if (command == "exit\n") {
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    LaunchInfo self = LaunchInfo::current(argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        say("error no display");
        return 4;
    }
    auto acquired = SingleInstance::acquire(self, show_main);
    if (!acquired) {
        say("error " + acquired.error());
        return 3;
    }
    SingleInstance single = std::move(acquired).value();
    if (single.role() == SingleInstance::Role::forwarded) {
        say("forwarded");
        return 0;
    }
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tarvo");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_widget_realize(window);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--show") gtk_widget_show(window);
    }
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    say("primary " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    gtk_main();
    g_io_channel_unref(in);
    return 0;
}
