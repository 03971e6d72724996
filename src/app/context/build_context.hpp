#pragma once
// The host's context assembly: the application context from the generated
// manifest, the embedded web files and the embedded icon. Runs once, on the
// context thread, before any window exists.

#include "common/result.hpp"
#include "shell/config/context.hpp"

namespace tarvo::app {

// The build's table of embedded web files (generated from ui/).
const shell::AssetTable& embedded_assets();

// Fails only on a broken build (a window pattern that does not compile, a
// version that does not parse); a missing icon only logs a warning and leaves
// default_window_icon empty.
Result<shell::AppContext> build_context(const shell::AssetTable& assets);

// The default window icon from the embedded icon file at `size` (0 or less:
// the standard size), or nothing with a warning on stderr.
std::optional<shell::RgbaImage> load_default_window_icon(int size = shell::kStandardIconSize);

}  // namespace tarvo::app
