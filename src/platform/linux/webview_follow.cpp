// What an unmanaged (override-redirect) window does in the window manager's
// stead: it gives the keyboard back to the window that had it before a
// click took it, and it keeps to the workspace of the window it covers.
// Main thread.
#include "platform/linux/webview_backend.hpp"

#include <iterator>

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tarvo::platform {
namespace {

::Display* xdisplay(GdkWindow* gw) { return GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gw)); }

// A window manager runs on the window's screen (it owns WM_Sn).
bool managed_screen(GdkWindow* gw) {
    ::Display* d = xdisplay(gw);
    const std::string name =
        "WM_S" + std::to_string(gdk_x11_screen_get_screen_number(gdk_window_get_screen(gw)));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

// An X server that is Xwayland: there the compositor owns the keyboard
// focus, and KWin and weston take it back from (or lose it for good to) a
// client that sets it on a window of its own.
bool xwayland(::Display* d) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(d, "XWAYLAND", &opcode, &event, &error);
}

unsigned long active_window(::Display* d, Window root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    unsigned long out = 0;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &rest, &data) == Success &&
        data && format == 32 && count == 1)
        out = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return out;
}

}  // namespace

// No window manager gives an unmanaged window the keyboard: while it takes
// clicks, a click on it takes the focus itself (Escape must reach the page),
// noting first who had it.
void LinuxWindow::take_keyboard(std::uint32_t time) {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    GdkDisplay* display = gdk_window_get_display(gw);
    ::Display* d = GDK_DISPLAY_XDISPLAY(display);
    const Window mine = GDK_WINDOW_XID(gw);
    // Escape reaches the page there through its grab (grab_escape).
    if (xwayland(d)) return;
    gdk_x11_display_error_trap_push(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus != mine && focus != None && focus != PointerRoot) {
        keyboard_owner_ = focus;
        active_owner_ = active_window(d, DefaultRootWindow(d));
    }
    XSetInputFocus(d, mine, RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// The player is done with the window: the keyboard goes back at once to the
// window that had it, unless the focus has moved on since. The X focus is
// set straight away, so the next key press reaches that window on every
// desktop; a window manager that no longer counts that window as active
// (it saw the focus leave) is asked to activate it, as a taskbar asks, so
// that it learns of it and its own idea of the focus agrees.
void LinuxWindow::return_keyboard() {
    const Window owner = keyboard_owner_, active = active_owner_;
    keyboard_owner_ = active_owner_ = 0;
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!owner || !gw || !GDK_IS_X11_WINDOW(gw)) return;
    GdkDisplay* display = gdk_window_get_display(gw);
    ::Display* d = GDK_DISPLAY_XDISPLAY(display);
    const Window mine = GDK_WINDOW_XID(gw);
    gdk_x11_display_error_trap_push(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == mine) {
        // The server's time of now: later than the player's action that
        // ended the mode, as a manager's focus-stealing checks want it.
        const std::uint32_t time = gdk_x11_get_server_time(gw);
        XSetInputFocus(d, owner, RevertToParent, time);
        const Window root = DefaultRootWindow(d);
        const Window client = active ? active : owner;
        if (managed_screen(gw) && active_window(d, root) != client) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = client;
            e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 1;  // an application's request
            e.xclient.data.l[1] = long(time);
            e.xclient.data.l[2] = long(mine);
            XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        XFlush(d);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Escape is grabbed on the root with any modifiers, as the global
// shortcuts are grabbed, so that it ends the page's mode even where the
// compositor never lets the window have the keyboard, or before a click
// gave it.
void LinuxWindow::grab_escape(bool on) {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw) || on == (escape_code_ != 0)) return;
    GdkDisplay* display = gdk_window_get_display(gw);
    ::Display* d = GDK_DISPLAY_XDISPLAY(display);
    GdkWindow* root = gdk_screen_get_root_window(gdk_window_get_screen(gw));
    const Window xroot = GDK_WINDOW_XID(root);
    gdk_x11_display_error_trap_push(display);
    if (on) {
        escape_code_ = XKeysymToKeycode(d, XK_Escape);
        if (escape_code_) {
            // Each combination of the modifiers on its own: one that another
            // program holds (openbox binds Alt+Escape) fails alone, where a
            // grab of them all at once would fail whole.
            constexpr unsigned kModifiers[] = {ShiftMask, LockMask, ControlMask,
                                               Mod1Mask,  Mod2Mask, Mod4Mask};
            for (unsigned set = 0; set < (1u << std::size(kModifiers)); ++set) {
                unsigned mask = 0;
                for (std::size_t i = 0; i < std::size(kModifiers); ++i)
                    if (set & (1u << i)) mask |= kModifiers[i];
                XGrabKey(d, escape_code_, mask, xroot, False, GrabModeAsync, GrabModeAsync);
            }
            gdk_window_add_filter(root, &LinuxWindow::on_escape, this);
        }
    } else {
        XUngrabKey(d, escape_code_, AnyModifier, xroot);
        gdk_window_remove_filter(root, &LinuxWindow::on_escape, this);
        escape_code_ = 0;
    }
    XFlush(d);
    // Another program that holds Escape leaves the grab to it.
    gdk_x11_display_error_trap_pop_ignored(display);
}

// The grabbed press goes to the page as the key it is.
GdkFilterReturn LinuxWindow::on_escape(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    const auto* e = static_cast<XEvent*>(xevent);
    if ((e->type != KeyPress && e->type != KeyRelease) || int(e->xkey.keycode) != w->escape_code_)
        return GDK_FILTER_CONTINUE;
    GdkWindow* target = w->view_ ? gtk_widget_get_window(GTK_WIDGET(w->view_)) : nullptr;
    if (!target) return GDK_FILTER_REMOVE;
    GdkEvent* key = gdk_event_new(e->type == KeyPress ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    key->key.window = GDK_WINDOW(g_object_ref(target));
    key->key.send_event = FALSE;
    key->key.time = guint32(e->xkey.time);
    key->key.state = 0;
    key->key.keyval = GDK_KEY_Escape;
    key->key.hardware_keycode = guint16(e->xkey.keycode);
    key->key.string = g_strdup("");
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target)))
        gdk_event_set_device(key, gdk_seat_get_keyboard(seat));
    gtk_widget_event(GTK_WIDGET(w->view_), key);
    gdk_event_free(key);
    return GDK_FILTER_REMOVE;
}

void LinuxWindow::follow_workspace_of_impl(const std::string& title) {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    stop_following();
    followed_title_ = title;
    if (title.empty()) return;
    auto locator = WindowLocator::open(gdk_display_get_name(gdk_window_get_display(gw)));
    if (!locator) return;
    locator_ = std::move(locator.value());
    // The workspace shown, the windows' stacking and each window's map
    // state are told on the root; the followed window's own workspace on it.
    GdkWindow* root = gdk_screen_get_root_window(gdk_window_get_screen(gw));
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) |
                                             GDK_PROPERTY_CHANGE_MASK | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(nullptr, &LinuxWindow::on_desktop_event, this);
    follow_workspace();
}

void LinuxWindow::stop_following() {
    if (!locator_) return;
    gdk_window_remove_filter(nullptr, &LinuxWindow::on_desktop_event, this);
    locator_.reset();
    followed_window_ = 0;
    away_ = false;
}

void LinuxWindow::follow_workspace() {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!locator_ || !gw) return;
    std::optional<WindowLocator::Workspace> place = locator_->workspace_of(followed_title_);
    if (place && place->window != followed_window_) {
        // Its workspace changes are told on the window itself.
        followed_window_ = place->window;
        GdkDisplay* display = gdk_window_get_display(gw);
        gdk_x11_display_error_trap_push(display);
        XSelectInput(GDK_DISPLAY_XDISPLAY(display), Window(followed_window_),
                     PropertyChangeMask | StructureNotifyMask);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    away_ = unmanaged_ && place && !place->shown;
    if (!gtk_widget_get_visible(window_)) return;
    if (away_ && gdk_window_is_visible(gw)) {
        return_keyboard();
        gdk_window_hide(gw);
    } else if (!away_ && !gdk_window_is_visible(gw)) {
        gdk_window_show(gw);
        apply_input_shape();
    }
}

GdkFilterReturn LinuxWindow::on_desktop_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    const auto* e = static_cast<XEvent*>(xevent);
    const Window root = DefaultRootWindow(e->xany.display);
    const Window followed = Window(w->followed_window_);
    bool check = false;
    if (e->type == PropertyNotify) {
        // Only what tells a workspace: the one shown, the windows there, the
        // followed window's own and its title.
        char* name = XGetAtomName(e->xany.display, e->xproperty.atom);
        const std::string atom = name ? name : "";
        if (name) XFree(name);
        if (e->xproperty.window == root)
            check = atom == "_NET_CURRENT_DESKTOP" || atom == "_NET_CLIENT_LIST_STACKING" ||
                    atom == "_NET_CLIENT_LIST";
        else if (e->xproperty.window == followed)
            check = atom == "_NET_WM_DESKTOP" || atom == "WM_STATE" || atom == "_NET_WM_NAME";
    } else if (e->type == MapNotify || e->type == UnmapNotify || e->type == DestroyNotify) {
        check = e->xany.window == followed || e->xmap.event == root;
    }
    if (check) w->follow_workspace();
    return GDK_FILTER_CONTINUE;
}

}  // namespace tarvo::platform
