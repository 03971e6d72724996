#pragma once
// Frames drawn into a program's windows, counted from outside through the X
// server's DAMAGE extension: every window of the tree under each top-level
// window reports when its contents change, and changes less than 4 ms apart
// count as one frame; the area of every damaged rectangle is summed too, so
// a frame that redraws a clock's digits tells apart from one that redraws a
// whole 1920x1080 window. The same count for the program and the bare
// program, whatever draws their pages. A thread of its own reads the events.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::bench {

class FrameCounter {
  public:
    FrameCounter(const std::string& display, const std::vector<unsigned long>& windows)
        : display_(XOpenDisplay(display.c_str())) {
        int error_base = 0;
        if (display_ == nullptr || !XDamageQueryExtension(display_, &event_base_, &error_base))
            throw std::runtime_error("no DAMAGE extension on " + display);
        parts_ = XFixesCreateRegion(display_, nullptr, 0);
        for (unsigned long window : windows) watch(window);
        // A new damage object reports the whole window once; that is no
        // frame drawn, so it is taken away before the count starts.
        XSync(display_, False);
        for (Damage damage : damages_) XDamageSubtract(display_, damage, None, None);
        XSync(display_, True);
        thread_ = std::thread([this] { run(); });
    }
    ~FrameCounter() {
        stop_ = true;
        thread_.join();
        XFixesDestroyRegion(display_, parts_);
        XCloseDisplay(display_);
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    long frames() const { return frames_; }
    // Pixels damaged over all frames (a pixel drawn twice counts twice).
    double pixels() const { return pixels_; }

  private:
    void watch(Window window) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) &&
            attributes.c_class == InputOutput)  // an input-only window holds no pixels
            damages_.push_back(XDamageCreate(display_, window, XDamageReportNonEmpty));
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) watch(children[i]);
            if (children != nullptr) XFree(children);
        }
    }

    void run() {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        auto last = std::chrono::steady_clock::time_point{};
        while (!stop_) {
            if (XPending(display_) == 0) {
                poll(&fd, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != event_base_ + XDamageNotify) continue;
            const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
            XDamageSubtract(display_, damage->damage, None, parts_);
            int count = 0;
            XRectangle* rects = XFixesFetchRegion(display_, parts_, &count);
            double area = 0;
            for (int i = 0; i < count; ++i) area += double(rects[i].width) * rects[i].height;
            if (rects != nullptr) XFree(rects);
            pixels_ = pixels_ + area;
            const auto now = std::chrono::steady_clock::now();
            if (now - last > std::chrono::milliseconds(4)) ++frames_;
            last = now;
        }
    }

    ::Display* display_;
    int event_base_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<Damage> damages_;
    XserverRegion parts_ = 0;
    std::atomic<long> frames_{0};
    std::atomic<double> pixels_{0};
    std::thread thread_;
};

}  // namespace tarvo::bench
