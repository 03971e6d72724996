// The GTK main loop and the exit request. init_toolkit, run_main_loop and
// the window work run on the main thread; post_to_main and request_exit may
// be called from any thread.

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/webview.hpp"

namespace tarvo::platform {

namespace {

// Main loop and exit request. The loop is created before any window, so an
// exit request that arrives early is kept until the loop starts.
std::mutex g_loop_mutex;
GMainLoop* g_loop = nullptr;     // guarded by g_loop_mutex
std::string g_chosen_backend;    // main thread, set by init_toolkit
bool g_loop_running = false;     // guarded by g_loop_mutex
std::optional<int> g_exit_code;  // guarded by g_loop_mutex
// Set by the loop's last act on the main thread: from then on posted work is
// dropped, since the windows it would touch are being torn down and GLib
// would run it on the posting thread.
bool g_loop_ended = false;  // guarded by g_loop_mutex

bool loop_ended() {
    std::lock_guard lock(g_loop_mutex);
    return g_loop_ended;
}

void run_task(std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        // A posted task's failure must not cross into GLib.
    }
}

gboolean run_posted(gpointer data) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    if (!loop_ended()) run_task(*task);
    return G_SOURCE_REMOVE;
}

// Main thread, inside the loop.
void end_loop(GMainLoop* loop) {
    {
        std::lock_guard lock(g_loop_mutex);
        g_loop_ended = true;
    }
    g_main_loop_quit(loop);
}

}  // namespace

Result<void> init_toolkit(int& argc, char**& argv) {
    // The game's window, the global shortcuts and the overlay's place over
    // the game are X11 facilities, and a Wayland window cannot place itself.
    // So where an X server is at hand (Xwayland in a Wayland session) and
    // the user chose no backend, the toolkit takes X11; Wayland remains for
    // a session without one.
    const char* backend = std::getenv("GDK_BACKEND");
    const char* display = std::getenv("DISPLAY");
    g_chosen_backend = backend ? backend : "";
    if ((!backend || !*backend) && display && *display) gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(&argc, &argv)) return fail("no se pudo abrir la pantalla (DISPLAY)");
    std::lock_guard lock(g_loop_mutex);
    if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
    return {};
}

const std::string& chosen_backend() { return g_chosen_backend; }

bool x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

int run_main_loop() {
    GMainLoop* loop;
    {
        std::lock_guard lock(g_loop_mutex);
        if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
        if (g_exit_code) {
            g_loop_ended = true;
            return *g_exit_code;
        }
        loop = g_loop;
        g_loop_running = true;
    }
    g_main_loop_run(loop);
    std::lock_guard lock(g_loop_mutex);
    g_loop_running = false;
    g_loop_ended = true;
    return g_exit_code.value_or(0);
}

void post_to_main(std::function<void()> task) {
    if (g_main_context_is_owner(g_main_context_default())) {
        // The main thread inside the loop: at once, in order; after the
        // loop's end (a teardown that runs the context) dropped as below.
        if (!loop_ended()) run_task(task);
        return;
    }
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    {
        // Queued, never run here: a context that no thread owns (before the
        // loop or after it) would otherwise run it on this thread.
        std::lock_guard lock(g_loop_mutex);
        if (!g_loop_ended) {
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(source, &run_posted, boxed.release(), nullptr);
            g_source_attach(source, nullptr);
            g_source_unref(source);
        }
    }
    // After the loop ended: dropped here, outside the lock (what it holds
    // may post again as it goes).
}

void request_exit(int code) {
    std::lock_guard lock(g_loop_mutex);
    if (g_exit_code) return;  // the first request decides
    g_exit_code = code;
    if (g_loop) {
        // Quit from inside the loop: a quit sent to a loop that has not
        // started yet would be lost, and run_main_loop checks the code first.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer loop) {
                end_loop(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_loop, nullptr);
    } else {
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

void exit_on_termination_signals(int code) {
    for (int signal : {SIGTERM, SIGINT}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                request_exit(GPOINTER_TO_INT(data));
                return G_SOURCE_CONTINUE;
            },
            GINT_TO_POINTER(code));
    }
}

}  // namespace tarvo::platform
