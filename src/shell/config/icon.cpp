/*
 * Decodes an ICO file into one square RGBA image of a requested side, and lists the images an ICO
 * holds. Both entry points check the six-byte header and the sixteen-byte directory entries
 * through a bounds-checked little-endian Reader before touching image data. decode_ico keeps
 * square non-PNG entries that lie inside the file, ranks them by closeness to the requested side
 * and decodes them with decode_dib until one succeeds. When the sizes differ, it scales that image
 * by nearest-neighbour sampling. PNG entries are listed but never decoded.
 */
#include "shell/config/icon.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace tarvo::shell {

namespace {

// Caps both the requested side and the decoded sides, so a pixel buffer holds at most 1024 × 1024
// × 4 bytes.
constexpr std::uint32_t kMaxSide = 1024;

struct Reader {
    std::span<const std::uint8_t> bytes;

    bool has(std::size_t offset, std::size_t n) const {
        // Written as a subtraction so that a huge offset or length read from the file cannot wrap
        // the sum around.
        return offset <= bytes.size() && n <= bytes.size() - offset;
    }
    std::uint16_t u16(std::size_t o) const {
        // Little-endian, as in ICO and BMP headers; callers check the bounds with has first.
        return static_cast<std::uint16_t>(bytes[o] | (bytes[o + 1] << 8));
    }
    std::uint32_t u32(std::size_t o) const {
        return static_cast<std::uint32_t>(bytes[o]) |
               (static_cast<std::uint32_t>(bytes[o + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes[o + 2]) << 16) |
               (static_cast<std::uint32_t>(bytes[o + 3]) << 24);
    }
};

struct DirEntry {
    std::uint32_t side;  // from the directory (0 there means 256)
    std::uint16_t bits;
    std::uint32_t size;
    std::uint32_t offset;
};

// One uncompressed DIB entry: BITMAPINFOHEADER, palette, colour rows, then the
// 1-bit AND mask, both bottom-up unless the height is negative.
Result<RgbaImage> decode_dib(std::span<const std::uint8_t> data) {
    Reader r{data};
    if (!r.has(0, 40)) return fail("icon image too short");
    const std::uint32_t header = r.u32(0);
    const auto width_raw = static_cast<std::int32_t>(r.u32(4));
    const auto height_raw = static_cast<std::int32_t>(r.u32(8));
    const std::uint16_t bits = r.u16(14);
    const std::uint32_t compression = r.u32(16);
    std::uint32_t colours = r.u32(32);
    if (header < 40 || header > data.size()) return fail("bad icon image header");
    if (compression != 0) return fail("compressed icon images are not supported");
    if (width_raw <= 0 || height_raw == 0 ||
        height_raw == std::numeric_limits<std::int32_t>::min()) {
        return fail("bad icon image size");
    }
    const bool top_down = height_raw < 0;
    const auto w = static_cast<std::uint32_t>(width_raw);
    // An icon's DIB height counts the colour rows and the mask rows together, so it is halved: a
    // 32 × 32 icon stores 64.
    const std::uint32_t h = static_cast<std::uint32_t>(std::abs(height_raw)) / 2;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return fail("bad icon image size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return fail("unsupported icon colour depth");
    }

    std::size_t pos = header;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    if (bits <= 8) {
        const std::uint32_t max = 1u << bits;
        // A zero or oversized colour count means the full palette for the depth, e.g. 16 entries
        // at 4 bits.
        if (colours == 0 || colours > max) colours = max;
        if (!r.has(pos, std::size_t{colours} * 4)) return fail("icon palette truncated");
        for (std::uint32_t i = 0; i < colours; ++i) {
            palette.push_back(data[pos + 4 * i + 2] << 16 | data[pos + 4 * i + 1] << 8 |
                              data[pos + 4 * i]);
        }
        pos += std::size_t{colours} * 4;
    }
    // Rows are padded to 32-bit multiples: 32 pixels at 24 bits take 96 bytes, and the 1-bit mask
    // of 32 pixels takes 4.
    const std::size_t stride = ((std::size_t{w} * bits + 31) / 32) * 4;
    const std::size_t mask_stride = ((std::size_t{w} + 31) / 32) * 4;
    const std::size_t mask_pos = pos + stride * h;
    if (!r.has(pos, stride * h)) return fail("icon pixels truncated");
    // An icon may omit the mask when its alpha carries the shape; a missing
    // mask then reads as all opaque.
    const bool has_mask = r.has(mask_pos, mask_stride * h);

    RgbaImage img{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // With positive height the rows are stored bottom-up, so output row 0 reads the last
        // stored row.
        const std::size_t row = top_down ? y : h - 1 - y;
        const std::uint8_t* src = data.data() + pos + row * stride;
        std::uint8_t* dst = img.rgba.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t red, green, blue, alpha = 0;
            if (bits == 32) {
                blue = src[4 * x];
                green = src[4 * x + 1];
                red = src[4 * x + 2];
                alpha = src[4 * x + 3];
            } else if (bits == 24) {
                blue = src[3 * x];
                green = src[3 * x + 1];
                red = src[3 * x + 2];
            } else {
                const std::size_t bit = std::size_t{x} * bits;
                // Packed pixels run from the high bits down: at 4 bits, pixel 3 starts at bit 12,
                // the low nibble of byte 1 (shift 0).
                const unsigned shift = 8 - bits - (bit % 8);
                const unsigned index = (src[bit / 8] >> shift) & ((1u << bits) - 1);
                // An index beyond a short palette reads as black instead of past the vector.
                const std::uint32_t c = index < palette.size() ? palette[index] : 0;
                red = static_cast<std::uint8_t>(c >> 16);
                green = static_cast<std::uint8_t>(c >> 8);
                blue = static_cast<std::uint8_t>(c);
            }
            any_alpha = any_alpha || alpha != 0;
            dst[4 * x] = red;
            dst[4 * x + 1] = green;
            dst[4 * x + 2] = blue;
            dst[4 * x + 3] = alpha;
        }
    }
    // Taken for every 24-bit and palette image, since those leave alpha at 0, and for 32-bit
    // images whose alpha bytes are all zero.
    if (!any_alpha) {
        // No alpha at all: the shape is in the AND mask (0 = opaque).
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::size_t row = top_down ? y : h - 1 - y;
            for (std::uint32_t x = 0; x < w; ++x) {
                bool transparent = false;
                if (has_mask) {
                    const std::uint8_t byte = data[mask_pos + row * mask_stride + x / 8];
                    transparent = (byte >> (7 - x % 8)) & 1;
                }
                // Only the alpha byte changes; the colours decoded above are kept.
                img.rgba[(std::size_t{y} * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return img;
}

RgbaImage scale_nearest(const RgbaImage& in, std::uint32_t side) {
    RgbaImage out{std::vector<std::uint8_t>(std::size_t{side} * side * 4), side, side};
    for (std::uint32_t y = 0; y < side; ++y) {
        // Computed in 64 bits to avoid overflow; for a 48-pixel source and side 32, output row 31
        // reads source row 46.
        const std::uint32_t sy = static_cast<std::uint32_t>(std::uint64_t{y} * in.height / side);
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t sx = static_cast<std::uint32_t>(std::uint64_t{x} * in.width / side);
            std::copy_n(in.rgba.data() + (std::size_t{sy} * in.width + sx) * 4, 4,
                        out.rgba.data() + (std::size_t{y} * side + x) * 4);
        }
    }
    return out;
}

bool is_png(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t kSig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return data.size() >= 8 && std::equal(kSig, kSig + 8, data.begin());
}

}  // namespace

Result<std::vector<IcoImageInfo>> list_ico_images(std::span<const std::uint8_t> ico) {
    Reader r{ico};
    if (!r.has(0, 6) || r.u16(0) != 0 || r.u16(2) != 1) return fail("not an icon file");
    const std::uint16_t count = r.u16(4);
    if (count == 0 || !r.has(6, std::size_t{count} * 16)) return fail("icon directory truncated");
    std::vector<IcoImageInfo> out;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + std::size_t{i} * 16;
        const std::uint32_t size = r.u32(e + 8);
        const std::uint32_t offset = r.u32(e + 12);
        if (!r.has(offset, size))
            return fail("icon image " + std::to_string(i) + " lies outside the file");
        IcoImageInfo info{ico[e] == 0 ? 256u : ico[e], ico[e + 1] == 0 ? 256u : ico[e + 1],
                          r.u16(e + 6), is_png(ico.subspan(offset, size))};
        if (!info.png) {
            if (size < 16) return fail("icon image " + std::to_string(i) + " is too short");
            // For DIB entries the bit count comes from the image's own header at offset 14,
            // replacing the directory value; PNG entries keep the directory's count.
            info.bits = r.u16(offset + 14);
        }
        out.push_back(info);
    }
    return out;
}

Result<RgbaImage> decode_ico(std::span<const std::uint8_t> ico, int size) {
    // Zero or a negative size selects kStandardIconSize.
    const std::uint32_t side = size <= 0 ? kStandardIconSize : static_cast<std::uint32_t>(size);
    if (side > kMaxSide) return fail("icon size too large");
    Reader r{ico};
    if (!r.has(0, 6) || r.u16(0) != 0 || r.u16(2) != 1) return fail("not an icon file");
    const std::uint16_t count = r.u16(4);
    if (count == 0 || !r.has(6, std::size_t{count} * 16)) return fail("icon directory truncated");

    std::vector<DirEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + std::size_t{i} * 16;
        DirEntry d{ico[e] == 0 ? 256u : ico[e], r.u16(e + 6), r.u32(e + 8), r.u32(e + 12)};
        // Only square DIB entries that lie inside the file are candidates.
        const std::uint32_t height = ico[e + 1] == 0 ? 256u : ico[e + 1];
        if (height != d.side || !r.has(d.offset, d.size)) continue;
        if (is_png(ico.subspan(d.offset, d.size))) continue;
        entries.push_back(d);
    }
    if (entries.empty()) return fail("the icon file has no usable image");

    // The exact size with the most colour bits; otherwise the smallest larger
    // image, or failing that the largest one, scaled.
    std::sort(entries.begin(), entries.end(), [side](const DirEntry& a, const DirEntry& b) {
        const auto rank = [side](const DirEntry& d) {
            if (d.side == side) return std::pair<int, std::int64_t>{0, 0};
            if (d.side > side) return std::pair<int, std::int64_t>{1, d.side};
            return std::pair<int, std::int64_t>{2, -std::int64_t{d.side}};
        };
        // For side 32 with entries of 16, 48 and 64, the ranks (2, -16), (1, 48), (1, 64) order
        // them 48, 64, 16; among entries of one side, more bits come first.
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.bits > b.bits;
    });
    std::string last_error;
    for (const DirEntry& d : entries) {
        auto img = decode_dib(ico.subspan(d.offset, d.size));
        if (!img) {
            last_error = img.error();
            continue;
        }
        // The directory side may disagree with the DIB header, so the decoded shape is checked
        // again before use.
        if (img.value().width != img.value().height) {
            last_error = "icon image is not square";
            continue;
        }
        if (img.value().width == side) return img;
        return scale_nearest(img.value(), side);
    }
    // Carries only the error of the last candidate tried, since each failure overwrites the one
    // before.
    return fail(last_error);
}

}  // namespace tarvo::shell
