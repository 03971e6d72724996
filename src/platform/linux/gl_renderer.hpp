#pragma once
// Which GL the web engine would composite with, and whether that GL is
// drawn by the CPU. Under a software rasteriser (Mesa's llvmpipe or
// softpipe, as under Xvfb or without a working GPU driver; SwiftShader;
// Windows' basic render driver under WSL) every composited frame is drawn
// and read back by the CPU: about 40-50 ms of CPU a frame for the overlay
// at 1920x1080, against about 3 ms when the engine paints only what changed
// without compositing. Main thread.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform {

// The GL_RENDERER string of an OpenGL ES context on the default GDK
// display, through EGL as the web engine gets its own; none when no such
// context can be made.
std::optional<std::string> gl_renderer();

// True for the renderer strings of the software rasterisers named above.
inline bool is_software_renderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                             "basic render driver"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace tarvo::platform
