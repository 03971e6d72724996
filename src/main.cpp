// Process entry of tarvo and tarvo-test. tarvo-test alone is built with
// TARVO_TEST_HOOKS and reads the test environment; tarvo has no such code.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.hpp"

int main(int argc, char** argv) {
    tarvo::app::HostOptions options;
#ifdef TARVO_TEST_HOOKS
    if (const char* ca = std::getenv("TARVO_TEST_CA_FILE"); ca && *ca) {
        std::ifstream in(ca, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        options.lcu_ca_pem = text.str();
    }
    if (const char* base = std::getenv("TARVO_TEST_PANEL_BASE"); base && *base)
        options.hosted_panel_base = base;
#endif
    return tarvo::app::app_main(argc, argv, options);
}
