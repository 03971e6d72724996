// game_rect on a real X server: test windows with the game's title, with and
// without a window manager (openbox), moved, resized, minimised, unmapped, and
// windows whose titles only come close.

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "overlay_commands/game_rect.hpp"
#include "x_test_env.hpp"

// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using tarvo::overlay_commands::game_rect;
using tarvo::overlay_commands::kGameWindowTitle;
using tarvo::platform::WindowLocator;
using tarvo::testing::run;
using tarvo::testing::XvfbServer;
using Rect = std::array<std::int32_t, 4>;

// Polls `fn` until it answers true, for at most `timeout`.
bool eventually(const std::function<bool()>& fn, std::chrono::milliseconds timeout = 10s) {
    // After the deadline fn is tried one last time, so a condition that turns true right at the
    // deadline still counts.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fn()) {
        if (std::chrono::steady_clock::now() >= deadline) return fn();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Which title properties create sets: WM_NAME, _NET_WM_NAME, or both.
enum TitleForm { kBothNames, kNetWmNameOnly, kWmNameOnly };

// An X client of the test's own that owns the test windows.
class WindowOwner {
  public:
    explicit WindowOwner(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
    }
    ~WindowOwner() { XCloseDisplay(display_); }

    // The position and size hints are marked as set by the user, and the title goes into the
    // chosen properties. XSync makes the server hold the mapped window before create returns.
    Window create(const std::string& title, int x, int y, int width, int height,
                  TitleForm form = kBothNames) {
        Window root = DefaultRootWindow(display_);
        Window w = XCreateSimpleWindow(display_, root, x, y, width, height, 0, 0, 0);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display_, w, &hints);
        if (form != kNetWmNameOnly) XStoreName(display_, w, title.c_str());
        if (form != kWmNameOnly) {
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False),
                            XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
        }
        XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    void unmap(Window w) {
        XUnmapWindow(display_, w);
        XSync(display_, False);
    }
    void destroy(Window w) {
        XDestroyWindow(display_, w);
        XSync(display_, False);
    }

    // The window's client area as the server reports it (origin on the
    // screen, size), and the origin of the outermost frame around it.
    Rect geometry(Window w) {
        XWindowAttributes a;
        XGetWindowAttributes(display_, w, &a);
        int x = 0;
        int y = 0;
        Window child = 0;
        // Translating the window's own (0,0) to the root gives its screen origin even inside a
        // frame. a.x and a.y would be relative to the parent.
        XTranslateCoordinates(display_, w, a.root, 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }
    // Whether the window manager has put a frame around the window yet.
    bool is_framed(Window w) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // A parent other than the root means a window manager has reparented the window into a
        // frame.
        bool framed = XQueryTree(display_, w, &root, &parent, &children, &count) && parent != root;
        if (children != nullptr) XFree(children);
        return framed;
    }
    std::array<int, 2> frame_origin(Window w) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window top = w;
        // Walks up the parents until it reaches the direct child of the root. That outermost
        // window's x and y are its position on the screen. Each step frees the child list of the
        // step before.
        while (XQueryTree(display_, top, &root, &parent, &children, &count) && parent != root) {
            if (children != nullptr) XFree(children);
            children = nullptr;
            top = parent;
        }
        if (children != nullptr) XFree(children);
        XWindowAttributes a;
        XGetWindowAttributes(display_, top, &a);
        return {a.x, a.y};
    }

  private:
    Display* display_;
};

// The window id as a decimal string, for the command-line tools below.
std::string id_of(Window w) { return std::to_string(static_cast<unsigned long>(w)); }

// Each test gets its own X server. A test that needs a window manager starts it before opening the
// locator.
class GameRect : public ::testing::Test {
  protected:
    void open_locator() {
        auto opened = WindowLocator::open(x.display());
        ASSERT_TRUE(opened) << opened.error();
        locator = std::move(opened).value();
    }
    std::optional<Rect> answer() { return game_rect(locator.get()); }

    XvfbServer x;
    std::unique_ptr<WindowLocator> locator;
};

TEST_F(GameRect, WithoutAnyWindowAnswersNull) {
    open_locator();
    EXPECT_EQ(answer(), std::nullopt);
    // A null locator also answers null.
    EXPECT_EQ(game_rect(nullptr), std::nullopt);
}

TEST_F(GameRect, WithoutAWindowManagerTheTreeWalkFindsTheWindowByEitherTitleProperty) {
    open_locator();
    WindowOwner owner(x.display());
    const struct {
        TitleForm form;
        int x, y, width, height;
    } cases[] = {
        {kBothNames, 0, 0, 1600, 1200},
        {kNetWmNameOnly, 200, 150, 1280, 720},
        {kWmNameOnly, -120, 40, 800, 600},  // partly on a monitor to the left
    };
    for (const auto& c : cases) {
        Window w = owner.create(kGameWindowTitle, c.x, c.y, c.width, c.height, c.form);
        EXPECT_EQ(answer(), (Rect{c.x, c.y, c.width, c.height})) << c.form;
        owner.destroy(w);
        EXPECT_EQ(answer(), std::nullopt) << "after destroying, form " << c.form;
    }
}

// Over generated windows without a window manager: the game's window at any
// place and size, under and over other windows, some of whose titles come
// close. The answer is the game window's client area exactly, or null
// exactly when no window has the title; it never names another window.
TEST_F(GameRect, OverGeneratedWindowsAnswersTheGameWindowsAreaOnly) {
    open_locator();
    WindowOwner owner(x.display());
    // Coordinates and sizes range widely. The titles are the exact title, the title with a
    // trailing space, a shorter title, an empty one and an unrelated one.
    const auto coordinate = rc::gen::inRange(-4000, 4000);
    const auto length = rc::gen::inRange(1, 5000);
    const auto title = rc::gen::element<std::string>(
        kGameWindowTitle, std::string(kGameWindowTitle) + " ", "League of Legends", "", "Tarvo");
    const auto result = rc::check([&] {
        struct Spec {
            std::string title;
            int x, y, width, height;
        };
        const auto spec = rc::gen::build<Spec>(
            rc::gen::set(&Spec::title, title), rc::gen::set(&Spec::x, coordinate),
            rc::gen::set(&Spec::y, coordinate), rc::gen::set(&Spec::width, length),
            rc::gen::set(&Spec::height, length));
        // resize(6) keeps each generated list of windows small.
        const auto specs = *rc::gen::resize(6, rc::gen::container<std::vector<Spec>>(spec));
        std::vector<Window> made;
        std::optional<Rect> expected;
        // Windows mapped later stack above: the last with the title is the game.
        for (const Spec& w : specs) {
            made.push_back(owner.create(w.title, w.x, w.y, w.width, w.height));
            // A later window with the title replaces the expected answer, because it stacks above
            // the earlier one.
            if (w.title == kGameWindowTitle) expected = Rect{w.x, w.y, w.width, w.height};
        }
        const auto answered = answer();
        // The windows are destroyed before the assertion, so a failing case does not leave windows
        // behind for the next.
        for (Window w : made) owner.destroy(w);
        RC_ASSERT(answered == expected);
    });
    EXPECT_TRUE(result);
}

TEST_F(GameRect, NearMissTitlesAreNotTheGame) {
    x.start_window_manager();
    open_locator();
    WindowOwner owner(x.display());
    // Trailing and leading spaces, an added suffix, an added prefix, different case, one letter
    // short, and a shorter title.
    const char* near_misses[] = {
        "League of Legends (TM) Client ",
        " League of Legends (TM) Client",
        "League of Legends (TM) Client - Replay",
        "Riot: League of Legends (TM) Client",
        "league of legends (tm) client",
        "League of Legends (TM) Clien",
        "League of Legends",
    };
    Window last = 0;
    for (const char* title : near_misses) last = owner.create(title, 50, 60, 640, 480);
    // Waiting until the last window is framed gives the window manager time to handle all of them
    // before the question is asked.
    ASSERT_TRUE(eventually([&] { return owner.is_framed(last); }));
    EXPECT_EQ(answer(), std::nullopt);

    // Among them, the one window with the exact title is found.
    Window game = owner.create(kGameWindowTitle, 300, 200, 1024, 768);
    ASSERT_TRUE(eventually([&] { return answer().has_value(); }));
    EXPECT_EQ(answer(), owner.geometry(game));
    EXPECT_EQ((*answer())[2], 1024);
    EXPECT_EQ((*answer())[3], 768);
}

TEST_F(GameRect, UnderAWindowManagerFollowsTheClientAreaAsItMovesAndResizes) {
    x.start_window_manager();
    open_locator();
    WindowOwner owner(x.display());
    Window game = owner.create(kGameWindowTitle, 100, 100, 800, 600);
    ASSERT_TRUE(eventually([&] { return answer().has_value(); }));
    Rect first = *answer();
    EXPECT_EQ(first, owner.geometry(game));
    EXPECT_EQ(first[2], 800);
    EXPECT_EQ(first[3], 600);
    // The frame's title bar lies above the answer: the origin is the client
    // area's, not the outer window's.
    auto frame = owner.frame_origin(game);
    // The title bar sits above the client area, so the answer's y is greater than the frame's y.
    EXPECT_GT(first[1], frame[1]);
    EXPECT_GE(first[0], frame[0]);

    ASSERT_EQ(run({"xdotool", "windowsize", id_of(game), "1024", "640"}, x.display()), 0);
    ASSERT_TRUE(eventually([&] {
        auto a = answer();
        return a && (*a)[2] == 1024 && (*a)[3] == 640;
    }));
    EXPECT_TRUE(eventually([&] { return answer() == owner.geometry(game); }));

    Rect before = *answer();
    auto frame_before = owner.frame_origin(game);
    // The target is the frame's current origin shifted by (300, 150). The checks below only
    // require the client area to move by the same amount as the frame.
    ASSERT_EQ(run({"xdotool", "windowmove", id_of(game), std::to_string(frame_before[0] + 300),
                   std::to_string(frame_before[1] + 150)},
                  x.display()),
              0);
    ASSERT_TRUE(eventually([&] {
        auto a = answer();
        return a && (*a)[0] != before[0];
    }));
    EXPECT_TRUE(eventually([&] { return answer() == owner.geometry(game); }));
    Rect after = *answer();
    auto frame_after = owner.frame_origin(game);
    EXPECT_EQ(after[0] - before[0], frame_after[0] - frame_before[0]);
    EXPECT_EQ(after[1] - before[1], frame_after[1] - frame_before[1]);
    EXPECT_EQ(after[2], 1024);
    EXPECT_EQ(after[3], 640);
}

TEST_F(GameRect, OfTwoWindowsWithTheTitleTheTopmostIsTheGame) {
    x.start_window_manager();
    open_locator();
    WindowOwner owner(x.display());
    Window first = owner.create(kGameWindowTitle, 40, 40, 640, 480);
    Window second = owner.create(kGameWindowTitle, 400, 300, 800, 600);
    ASSERT_TRUE(eventually([&] { return owner.is_framed(first) && owner.is_framed(second); }));
    // Raising each window in turn, then the first again, shows the answer follows whichever window
    // is on top.
    for (Window top : {first, second, first}) {
        ASSERT_EQ(run({"wmctrl", "-i", "-a", id_of(top)}, x.display()), 0);
        EXPECT_TRUE(eventually([&] { return answer() == owner.geometry(top); }))
            << "raised " << id_of(top);
    }
}

TEST_F(GameRect, MinimisedAnswersNullUntilRestored) {
    x.start_window_manager();
    open_locator();
    WindowOwner owner(x.display());
    Window game = owner.create(kGameWindowTitle, 100, 100, 800, 600);
    ASSERT_TRUE(eventually([&] { return answer().has_value(); }));
    Rect shown = *answer();

    ASSERT_EQ(run({"xdotool", "windowminimize", id_of(game)}, x.display()), 0);
    EXPECT_TRUE(eventually([&] { return !answer().has_value(); }));

    ASSERT_EQ(run({"wmctrl", "-i", "-a", id_of(game)}, x.display()), 0);
    // The window manager may place the restored window anew.
    ASSERT_TRUE(eventually([&] { return answer() == owner.geometry(game); }));
    EXPECT_EQ((*answer())[2], shown[2]);
    EXPECT_EQ((*answer())[3], shown[3]);
}

TEST_F(GameRect, UnmappedOrDestroyedAnswersNull) {
    const bool with_window_manager[] = {false, true};
    // Each pass uses a fresh X server, so the second pass's window manager does not affect the
    // first. The locator is opened on that server directly.
    for (bool wm : with_window_manager) {
        SCOPED_TRACE(wm ? "openbox" : "no window manager");
        XvfbServer server;
        if (wm) server.start_window_manager();
        auto opened = WindowLocator::open(server.display());
        ASSERT_TRUE(opened) << opened.error();
        WindowOwner owner(server.display());
        Window game = owner.create(kGameWindowTitle, 10, 20, 640, 480);
        ASSERT_TRUE(eventually([&] { return game_rect(opened.value().get()).has_value(); }));
        owner.unmap(game);
        // Unmapping may take effect only after a moment, hence the wait. Once the window is
        // destroyed, null is expected at once.
        EXPECT_TRUE(eventually([&] { return !game_rect(opened.value().get()).has_value(); }));
        owner.destroy(game);
        EXPECT_EQ(game_rect(opened.value().get()), std::nullopt);
    }
}

}  // namespace
