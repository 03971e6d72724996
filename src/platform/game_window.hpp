#pragma once
// Finding a top-level window by its exact title and reading where its client
// area lies on the screen.
//
// Thread affinity: a WindowLocator belongs to the thread that opened it (the
// main thread in the program).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarvo::platform {

// A rectangle in screen pixels; x and y may be negative on a monitor left of
// or above the primary one.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class WindowLocator {
  public:
    // Connects to the display named by `display_name` (empty: the default
    // display).
    static Result<std::unique_ptr<WindowLocator>> open(const std::string& display_name = {});

    ~WindowLocator();
    WindowLocator(const WindowLocator&) = delete;
    WindowLocator& operator=(const WindowLocator&) = delete;

    // The client area of the topmost top-level window whose title is exactly
    // `title`: its top-left corner on the screen and its size. Nothing when no
    // such window exists, when it is minimised or not shown, or when its
    // geometry cannot be read or is empty. Never fails: window-system errors
    // (a window that vanishes meanwhile) give nothing.
    std::optional<ScreenRect> client_area_of(std::string_view title);

    // Where the topmost top-level window of this title stands among the
    // window manager's workspaces.
    struct Workspace {
        std::uint64_t window = 0;  // its X window id
        // False only when the manager notes it on a workspace other than
        // the one shown (it is on every one, or the manager has none, or
        // says nothing: true).
        bool shown = true;
    };
    // Nothing when no such window exists. Never fails, as client_area_of.
    std::optional<Workspace> workspace_of(std::string_view title);

    struct Impl;

  private:
    explicit WindowLocator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::platform
