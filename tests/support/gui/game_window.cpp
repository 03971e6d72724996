#include "gui/game_window.hpp"

#include <stdexcept>

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::testing::gui {

namespace {

::Display* x(void* display) { return static_cast<::Display*>(display); }

}  // namespace

GameWindow::GameWindow(const std::string& display_name, int left, int top, int width, int height,
                       const std::string& title) {
    ::Display* d = XOpenDisplay(display_name.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display_name);
    display_ = d;
    root_ = DefaultRootWindow(d);
    window_ = XCreateSimpleWindow(d, root_, left, top, unsigned(width), unsigned(height), 0, 0, 0);
    XSizeHints hints{};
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
    XSelectInput(d, window_, ButtonPressMask);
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
    XTranslateCoordinates(x(display_), window_, root_, 0, 0, &left, &top, &child);
    return nlohmann::json::array({left, top, a.width, a.height});
}

std::vector<GameWindow::Click> GameWindow::clicks() {
    ::Display* d = x(display_);
    XSync(d, False);
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ButtonPress && event.xbutton.window == window_)
            clicks_.push_back({int(event.xbutton.button), event.xbutton.x, event.xbutton.y});
    }
    return clicks_;
}

}  // namespace tarvo::testing::gui
