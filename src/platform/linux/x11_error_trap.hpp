#pragma once
// Scoped Xlib error handler for one connection, shared by the X11 facilities.
// Xlib has one process-wide handler, so the trap swaps it in for its scope and
// puts the previous one back; errors of other connections (GDK's among them)
// go on to that previous handler. Traps nest, across facilities too, through
// one chain. Main thread only, like every X call of the facilities.

#include <X11/Xlib.h>

namespace tarvo::platform::x11 {

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);  // earlier errors belong to whoever was before
        outer_ = current_;
        current_ = this;
        previous_handler_ = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_handler_);
        current_ = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error code since the trap was set (0: none), after a round
    // trip so that every request sent so far has been answered.
    int sync() {
        XSync(display_, False);
        return error_;
    }
    void clear() { error_ = 0; }

  private:
    static int handle(Display* display, XErrorEvent* event) {
        ErrorTrap* outermost = nullptr;
        for (ErrorTrap* t = current_; t != nullptr; t = t->outer_) {
            if (t->display_ == display) {
                if (t->error_ == 0) t->error_ = event->error_code;
                return 0;
            }
            outermost = t;
        }
        if (outermost != nullptr && outermost->previous_handler_ != nullptr) {
            return outermost->previous_handler_(display, event);
        }
        return 0;
    }

    static inline ErrorTrap* current_ = nullptr;
    Display* display_;
    ErrorTrap* outer_ = nullptr;
    XErrorHandler previous_handler_ = nullptr;
    int error_ = 0;
};

}  // namespace tarvo::platform::x11
