#pragma once
// The command table: the host commands the pages call by name, each with its
// arguments collected and type-checked in a fixed order before its body runs.
//
// Thread affinity: invoke_handler runs on the main loop. lcu, panel and live
// move the whole call into a task on the shell's worker pool and collect
// their arguments there; the others run at once on the main loop.

#include <string>

#include "shell/shell.hpp"

namespace tarvo::app {

// The shell's command handler: false (call left unanswered) for a name that
// is not one of the table's.
bool invoke_handler(shell::Invocation& call);

// A test hook: `panel` requests whose base is the hosted panel go to `base`
// instead. Set once at start-up, before the main loop runs.
void redirect_hosted_panel(std::string base);

}  // namespace tarvo::app
