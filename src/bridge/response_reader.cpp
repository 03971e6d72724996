#include "bridge/response_reader.hpp"

#include <cstdint>
#include <cstring>

namespace tarvo::bridge {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// What a lead byte of UTF-8 starts: the sequence's length (0 for a byte that
// never starts one) and the range its second byte must lie in (no overlong
// forms, no surrogates, nothing above U+10FFFF).
struct Sequence {
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
};

Sequence sequence_of(unsigned char lead) {
    if (in_range(lead, 0xC2, 0xDF)) return {2};
    if (lead == 0xE0) return {3, 0xA0};
    if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) return {3};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead == 0xF0) return {4, 0x90};
    if (in_range(lead, 0xF1, 0xF3)) return {4};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// The library's own document builder, stopped as soon as arrays and objects
// nest deeper than kMaxJsonDepth: one pass over the text, no scan before it.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

  public:
    explicit DepthLimitedBuilder(nlohmann::json& result) : Base(result, false) {}

    bool start_object(std::size_t size) {
        return ++depth_ <= kMaxJsonDepth && Base::start_object(size);
    }
    bool end_object() { return --depth_, Base::end_object(); }
    bool start_array(std::size_t size) {
        return ++depth_ <= kMaxJsonDepth && Base::start_array(size);
    }
    bool end_array() { return --depth_, Base::end_array(); }

  private:
    int depth_ = 0;
};

// The value of a text that is valid UTF-8; the text itself when it is no
// JSON document, or one that nests too deep.
nlohmann::json parse_or_text(std::string_view text) {
    // The JSON reader would skip a leading byte-order mark and stop at a NUL
    // byte; neither is JSON, so such a text stays a string.
    if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) {
        return std::string(text);
    }
    nlohmann::json value;
    DepthLimitedBuilder builder(value);
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                  nlohmann::json::input_format_t::json,
                                                  /*strict=*/true);
    if (!parsed || builder.is_errored()) {
        return std::string(text);
    }
    return value;
}

// True when `bytes` is well-formed UTF-8. Runs of ASCII go eight bytes at a
// time.
bool is_valid_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const char* data = bytes.data();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(data[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const Sequence seq = sequence_of(lead);
        const std::size_t length = seq.length;
        if (length == 0 || n - i < length ||
            !in_range(static_cast<unsigned char>(data[i + 1]), seq.second_low, seq.second_high)) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!in_range(static_cast<unsigned char>(data[i + k]), 0x80, 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            // Runs of ASCII, the bulk of every answer, are copied whole.
            std::size_t end = i + 1;
            while (end < n && at(end) < 0x80) {
                ++end;
            }
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        const Sequence seq = sequence_of(lead);
        const std::size_t length = seq.length;
        const unsigned char second_low = seq.second_low, second_high = seq.second_high;
        if (length == 0) {
            out += kReplacement;  // a byte that never starts a character
            ++i;
            continue;
        }
        // The maximal subpart: the longest prefix of a well-formed sequence.
        std::size_t good = 1;
        if (i + 1 < n && in_range(at(i + 1), second_low, second_high)) {
            good = 2;
            while (good < length && i + good < n && in_range(at(i + good), 0x80, 0xBF)) {
                ++good;
            }
        }
        if (good == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += kReplacement;
        }
        i += good;
    }
    return out;
}

nlohmann::json body_value(std::string_view bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    // Valid text, the usual answer, is read in place; only ill-formed bytes
    // cost a decoded copy.
    if (is_valid_utf8(bytes)) {
        return parse_or_text(bytes);
    }
    const std::string text = to_valid_utf8(bytes);
    return parse_or_text(text);
}

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

Outcome read_response(const net::Response& response) {
    if (response.body_error) {
        return fail(*response.body_error);
    }
    nlohmann::json value = body_value(response.body);
    if (response.status >= 200 && response.status <= 299) {
        return value;
    }
    const nlohmann::json* detail = &value;
    if (value.is_object()) {
        if (auto found = value.find("message"); found != value.end()) {
            detail = &*found;
        } else if (auto error = value.find("error"); error != value.end()) {
            detail = &*error;
        }
    }
    return fail(std::to_string(response.status) + ": " + compact_json(*detail));
}

}  // namespace tarvo::bridge
