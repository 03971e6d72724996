// The launch message a later start sends to the running instance, read from
// bytes any local program of this user can write to its socket: never a
// crash, and a frame is whole only when all its declared bytes are there. A
// launch read back is exactly the frame it was read from, and any launch
// written as a frame reads back as itself, whatever follows the frame.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.hpp"

namespace {

using tarvo::platform::LaunchFrame;
using tarvo::platform::LaunchInfo;
using tarvo::platform::read_launch_frame;

std::size_t declared(std::string_view received) {
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::size_t(static_cast<unsigned char>(received[i])) << (8 * i);
    return size;
}

bool same(const LaunchInfo& a, const LaunchInfo& b) {
    return a.args == b.args && a.cwd == b.cwd && a.startup_id == b.startup_id;
}

// A launch made of the input's lines (NULs dropped): folder, startup id,
// then the arguments.
LaunchInfo launch_of(std::string_view text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '\n') {
            fields.emplace_back();
        } else if (c != '\0') {
            fields.back() += c;
        }
    }
    LaunchInfo launch;
    launch.cwd = fields[0];
    if (fields.size() > 1) launch.startup_id = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) launch.args.push_back(fields[i]);
    return launch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const LaunchFrame frame = read_launch_frame(received);
    switch (frame.read) {
        case LaunchFrame::Read::incomplete:
            if (size >= 4 && (declared(received) > tarvo::platform::max_launch_message ||
                              size >= 4 + declared(received))) {
                std::abort();
            }
            break;
        case LaunchFrame::Read::launch:
            if (size < 4 || declared(received) > tarvo::platform::max_launch_message ||
                tarvo::platform::encode_launch(frame.launch) !=
                    received.substr(0, 4 + declared(received))) {
                std::abort();
            }
            break;
        case LaunchFrame::Read::refused:
            if (size < 4) std::abort();
            break;
    }

    const LaunchInfo launch = launch_of(received);
    const std::string written = tarvo::platform::encode_launch(launch);
    for (const std::string& bytes : {written, written + std::string(received)}) {
        const LaunchFrame back = read_launch_frame(bytes);
        if (back.read != LaunchFrame::Read::launch || !same(back.launch, launch)) std::abort();
    }
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(4), written.size() - 1}) {
        if (read_launch_frame(std::string_view(written).substr(0, cut)).read !=
            LaunchFrame::Read::incomplete) {
            std::abort();
        }
    }
    return 0;
}
