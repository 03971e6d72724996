#include <gtest/gtest.h>

#include "app/context/build_context.hpp"
#include "shell/config/icon.hpp"

namespace tarvo::test {
namespace {

using shell::decode_ico;
using shell::RgbaImage;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(v & 0xff);
    b.push_back(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

struct Image {
    std::uint32_t side;
    std::uint16_t bits;
    std::vector<std::uint8_t> body;  // BITMAPINFOHEADER onwards
};

// A DIB image: `rows` top to bottom (bytes as the file stores them in a
// row, without padding), written bottom-up unless `top_down`, then the mask.
Image dib(std::uint32_t side, std::uint16_t bits,
          const std::vector<std::vector<std::uint8_t>>& rows,
          const std::vector<std::vector<bool>>& mask,
          const std::vector<std::uint32_t>& palette = {}, bool top_down = false) {
    Image img{side, bits, {}};
    auto& b = img.body;
    put32(b, 40);
    put32(b, side);
    put32(b,
          top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(side * 2)) : side * 2);
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    for (int i = 0; i < 5; ++i) put32(b, i == 3 ? static_cast<std::uint32_t>(palette.size()) : 0);
    for (std::uint32_t c : palette) put32(b, c);
    const std::size_t stride = ((side * bits + 31) / 32) * 4;
    const std::size_t mask_stride = ((side + 31) / 32) * 4;
    for (std::size_t i = 0; i < side; ++i) {
        auto row = rows[top_down ? i : side - 1 - i];
        row.resize(stride, 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    for (std::size_t i = 0; i < mask.size(); ++i) {
        std::vector<std::uint8_t> line(mask_stride, 0);
        const auto& m = mask[top_down ? i : side - 1 - i];
        for (std::size_t x = 0; x < m.size(); ++x) {
            if (m[x]) line[x / 8] |= 0x80 >> (x % 8);
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return img;
}

std::vector<std::uint8_t> ico(const std::vector<Image>& images) {
    std::vector<std::uint8_t> b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Image& i : images) {
        b.push_back(i.side >= 256 ? 0 : static_cast<std::uint8_t>(i.side));
        b.push_back(i.side >= 256 ? 0 : static_cast<std::uint8_t>(i.side));
        b.push_back(0);
        b.push_back(0);
        put16(b, 1);
        put16(b, i.bits);
        put32(b, static_cast<std::uint32_t>(i.body.size()));
        put32(b, offset);
        offset += static_cast<std::uint32_t>(i.body.size());
    }
    for (const Image& i : images) b.insert(b.end(), i.body.begin(), i.body.end());
    return b;
}

const std::vector<std::vector<bool>> kNoMask = {{false, false}, {false, false}};

TEST(Icon, ThirtyTwoBitPixelsBecomeRgbaTopRowFirst) {
    // Stored BGRA; the top row is red then green, the bottom row blue then
    // half-transparent white.
    const auto file = ico({dib(
        2, 32, {{0, 0, 255, 255, 0, 255, 0, 255}, {255, 0, 0, 255, 255, 255, 255, 128}}, kNoMask)});
    auto img = decode_ico(file, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value(), (RgbaImage{{255, 0, 0, 255, 0, 255, 0, 255,  //
                                       0, 0, 255, 255, 255, 255, 255, 128},
                                      2,
                                      2}));
}

TEST(Icon, TopDownImagesKeepTheirRowOrder) {
    const auto file =
        ico({dib(2, 32, {{0, 0, 255, 255, 0, 0, 255, 255}, {255, 0, 0, 255, 255, 0, 0, 255}},
                 kNoMask, {}, true)});
    auto img = decode_ico(file, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value().rgba[0], 255);   // red on top
    EXPECT_EQ(img.value().rgba[10], 255);  // blue below
}

TEST(Icon, WithoutAnyAlphaTheMaskGivesTheShape) {
    // All alpha bytes 0: mask bit 0 means opaque, 1 transparent.
    const auto file = ico({dib(2, 32, {{10, 20, 30, 0, 40, 50, 60, 0}, {70, 80, 90, 0, 1, 2, 3, 0}},
                               {{false, true}, {true, false}})});
    auto img = decode_ico(file, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value().rgba, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 0, 90, 80,
                                                           70, 0, 3, 2, 1, 255}));
}

TEST(Icon, OneAlphaAboveZeroMeansTheMaskIsIgnored) {
    const auto file = ico({dib(2, 32, {{10, 20, 30, 0, 40, 50, 60, 0}, {70, 80, 90, 0, 1, 2, 3, 1}},
                               {{true, true}, {true, true}})});
    auto img = decode_ico(file, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value().rgba[3], 0);
    EXPECT_EQ(img.value().rgba[15], 1);
}

TEST(Icon, PalettedAndTrueColourImagesTakeAlphaFromTheMask) {
    // 1 bit per pixel, palette black and yellow (0x00RRGGBB in BGRX order).
    const auto one_bit =
        ico({dib(2, 1, {{0x40}, {0x80}}, {{false, false}, {false, true}}, {0x000000, 0xffff00})});
    auto img = decode_ico(one_bit, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value().rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 0, 255,  //
                                                           255, 255, 0, 255, 0, 0, 0, 0}));
    const auto rgb = ico(
        {dib(2, 24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {{true, false}, {false, false}})});
    img = decode_ico(rgb, 2);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img.value().rgba, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 255,  //
                                                           9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(Icon, PicksTheRequestedSizeAndScalesOnlyWithoutOne) {
    const auto solid = [](std::uint32_t side, std::uint8_t blue) {
        std::vector<std::vector<std::uint8_t>> rows(side);
        for (auto& r : rows) {
            for (std::uint32_t x = 0; x < side; ++x) r.insert(r.end(), {blue, 0, 0, 255});
        }
        return dib(side, 32, rows, {});
    };
    const auto file = ico({solid(16, 16), solid(32, 32), solid(48, 48)});
    struct Case {
        int asked;
        std::uint32_t side;
        std::uint8_t blue;  // which image was read
    };
    for (const Case& c : {Case{32, 32, 32}, Case{0, 32, 32}, Case{-4, 32, 32}, Case{16, 16, 16},
                          Case{48, 48, 48}, Case{20, 20, 32}, Case{64, 64, 48}}) {
        auto img = decode_ico(file, c.asked);
        ASSERT_TRUE(img) << c.asked << ": " << img.error();
        EXPECT_EQ(img.value().width, c.side);
        EXPECT_EQ(img.value().height, c.side);
        EXPECT_EQ(img.value().rgba.size(), std::size_t{c.side} * c.side * 4);
        EXPECT_EQ(img.value().rgba[2], c.blue) << c.asked;
    }
}

TEST(Icon, BrokenFilesAreErrorsNotCrashes) {
    const auto good =
        ico({dib(2, 32, {{0, 0, 0, 255, 0, 0, 0, 255}, {0, 0, 0, 255, 0, 0, 0, 255}}, kNoMask)});
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {0, 0, 1, 0},
        {0, 0, 2, 0, 1, 0},  // a cursor file, not an icon
        {0, 0, 1, 0, 0, 0},  // no images
        std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
        std::vector<std::uint8_t>(good.begin(), good.end() - 20),
    };
    auto png = good;  // the one image is PNG-compressed
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (std::size_t i = 0; i < 8; ++i) png.at(22 + i) = signature[i];
    bad.push_back(png);
    auto offset = good;  // image offset past the end
    offset[18] = 0xff;
    offset[19] = 0xff;
    bad.push_back(offset);
    auto depth = good;  // 7 bits per pixel
    depth[22 + 14] = 7;
    bad.push_back(depth);
    for (const auto& file : bad) {
        EXPECT_FALSE(decode_ico(file, 2)) << file.size() << " bytes";
    }
}

TEST(Icon, TheProgramIconLoadsAtTheStandardSize) {
    for (int asked : {32, 0, -1}) {
        auto icon = app::load_default_window_icon(asked);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
        ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
        EXPECT_EQ(icon->rgba[3], 0) << "rounded corners are transparent";
        EXPECT_EQ(icon->rgba[(16 * 32 + 16) * 4 + 3], 255) << "the middle is opaque";
    }
    for (int side : {16, 24, 48, 64}) {
        auto icon = app::load_default_window_icon(side);
        ASSERT_TRUE(icon.has_value()) << side;
        EXPECT_EQ(icon->width, static_cast<std::uint32_t>(side));
    }
}

}  // namespace
}  // namespace tarvo::test
