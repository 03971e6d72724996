// X11 implementation of the window locator.
//
// Top-level windows come from the window manager's client lists
// (_NET_CLIENT_LIST_STACKING, topmost first, else _NET_CLIENT_LIST); without
// them a walk of the window tree finds the client windows (those with
// WM_STATE below a frame, or the root's children themselves when no window
// manager runs). The locator keeps an X connection of its own, and every X
// call runs inside an error trap scoped to it: a window may vanish between two
// requests, and an untrapped BadWindow would end the process.

#include "platform/game_window.hpp"

#include "platform/linux/x11_error_trap.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace tarvo::platform {

namespace {

using x11::ErrorTrap;

// One property value as XGetWindowProperty returns it, freed with XFree.
struct Property {
    // The type, format (8, 16 or 32 bits an item), item count and data exactly as
    // XGetWindowProperty fills them; a missing property leaves type None, which ok() rejects along
    // with a null data pointer.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    Property() = default;
    // Copying is deleted so that only one Property ever frees a given buffer with XFree.
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() {
        if (data != nullptr) XFree(data);
    }
    bool ok() const { return data != nullptr && type != None; }
};

bool read_property(Display* display, Window window, Atom name, Atom type, Property& out) {
    unsigned long remaining = 0;
    // Reads from offset 0 up to 1 << 20 32-bit units without deleting the property; any rest past
    // that length stays unread, and callers still check format and count themselves.
    int status = XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &out.type,
                                    &out.format, &out.count, &remaining, &out.data);
    return status == Success && out.ok();
}

// A Latin-1 byte is the code point of the same value, so bytes below 0x80 copy as they are and the
// rest become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(const unsigned char* text, unsigned long size) {
    std::string out;
    for (unsigned long i = 0; i < size; ++i) {
        unsigned char c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// Holds the locator's own connection and the atoms interned once in open(); the methods below read
// through that connection and expect the caller to hold an ErrorTrap on it.
struct WindowLocator::Impl {
    Display* display = nullptr;
    Window root = 0;
    Atom client_list_stacking = None;
    Atom client_list = None;
    Atom net_wm_name = None;
    Atom utf8_string = None;
    Atom compound_text = None;
    Atom net_wm_state = None;
    Atom net_wm_state_hidden = None;
    Atom wm_state = None;
    Atom net_wm_desktop = None;
    Atom net_current_desktop = None;

    // A window's one CARDINAL value of this name.
    std::optional<unsigned long> cardinal(Window window, Atom name) {
        Property p;
        // Format-32 values arrive as unsigned long, so on a 64-bit system the mask keeps just the
        // 32 bits the server sent; none when the property is missing, not CARDINAL or empty.
        if (!read_property(display, window, name, XA_CARDINAL, p) || p.format != 32 || p.count < 1)
            return std::nullopt;
        return reinterpret_cast<const unsigned long*>(p.data)[0] & 0xffffffffUL;
    }

    ~Impl() {
        if (display != nullptr) XCloseDisplay(display);
    }

    // An empty vector stands both for a missing root property and for one of another format.
    std::vector<Window> window_list(Atom name) {
        std::vector<Window> out;
        Property p;
        if (read_property(display, root, name, XA_WINDOW, p) && p.format == 32) {
            // Format-32 data arrives as an array of long, whatever its size.
            const auto* ids = reinterpret_cast<const unsigned long*>(p.data);
            out.assign(ids, ids + p.count);
        }
        return out;
    }

    std::vector<Window> children_of(Window window) {
        std::vector<Window> out;
        Window root_return = 0;
        Window parent_return = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // XQueryTree returns zero on failure; children is freed whether or not the call succeeded,
        // and a window that vanished yields an empty vector.
        if (XQueryTree(display, window, &root_return, &parent_return, &children, &count) != 0 &&
            children != nullptr) {
            out.assign(children, children + count);
        }
        if (children != nullptr) XFree(children);
        return out;
    }

    bool has_wm_state(Window window) {
        Property p;
        return read_property(display, window, wm_state, AnyPropertyType, p);
    }

    // The client window inside a window manager's frame: the first window
    // with WM_STATE below it, searched breadth first a few levels deep.
    Window client_below(Window frame) {
        std::vector<Window> level = {frame};
        // Each whole level is tested for WM_STATE before any window one level further down, so the
        // shallowest client wins; the search stops four levels below the frame and gives 0 when
        // nothing is found.
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<Window> next;
            for (Window w : level) {
                for (Window child : children_of(w)) {
                    if (has_wm_state(child)) return child;
                    next.push_back(child);
                }
            }
            level = std::move(next);
        }
        return 0;
    }

    // Top-level client windows, topmost first.
    std::vector<Window> top_level_windows() {
        // _NET_CLIENT_LIST_STACKING runs bottom to top, hence the reverse; _NET_CLIENT_LIST has no
        // stacking order and is returned as listed.
        std::vector<Window> stacking = window_list(client_list_stacking);
        if (!stacking.empty()) {
            std::reverse(stacking.begin(), stacking.end());
            return stacking;
        }
        std::vector<Window> clients = window_list(client_list);
        if (!clients.empty()) return clients;
        // Without either list the root's children stand in: a child with WM_STATE is itself a
        // client, otherwise the client found inside it replaces it, and a frame with no client
        // found stays in the list unchanged.
        std::vector<Window> children = children_of(root);
        std::reverse(children.begin(), children.end());  // XQueryTree lists bottom first
        for (Window& w : children) {
            if (!has_wm_state(w)) {
                if (Window client = client_below(w); client != 0) w = client;
            }
        }
        return children;
    }

    std::optional<std::string> title_of(Window window) {
        {
            Property p;
            // _NET_WM_NAME counts only as 8-bit UTF8_STRING; otherwise WM_NAME is read in whatever
            // type it has.
            if (read_property(display, window, net_wm_name, utf8_string, p) && p.format == 8 &&
                p.type == utf8_string) {
                return std::string(reinterpret_cast<const char*>(p.data), p.count);
            }
        }
        Property p;
        if (!read_property(display, window, XA_WM_NAME, AnyPropertyType, p) || p.format != 8) {
            return std::nullopt;
        }
        // STRING holds Latin-1 text and is converted, while UTF8_STRING is taken as it is.
        if (p.type == XA_STRING) return latin1_to_utf8(p.data, p.count);
        if (p.type == utf8_string)
            return std::string(reinterpret_cast<const char*>(p.data), p.count);
        if (p.type == compound_text) {
            XTextProperty text{p.data, p.type, p.format, p.count};
            char** list = nullptr;
            int count = 0;
            std::optional<std::string> out;
            // Xutf8TextPropertyToTextList returns a negative code on failure and otherwise the
            // number of characters it could not convert, hence >= Success; only the first string
            // of the list is kept.
            if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success &&
                list != nullptr && count > 0) {
                out = std::string(list[0]);
            }
            if (list != nullptr) XFreeStringList(list);
            return out;
        }
        return std::nullopt;
    }

    bool is_minimised(Window window) {
        {
            Property p;
            // Minimised when _NET_WM_STATE lists _NET_WM_STATE_HIDDEN, or else when the first
            // field of the ICCCM WM_STATE is IconicState.
            if (read_property(display, window, net_wm_state, XA_ATOM, p) && p.format == 32) {
                const auto* atoms = reinterpret_cast<const unsigned long*>(p.data);
                if (std::find(atoms, atoms + p.count, net_wm_state_hidden) != atoms + p.count) {
                    return true;
                }
            }
        }
        Property p;
        if (read_property(display, window, wm_state, wm_state, p) && p.format == 32 &&
            p.count >= 1) {
            const auto* state = reinterpret_cast<const unsigned long*>(p.data);
            if (state[0] == IconicState) return true;
        }
        return false;
    }

    std::optional<ScreenRect> client_area(Window window) {
        // Checked in this order: minimised, attributes readable, viewable (mapped with every
        // ancestor mapped), position translatable, size non-empty; the first failure gives none.
        if (is_minimised(window)) return std::nullopt;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
        if (attributes.map_state != IsViewable) return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = 0;
        // Translating the window's own origin into root coordinates gives the screen position of
        // its inside: a window at 10, 30 in a borderless frame placed at 200, 100 yields 210, 130.
        if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
            return std::nullopt;
        }
        if (attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
        return ScreenRect{x, y, attributes.width, attributes.height};
    }
};

WindowLocator::WindowLocator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowLocator::~WindowLocator() = default;

Result<std::unique_ptr<WindowLocator>> WindowLocator::open(const std::string& display_name) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (impl->display == nullptr) {
        // XOpenDisplay with nullptr follows DISPLAY, and XDisplayName(nullptr) names that same
        // value for the message.
        return fail("cannot open the X display " +
                    std::string(display_name.empty() ? XDisplayName(nullptr) : display_name));
    }
    Display* d = impl->display;
    ErrorTrap trap(d);
    impl->root = DefaultRootWindow(d);
    // With only_if_exists False, XInternAtom creates any atom that is missing, so every field gets
    // a real atom even when no window manager has set these properties.
    impl->client_list_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    impl->client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    impl->net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    impl->utf8_string = XInternAtom(d, "UTF8_STRING", False);
    impl->compound_text = XInternAtom(d, "COMPOUND_TEXT", False);
    impl->net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
    impl->net_wm_state_hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    impl->wm_state = XInternAtom(d, "WM_STATE", False);
    impl->net_wm_desktop = XInternAtom(d, "_NET_WM_DESKTOP", False);
    impl->net_current_desktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    return std::unique_ptr<WindowLocator>(new WindowLocator(std::move(impl)));
}

std::optional<ScreenRect> WindowLocator::client_area_of(std::string_view title) {
    Impl& d = *impl_;
    ErrorTrap trap(d.display);
    // Windows are tried topmost first and the first whose title matches exactly decides the
    // result: if that window is minimised or unmapped the answer is none, even when a lower window
    // carries the same title.
    for (Window window : d.top_level_windows()) {
        std::optional<std::string> name = d.title_of(window);
        if (name && *name == title) return d.client_area(window);
    }
    return std::nullopt;
}

}  // namespace tarvo::platform

namespace tarvo::platform {

std::optional<WindowLocator::Workspace> WindowLocator::workspace_of(std::string_view title) {
    Impl& d = *impl_;
    ErrorTrap trap(d.display);
    for (Window window : d.top_level_windows()) {
        std::optional<std::string> name = d.title_of(window);
        if (!name || *name != title) continue;
        // shown starts true and turns false only when both desktop numbers are known, the window
        // is not on every workspace and its desktop differs from the current one; a window without
        // _NET_WM_DESKTOP counts as shown.
        Workspace out{window, true};
        std::optional<unsigned long> on = d.cardinal(window, d.net_wm_desktop);
        std::optional<unsigned long> shown = d.cardinal(d.root, d.net_current_desktop);
        // 0xFFFFFFFF: on every workspace.
        if (on && shown && *on != 0xffffffffUL && *on != *shown) out.shown = false;
        return out;
    }
    return std::nullopt;
}

}  // namespace tarvo::platform
