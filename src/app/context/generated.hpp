#pragma once
// What the build-time generator emits from the manifest (see
// tools/gen_context): the checked configuration and resolved grants as JSON
// texts, the six page scripts and the window icon file. Constant data of the
// program; nothing is read from disk.

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::app::generated {

std::string_view config_json();
std::string_view permissions_json();
// core, autostart, global-shortcut, opener, process, updater.
std::span<const std::string_view> global_scripts();
std::span<const std::uint8_t> window_icon_ico();
std::string_view package_name();

}  // namespace tarvo::app::generated
