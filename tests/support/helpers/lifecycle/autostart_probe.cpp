// Writes the autostart entry for itself, as the running program does, after
// deleting its own executable when the first argument is "--delete-self" (as
// an update that replaced the program would). Prints "ok" or "error <text>".
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/autostart.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--delete-self" && ::unlink(argv[0]) != 0) {
        std::puts("error unlink");
        return 2;
    }
    tarvo::platform::Autostart autostart("com.oskvarin.tarvo", "Tarvo", {"--minimized"});
    auto result = autostart.enable();
    std::puts(result ? "ok" : ("error " + result.error()).c_str());
    return result ? 0 : 1;
}
