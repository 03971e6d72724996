#pragma once
// The program's five plugins after single instance, in their fixed order:
// start at login, updater, process relaunch, URL opener, global shortcuts.
//
// tarvo-test alone reads its test hooks here: TARVO_TEST_UPDATER_ENDPOINT
// (plain http://127.0.0.1:PORT/... admitted), TARVO_TEST_UPDATER_PUBKEY and
// TARVO_TEST_OPEN_LOG (the opener appends each URL to that file instead of
// opening it). The two programs link different builds of this file.

#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tarvo::app {

// Registers the five plugins and the state that holds the shortcut facility.
// `args` is the command line without the program path (relaunch repeats it).
// Main thread, during assembly.
void add_plugins(shell::Builder& builder, std::vector<std::string> args);

}  // namespace tarvo::app
