// The .ico reader: total on any bytes, and an image it returns always has
// the asked size with four bytes per pixel. The first byte is the asked size
// (signed, so 0 and negative sizes are tried too); the second picks raw mode,
// where the rest is the file, or built mode, where the rest describes up to
// three images and this harness writes a well-formed directory and bitmap
// headers around them, so that most runs reach the pixel reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "shell/config/icon.hpp"

namespace {

class Input {
  public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
    std::span<const std::uint8_t> take(std::size_t n) {
        n = std::min(n, bytes_.size() - pos_);
        auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
}

std::vector<std::uint8_t> build_icon(Input& in) {
    const std::size_t count = 1 + in.byte() % 3;
    std::vector<std::uint8_t> file(6 + 16 * count, 0);
    put16(file, 2, 1);
    put16(file, 4, static_cast<std::uint32_t>(count));
    static constexpr std::uint16_t kDepths[] = {1, 4, 8, 24, 32, 32, 16, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t shape = in.byte();
        const std::uint32_t side = 1 + in.byte() % 64;
        const std::uint16_t bits = kDepths[shape & 7];
        const bool top_down = shape & 0x08;
        const bool odd_height = shape & 0x10;   // a DIB height that is not twice the side
        const bool complete = !(shape & 0x20);  // pad the pixels and mask with zeros
        const std::uint32_t colours = shape & 0x40 ? in.byte() : 0;
        const std::uint32_t compression = shape & 0x80 ? in.byte() % 4 : 0;

        std::vector<std::uint8_t> image(40, 0);
        put32(image, 0, 40);
        put32(image, 4, side);
        const std::int32_t height = static_cast<std::int32_t>(odd_height ? side : 2 * side);
        put32(image, 8, static_cast<std::uint32_t>(top_down ? -height : height));
        put16(image, 12, 1);
        put16(image, 14, bits);
        put32(image, 16, compression);
        put32(image, 32, colours);
        const std::size_t palette = bits && bits <= 8 ? 4u << bits : 0;
        const std::size_t stride = ((std::size_t{side} * bits + 31) / 32) * 4;
        const std::size_t mask = ((std::size_t{side} + 31) / 32) * 4;
        const std::size_t wanted = palette + (stride + mask) * side;
        const auto body = in.take(wanted);
        image.insert(image.end(), body.begin(), body.end());
        if (complete) image.resize(40 + wanted, 0);

        const std::size_t entry = 6 + 16 * i;
        file[entry] = file[entry + 1] = static_cast<std::uint8_t>(side);
        put16(file, entry + 4, 1);
        put16(file, entry + 6, bits);
        put32(file, entry + 8, static_cast<std::uint32_t>(image.size()));
        put32(file, entry + 12, static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), image.begin(), image.end());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int asked = static_cast<std::int8_t>(data[0]);
    Input in(std::span(data + 2, size - 2));
    std::vector<std::uint8_t> file;
    if (data[1] & 1) {
        file = build_icon(in);
    } else {
        const auto rest = in.take(size);
        file.assign(rest.begin(), rest.end());
    }

    auto image = tarvo::shell::decode_ico(file, asked);
    if (image) {
        const std::uint32_t side = asked <= 0 ? tarvo::shell::kStandardIconSize : asked;
        if (image.value().width != side || image.value().height != side ||
            image.value().rgba.size() != std::size_t{side} * side * 4) {
            std::abort();
        }
    }
    auto listed = tarvo::shell::list_ico_images(file);
    if (listed && listed.value().empty()) std::abort();
    return 0;
}
