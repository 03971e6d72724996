// The GTK main loop and the exit request. init_toolkit, run_main_loop and
// the window work run on the main thread; post_to_main and request_exit may
// be called from any thread.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/webview.hpp"

namespace tarvo::platform {

namespace {

// Main loop and exit request. The loop is created before any window, so an
// exit request that arrives early is kept until the loop starts.
std::mutex g_loop_mutex;
GMainLoop* g_loop = nullptr;     // guarded by g_loop_mutex
bool g_loop_running = false;     // guarded by g_loop_mutex
std::optional<int> g_exit_code;  // guarded by g_loop_mutex

gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (...) {
        // A posted task's failure must not cross into GLib.
    }
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

Result<void> init_toolkit(int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return fail("no se pudo abrir la pantalla (DISPLAY)");
    std::lock_guard lock(g_loop_mutex);
    if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
    return {};
}

int run_main_loop() {
    GMainLoop* loop;
    {
        std::lock_guard lock(g_loop_mutex);
        if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
        if (g_exit_code) return *g_exit_code;
        loop = g_loop;
        g_loop_running = true;
    }
    g_main_loop_run(loop);
    std::lock_guard lock(g_loop_mutex);
    g_loop_running = false;
    return g_exit_code.value_or(0);
}

void post_to_main(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_posted,
                               new std::function<void()>(std::move(task)), nullptr);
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
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_loop, nullptr);
    } else {
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

}  // namespace tarvo::platform
