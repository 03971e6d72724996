#pragma once
// The argument vectors of the processes of this machine, for finding a
// running program by its command line, each marked with whether it runs as
// this program's user. Any thread; blocks only on reads of the system's
// process table.

#include <chrono>
#include <string>
#include <vector>

namespace tarvo::platform {

struct ProcessArguments {
    long pid = 0;
    std::vector<std::string> argv;  // argv[0] first, each as the process holds it
    // The process belongs to the user this program runs as. On a shared
    // machine another user's processes are listed too; what their command
    // lines hold is not ours to use.
    bool own_user = false;
};

// Every process whose arguments can be read, in no particular order. A
// process that ends during the scan, or whose arguments cannot be read, is
// left out; so are processes without arguments (kernel threads). The scan
// stops at `deadline` with what it has read so far.
std::vector<ProcessArguments> list_process_arguments(
    std::chrono::steady_clock::time_point deadline);

}  // namespace tarvo::platform
