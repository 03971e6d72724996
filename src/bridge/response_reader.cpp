#include "bridge/response_reader.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// True when arrays and objects nest deeper than kMaxJsonDepth. Exact for
// valid JSON; for anything else the answer does not matter, since such a text
// is no JSON either way.
bool nests_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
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
        std::size_t length = 0;
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, second_low = 0xA0;
        } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, second_high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4, second_low = 0x90;
        } else if (in_range(lead, 0xF1, 0xF3)) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, second_high = 0x8F;
        }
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
    std::string text = to_valid_utf8(bytes);
    if (text.empty()) {
        return nullptr;
    }
    // The JSON reader would skip a leading byte-order mark and stop at a NUL
    // byte; neither is JSON, so such a text stays a string. So does one that
    // nests too deep.
    if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string::npos ||
        nests_too_deep(text)) {
        return text;
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return text;
    }
    return value;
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

}  // namespace tarvo
