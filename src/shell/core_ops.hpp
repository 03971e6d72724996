#pragma once
// The shell's own operations (groups window, webview, event, resources and
// app): one table of small functions keyed by command key, checked against
// the catalogue that publishes them, so the two lists cannot drift apart.

#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/config/permissions.hpp"

namespace tarvo::shell {

class App;
struct Invocation;

class CoreOperations {
  public:
    // The operations that the catalogue's "core:GROUP" entries publish and
    // that the shell implements; an implemented operation the catalogue
    // does not publish is refused, since no grant could ever admit it.
    static Result<CoreOperations> from_catalogue(
        const std::map<std::string, CatalogueEntry, std::less<>>& catalogue);

    // Main thread. True when `key` ("plugin:GROUP|OP") is one of the
    // shell's own operations (it is then answered); false lets the plugins
    // try it.
    bool handle(App& app, std::string_view key, Invocation& call) const;

    struct Entry;

  private:
    std::map<std::string, const Entry*, std::less<>> entries_;
};

}  // namespace tarvo::shell
