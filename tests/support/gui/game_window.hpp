#pragma once
// A stand-in for the game's window on a test display: a plain top-level X
// window with the game's exact title, at a known geometry, owned by an X
// connection of the test's own. It moves, resizes, minimises and unmaps on
// command, and records the pointer buttons pressed inside it, so a test can
// prove that a click went through a window above it.
//
// Used from the test's thread only. Errors throw std::runtime_error.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::testing::gui {

inline constexpr const char* kGameWindowTitle = "League of Legends (TM) Client";

class GameWindow {
  public:
    // A button press the window received: the button and where, in the
    // window's own coordinates.
    struct Click {
        int button = 0;
        int x = 0, y = 0;
    };

    // Mapped at once; no window manager moves it, with one the position is
    // the manager's to settle (wait for client_area()).
    GameWindow(const std::string& display, int x, int y, int width, int height,
               const std::string& title = kGameWindowTitle);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    void map();
    void unmap();
    void move(int x, int y);
    void resize(int width, int height);
    // Asks the window manager to minimise it (nothing happens without one).
    void iconify();
    // Puts it above its siblings.
    void raise();

    // The client area as the X server has it: [x, y, width, height], the
    // origin on the root window.
    nlohmann::json client_area();
    // Every button press received so far, oldest first.
    std::vector<Click> clicks();
    unsigned long id() const { return window_; }

  private:
    void* display_ = nullptr;  // ::Display*, Xlib kept out of the header
    unsigned long root_ = 0;
    unsigned long window_ = 0;
    std::vector<Click> clicks_;
};

}  // namespace tarvo::testing::gui
