// A second X client that grabs a key combination on the root window, as
// another program holding a global shortcut would.
//
//   tarvo_test_grab_key KEYSYM MODIFIERS [hold]
//
// MODIFIERS is a comma list of ctrl, alt, shift, numlock, capslock, or
// "none". The helper grabs exactly that combination and writes "grabbed" or
// "refused" on a line of its own. Without "hold" it then exits (0 grabbed,
// 3 refused); with "hold" it keeps the grab and writes "press" for every key
// press it receives until it is killed. It dies with its parent.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_error = 0;

int on_error(Display*, XErrorEvent* event) {
    if (g_error == 0) g_error = event->error_code;
    return 0;
}

unsigned mask_of(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int mod = 0; mod < 8; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (code != 0 && map->modifiermap[mod * map->max_keypermod + i] == code)
                mask = 1u << mod;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KEYSYM MODIFIERS [hold]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    XSetErrorHandler(on_error);
    KeySym keysym = XStringToKeysym(argv[1]);
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) return 2;
    unsigned mods = 0;
    std::string list = argv[2];
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name == "ctrl") mods |= ControlMask;
        if (name == "shift") mods |= ShiftMask;
        if (name == "alt") mods |= mask_of(display, XK_Alt_L);
        if (name == "numlock") mods |= mask_of(display, XK_Num_Lock);
        if (name == "capslock") mods |= LockMask;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    Window root = DefaultRootWindow(display);
    XGrabKey(display, keycode, mods, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    bool granted = g_error == 0;
    std::printf("%s\n", granted ? "grabbed" : "refused");
    std::fflush(stdout);
    bool hold = argc > 3 && std::strcmp(argv[3], "hold") == 0;
    if (!hold) {
        XCloseDisplay(display);
        return granted ? 0 : 3;
    }
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            std::printf("press\n");
            std::fflush(stdout);
        }
    }
}
