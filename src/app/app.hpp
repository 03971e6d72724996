#pragma once
// The host process: assembles the shell application (plugins, the shared
// states Bridge and Hotkeys, the command table, the start step) and runs it.

#include <optional>
#include <string>

namespace tarvo::app {

struct HostOptions {
    // The authority lcu_client trusts instead of the embedded one (tarvo-test
    // only fills it in).
    std::optional<std::string> lcu_ca_pem;
    // Where `panel` requests for the hosted panel go instead (tarvo-test
    // only), so that no test reaches the network.
    std::optional<std::string> hosted_panel_base;
};

// The body of the process; returns its exit code. Start-up failures write
// their message to stderr and end the process with 101.
int app_main(int argc, char** argv, const HostOptions& options);

}  // namespace tarvo::app
