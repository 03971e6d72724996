// Writes the content-security policy that the program sends with each page
// (the configured policy plus the hashes of the injected page scripts) to a
// JSON file, so that the page tests serve the pages under the very header
// the build produces.

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context/build_context.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    const auto& assets = tarvo::app::embedded_assets();
    auto context = tarvo::app::build_context(assets);
    if (!context) {
        std::fprintf(stderr, "no application context: %s\n", context.error().c_str());
        return 1;
    }
    nlohmann::json pages = nlohmann::json::object();
    for (const char* key : {"/index.html", "/overlay.html"})
        pages[key] = context.value().config.security.page_header(context.value().assets, key);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"pages", pages}}.dump(2) << '\n';
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
