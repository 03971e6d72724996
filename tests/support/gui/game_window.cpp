/*
 * Stands in for a game window on a test display, and queries and drives the desktop around it with
 * plain Xlib. GameWindow owns its own connection and a top-level window named in both WM_NAME and
 * _NET_WM_NAME. Its geometry and stacking calls sync before returning. The input events it selects
 * are not read until a query calls pump(), which appends them to records that are kept for the
 * window's whole life. Each free function opens a short-lived Connection for one root-window
 * query, EWMH request or XTest key press.
 */
#include "gui/game_window.hpp"

#include <stdexcept>
#include <thread>

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tarvo::testing::gui {

namespace {

::Display* x(void* display) { return static_cast<::Display*>(display); }

// A connection of its own for one query or request on the root window.
struct Connection {
    // The constructor throws if the display cannot be opened, so `d` is never null in a live
    // Connection.
    explicit Connection(const std::string& name) : d(XOpenDisplay(name.c_str())) {
        if (!d) throw std::runtime_error("cannot open display " + name);
    }
    ~Connection() { XCloseDisplay(d); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ::Display* d;
};

// The first 32-bit value of a CARDINAL or WINDOW property; none when unset.
std::optional<unsigned long> card32(::Display* d, Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    // Only a property in 32-bit format holding exactly one item gives a value. Xlib hands back
    // 32-bit items as longs in memory, hence the unsigned long read.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &rest, &data) == Success &&
        data && format == 32 && count == 1)
        value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
}

// A client message to the root window, as pagers and taskbars send them.
void root_message(::Display* d, Window about, const char* type, long l0, long l1, long l2) {
    // The request goes to the root window with both substructure masks, which is how a window
    // manager selecting SubstructureRedirect receives it; `about` names the window the request
    // concerns.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    // The sync sends the request before a short-lived connection closes.
    XSync(d, False);
}

}  // namespace

GameWindow::GameWindow(const std::string& display_name, int left, int top, int width, int height,
                       const std::string& title) {
    ::Display* d = XOpenDisplay(display_name.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display_name);
    display_ = d;
    root_ = DefaultRootWindow(d);
    window_ = XCreateSimpleWindow(d, root_, left, top, unsigned(width), unsigned(height), 0, 0, 0);
    XSizeHints hints{};
    // USPosition and USSize mark the geometry as user-chosen, which a window manager is expected
    // to honour.
    hints.flags = USPosition | USSize;
    hints.x = left;
    hints.y = top;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, window_, &hints);
    XStoreName(d, window_, title.c_str());
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XWMHints wm{};
    // The input hint set to true means the window manager hands the focus to it, rather than the
    // window taking the focus itself.
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = NormalState;
    XSetWMHints(d, window_, &wm);
    // These events wait in the connection's queue until pump() reads them.
    XSelectInput(d, window_, ButtonPressMask | KeyPressMask | FocusChangeMask);
    map();
}

GameWindow::~GameWindow() {
    XDestroyWindow(x(display_), window_);
    XCloseDisplay(x(display_));
}

void GameWindow::map() {
    XMapWindow(x(display_), window_);
    XSync(x(display_), False);
}

void GameWindow::unmap() {
    XUnmapWindow(x(display_), window_);
    XSync(x(display_), False);
}

void GameWindow::move(int left, int top) {
    XMoveWindow(x(display_), window_, left, top);
    XSync(x(display_), False);
}

void GameWindow::resize(int width, int height) {
    XResizeWindow(x(display_), window_, unsigned(width), unsigned(height));
    XSync(x(display_), False);
}

void GameWindow::iconify() {
    XIconifyWindow(x(display_), window_, DefaultScreen(x(display_)));
    XSync(x(display_), False);
}

void GameWindow::raise() {
    XRaiseWindow(x(display_), window_);
    XSync(x(display_), False);
}

nlohmann::json GameWindow::client_area() {
    XWindowAttributes a{};
    XGetWindowAttributes(x(display_), window_, &a);
    int left = 0, top = 0;
    Window child = 0;
    // The translation gives the client's origin on the root, not its frame's. For example, a frame
    // at (100, 50) with a 20-pixel title bar gives [100, 70, width, height].
    XTranslateCoordinates(x(display_), window_, root_, 0, 0, &left, &top, &child);
    return nlohmann::json::array({left, top, a.width, a.height});
}

void GameWindow::activate() {
    ::Display* d = x(display_);
    // An owner of WM_S0 means a window manager runs on screen 0; without one, the focus is set
    // directly.
    if (XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) == None) {
        XSetInputFocus(d, window_, RevertToParent, CurrentTime);
        XSync(d, False);
        return;
    }
    // Source 2: a pager, which managers obey without focus-stealing checks.
    root_message(d, window_, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void GameWindow::take_focus() {
    XSetInputFocus(x(display_), window_, RevertToParent, CurrentTime);
    XSync(x(display_), False);
}

void GameWindow::move_to_workspace(long index) {
    // The second field is the source indication, 2 for a pager, as in activate().
    root_message(x(display_), window_, "_NET_WM_DESKTOP", index, 2, 0);
}

std::optional<long> GameWindow::workspace() {
    auto value = card32(x(display_), window_, "_NET_WM_DESKTOP");
    if (!value) return std::nullopt;
    // Only the low 32 bits are kept, so "all workspaces" reads as 0xFFFFFFFF.
    return long(*value & 0xffffffffUL);
}

bool GameWindow::viewable() {
    XWindowAttributes a{};
    // If the attributes query fails, the window counts as not viewable.
    return XGetWindowAttributes(x(display_), window_, &a) && a.map_state == IsViewable;
}

void GameWindow::pump() {
    ::Display* d = x(display_);
    // The sync flushes the window's own requests and collects the events already sent to it;
    // events for other windows are dropped.
    XSync(d, False);
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ButtonPress && event.xbutton.window == window_) {
            clicks_.push_back({int(event.xbutton.button), event.xbutton.x, event.xbutton.y});
        } else if (event.type == KeyPress && event.xkey.window == window_) {
            // Index 0 gives the unshifted keysym, so Shift+q records "q". A key with no symbol is
            // recorded with an empty name.
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
            keys_.push_back({name ? name : "", event.xkey.time});
        } else if ((event.type == FocusIn || event.type == FocusOut) &&
                   event.xfocus.window == window_) {
            focus_.push_back({event.type == FocusIn, event.xfocus.mode, event.xfocus.detail});
        }
    }
}

std::vector<GameWindow::Click> GameWindow::clicks() {
    // The result is a copy of every event seen so far, not only the new ones.
    pump();
    return clicks_;
}

std::vector<GameWindow::Key> GameWindow::keys() {
    pump();
    return keys_;
}

std::vector<GameWindow::Focus> GameWindow::focus_changes() {
    pump();
    return focus_;
}

bool GameWindow::focused() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x(display_), &focus, &revert);
    // This is true only when the focus is exactly this window, not a child of it.
    return focus == window_;
}

bool GameWindow::wait_key(const std::string& keysym, std::size_t after,
                          std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The keys are checked before the deadline is, so even a zero limit looks once. Passing after
    // = keys().size() before a press ignores earlier presses of the same key.
    for (;;) {
        pump();
        for (std::size_t i = after; i < keys_.size(); ++i)
            if (keys_[i].keysym == keysym) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

unsigned long input_focus(const std::string& display) {
    Connection c(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c.d, &focus, &revert);
    // None is already 0, and PointerRoot is folded into 0 as well.
    return focus == PointerRoot ? 0 : focus;
}

std::optional<unsigned long> active_window(const std::string& display) {
    Connection c(display);
    return card32(c.d, DefaultRootWindow(c.d), "_NET_ACTIVE_WINDOW");
}

int stacking_index(const std::string& display, unsigned long window) {
    Connection c(display);
    Window root = DefaultRootWindow(c.d), top = window, parent = 0, unused = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Up to the root's child that holds it.
    for (;;) {
        if (!XQueryTree(c.d, top, &unused, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    int index = -1;
    // XQueryTree lists the root's children bottom first, so the index counts from the bottom; it
    // stays -1 when the climbed-to window is not among them.
    if (XQueryTree(c.d, root, &unused, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == top) index = int(i);
        if (children) XFree(children);
    }
    return index;
}

std::optional<long> current_workspace(const std::string& display) {
    Connection c(display);
    auto value = card32(c.d, DefaultRootWindow(c.d), "_NET_CURRENT_DESKTOP");
    if (!value) return std::nullopt;
    return long(*value);
}

void switch_workspace(const std::string& display, long index) {
    Connection c(display);
    // The second field carries the request's timestamp.
    root_message(c.d, DefaultRootWindow(c.d), "_NET_CURRENT_DESKTOP", index, CurrentTime, 0);
}

void press_key(const std::string& display, const std::string& keysym,
               const std::vector<std::string>& modifiers) {
    Connection c(display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c.d, &event, &error, &major, &minor))
        throw std::runtime_error("the display has no XTest");
    // Every name is resolved before any event is sent, so an unknown keysym throws with no key
    // left held down.
    auto code = [&](const std::string& name) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(c.d, sym);
        if (!key) throw std::runtime_error("no key for keysym " + name);
        return key;
    };
    std::vector<KeyCode> held;
    for (const auto& m : modifiers) held.push_back(code(m));
    const KeyCode key = code(keysym);
    // For example, modifiers {"Control_L"} with "q" send Control down, q down, q up, then Control
    // up, with modifiers released in reverse order.
    for (KeyCode k : held) XTestFakeKeyEvent(c.d, k, True, CurrentTime);
    XTestFakeKeyEvent(c.d, key, True, CurrentTime);
    XTestFakeKeyEvent(c.d, key, False, CurrentTime);
    for (auto k = held.rbegin(); k != held.rend(); ++k)
        XTestFakeKeyEvent(c.d, *k, False, CurrentTime);
    XSync(c.d, False);
}

}  // namespace tarvo::testing::gui
