#pragma once
// What the plugin tests share: calls into a page and small process helpers.

#include <string>
#include <vector>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {

// {"ok": value} or {"rejected": text}.
inline nlohmann::json invoke(WebDriver& page, const std::string& cmd,
                             const nlohmann::json& args = nlohmann::json::object()) {
    return page.await("__SHELL__.core.invoke(args[0], args[1])",
                      nlohmann::json::array({cmd, args}));
}

inline nlohmann::json ok(const nlohmann::json& value) { return {{"ok", value}}; }
inline nlohmann::json rejected(const std::string& text) { return {{"rejected", text}}; }

// Runs a program on `display` to its end; answers its exit code.
inline int run_on(const std::string& display, std::vector<std::string> argv) {
    Child child(std::move(argv), {{"DISPLAY", display}});
    auto code = child.wait_exit(std::chrono::seconds(30));
    return code ? *code : -1;
}

}  // namespace tarvo::testing::gui
