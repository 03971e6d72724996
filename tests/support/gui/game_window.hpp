#pragma once
// A stand-in for the game's window on a test display: a plain top-level X
// window with the game's exact title, at a known geometry, owned by an X
// connection of the test's own. It moves, resizes, minimises and unmaps on
// command, and records the pointer buttons pressed inside it, the keys it
// receives and the keyboard focus it gains and loses, so a test can prove
// that a click went through a window above it and that the player's keys
// reach the game. It takes the focus as an ordinary application does
// (WM_HINTS input: the window manager gives it the focus).
//
// Used from the test's thread only. Errors throw std::runtime_error.

#include <chrono>
#include <optional>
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

    // A key press the window received: its keysym's name (XKeysymToString,
    // e.g. "q", "Escape") and the server time of the press.
    struct Key {
        std::string keysym;
        unsigned long time = 0;
    };
    // A FocusIn (`in`) or FocusOut the window received, with the event's
    // mode and detail (NotifyNormal, NotifyGrab, ...; NotifyAncestor, ...).
    struct Focus {
        bool in = false;
        int mode = 0;
        int detail = 0;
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

    // Asks the window manager to make it the active window
    // (_NET_ACTIVE_WINDOW, as a pager does); without one it takes the input
    // focus itself.
    void activate();
    // Sets the X input focus on itself, as a program may where the window
    // manager gives it none (a headless Wayland compositor has no seat
    // keyboard to focus with).
    void take_focus();
    // Asks the window manager to move it to workspace `index`
    // (_NET_WM_DESKTOP).
    void move_to_workspace(long index);
    // Its workspace as the window manager notes it (_NET_WM_DESKTOP); none
    // without the note. 0xFFFFFFFF: on all of them.
    std::optional<long> workspace();
    // Mapped on the X server (viewable): false while a window manager
    // keeps it unmapped (on a workspace not shown; minimised by one that
    // unmaps, as openbox does, not mutter).
    bool viewable();

    // The client area as the X server has it: [x, y, width, height], the
    // origin on the root window.
    nlohmann::json client_area();
    // Every button press received so far, oldest first.
    std::vector<Click> clicks();
    // Every key press received so far, oldest first.
    std::vector<Key> keys();
    // Every focus change received so far, oldest first.
    std::vector<Focus> focus_changes();
    // The X input focus is on the window (or inside it).
    bool focused();
    // Waits until a press of this keysym (as in Key) arrived, received
    // after the first `after` presses; false when none came within `limit`.
    bool wait_key(const std::string& keysym, std::size_t after = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
    unsigned long id() const { return window_; }

  private:
    // Reads every event that arrived into the records.
    void pump();

    void* display_ = nullptr;  // ::Display*, Xlib kept out of the header
    unsigned long root_ = 0;
    unsigned long window_ = 0;
    std::vector<Click> clicks_;
    std::vector<Key> keys_;
    std::vector<Focus> focus_;
};

// What the player does to the desktop, on the display's root window: the
// X input focus now (a window id, 0 for none or PointerRoot), the active
// window and the workspace shown as the window manager notes them, and a
// switch to another workspace asked as a pager asks.
unsigned long input_focus(const std::string& display);
std::optional<unsigned long> active_window(const std::string& display);
std::optional<long> current_workspace(const std::string& display);
// Where the window (or the window manager's frame around it) stands in the
// stacking order of the root's children, bottom first; -1 if nowhere.
int stacking_index(const std::string& display, unsigned long window);
void switch_workspace(const std::string& display, long index);
// Presses and releases one key by its keysym name as the player's keyboard
// would (XTest), e.g. "q" or "Escape", with the `modifiers` (keysym names
// such as "Control_L") held down around it.
void press_key(const std::string& display, const std::string& keysym,
               const std::vector<std::string>& modifiers = {});

}  // namespace tarvo::testing::gui
