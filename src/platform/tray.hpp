#pragma once
// The tray icon: a StatusNotifierItem on the session bus with a dbusmenu menu,
// or, while no StatusNotifierWatcher is present, a classic system-tray icon.
// Exactly one of the two shows at a time: when a watcher appears, the item is
// registered with it and the classic icon goes; when it vanishes, the classic
// icon comes back. The classic icon is an X11 one: under Wayland, and on an X
// desktop without a notification area, nothing shows the icon until a watcher
// comes, which the tray reports (on_shown).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tarvo::platform {

// Straight (not premultiplied) RGBA, 4 bytes per pixel, rows top to bottom.
struct TrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct TrayMenuEntry {
    std::string id;
    std::string label;
};

struct TraySpec {
    std::string id;       // the item's id
    std::string title;    // the application's name
    std::string tooltip;  // shown over the icon
    TrayImage icon;
    std::vector<TrayMenuEntry> menu;  // in this order, all enabled, no separators
    // Main thread. A left-button release on the classic icon, or Activate from
    // the StatusNotifier host (its primary click). Nothing else calls it.
    std::function<void()> on_activate;
    // Main thread. A menu entry was chosen; the argument is the entry's id.
    std::function<void(const std::string& entry_id)> on_menu;
    // Main thread. Whether a tray host shows the icon: a watcher took the
    // item, or a notification area embedded the classic icon. Called once the
    // first answer is known, then on every change.
    std::function<void(bool shown)> on_shown;
};

class Tray {
  public:
    enum class Backend {
        none,             // not shown yet (waiting to learn whether a watcher exists)
        status_notifier,  // registered with a StatusNotifierWatcher
        status_icon,      // the classic icon
    };

    // Main thread, after GTK is initialised (the classic icon needs a display).
    // Errors: an icon without pixels or of the wrong size. Without a session
    // bus and without an X display the tray shows nothing (on_shown(false)).
    static Result<Tray> create(TraySpec spec);

    Tray(Tray&&) noexcept;
    Tray& operator=(Tray&&) noexcept;
    ~Tray();

    Backend backend() const;
    // What on_shown last reported; none before the first answer.
    std::optional<bool> shown() const;

    // The toolkit objects of the classic icon (GtkStatusIcon*, GtkMenu*), null
    // while it is not shown. For tests and diagnostics.
    struct NativeHandles {
        void* status_icon = nullptr;
        void* menu = nullptr;
    };
    NativeHandles native_handles() const;

    // The bus name under which the StatusNotifierItem is served ("" without a bus).
    std::string bus_name() const;

  private:
    struct Impl;
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::platform
