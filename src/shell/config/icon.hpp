#pragma once
// Icon conversion: one image of a Windows .ico file, as RGBA pixels.

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace tarvo::shell {

// width * height * 4 bytes: red, green, blue, alpha; rows top to bottom.
struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The system's standard icon size. Linux has no such metric; desktop
// environments use 32 for window icons, which is also the fallback.
inline constexpr int kStandardIconSize = 32;

// Reads the image of `size` x `size` pixels from an .ico file (a size of 0 or
// less means kStandardIconSize). Uncompressed 32, 24 and 8/4/1-bit DIB images
// are read; when no image has that size the nearest one is scaled. If every
// alpha of a 32-bit image is 0, the AND mask gives the alpha: 255 where the
// mask bit is 0, else 0. PNG-compressed entries are skipped (this library
// carries no PNG decoder), so the build refuses a program icon whose
// standard-size image is PNG-compressed (see list_ico_images).
Result<RgbaImage> decode_ico(std::span<const std::uint8_t> ico, int size);

// One image of an .ico directory that lies inside the file.
struct IcoImageInfo {
    std::uint32_t width = 0;  // 0 in the directory means 256
    std::uint32_t height = 0;
    std::uint16_t bits = 0;  // from the DIB header; the directory's for PNG images
    bool png = false;

    friend bool operator==(const IcoImageInfo&, const IcoImageInfo&) = default;
};

// The images of an .ico file in directory order, for checks at build time.
Result<std::vector<IcoImageInfo>> list_ico_images(std::span<const std::uint8_t> ico);

}  // namespace tarvo::shell
