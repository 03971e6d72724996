// Properties of the bridge's readers of outside input, over generated input:
// the response reader and the command-line value parser never crash, keep
// what they must keep and read back what was written. The number of cases
// and the seed come from RC_PARAMS (CTest sets a fixed seed); a failure
// prints the seed and the smallest input found.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/discovery.hpp"
#include "bridge/response_reader.hpp"

namespace tarvo::bridge {
namespace {

using nlohmann::json;

// Whether `s` is well-formed UTF-8 (no overlong form, no surrogate, nothing
// past U+10FFFF), checked byte by byte against the encoding's table.
bool well_formed_utf8(const std::string& s) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char b = byte(i);
        std::size_t n = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b < 0x80) {
            i += 1;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return false;
        for (std::size_t k = 2; k <= n; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += n + 1;
    }
    return true;
}

std::string encode_utf8(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Text of any code point but the surrogates, the short ones more often.
rc::Gen<std::string> valid_text() {
    const auto point = rc::gen::oneOf(rc::gen::inRange<std::uint32_t>(0, 0x80),
                                      rc::gen::inRange<std::uint32_t>(0x80, 0xD800),
                                      rc::gen::inRange<std::uint32_t>(0xE000, 0x110000));
    return rc::gen::map(rc::gen::container<std::vector<std::uint32_t>>(point),
                        [](const std::vector<std::uint32_t>& points) {
                            std::string s;
                            for (std::uint32_t c : points) s += encode_utf8(c);
                            return s;
                        });
}

// A JSON value of every kind, nested a few levels deep; numbers whole or
// binary fractions, which the writer and the reader carry exactly.
rc::Gen<json> json_value(int depth) {
    const auto leaf = rc::gen::oneOf(
        rc::gen::just(json(nullptr)),
        rc::gen::map(rc::gen::arbitrary<bool>(), [](bool b) { return json(b); }),
        rc::gen::map(rc::gen::arbitrary<std::int64_t>(), [](std::int64_t n) { return json(n); }),
        rc::gen::map(rc::gen::arbitrary<std::uint64_t>(), [](std::uint64_t n) { return json(n); }),
        rc::gen::map(rc::gen::inRange(-1 << 20, 1 << 20), [](int n) { return json(n / 64.0); }),
        rc::gen::map(valid_text(), [](const std::string& s) { return json(s); }));
    if (depth == 0) return leaf;
    const auto inner = rc::gen::lazy([depth] { return json_value(depth - 1); });
    // A few members a level keeps a value of three levels small.
    const auto few = [](auto gen) {
        return rc::gen::mapcat(rc::gen::inRange(0, 5), [gen](int n) {
            return rc::gen::container<std::vector<typename decltype(gen)::ValueType>>(n, gen);
        });
    };
    return rc::gen::oneOf(
        leaf, rc::gen::map(few(inner), [](const std::vector<json>& items) { return json(items); }),
        rc::gen::map(few(rc::gen::pair(valid_text(), inner)),
                     [](const std::vector<std::pair<std::string, json>>& members) {
                         json object = json::object();
                         for (const auto& [key, value] : members) object[key] = value;
                         return object;
                     }));
}

// Bytes of any value, mostly the high ones: lead bytes and continuation
// bytes, so that broken, overlong and surrogate sequences come often.
rc::Gen<std::string> any_bytes() {
    const auto in = [](int lo, int hi) {
        return rc::gen::map(rc::gen::inRange(lo, hi), [](int b) { return static_cast<char>(b); });
    };
    return rc::gen::container<std::string>(rc::gen::weightedOneOf<char>(
        {{1, in(0, 0x80)}, {2, in(0x80, 0xC0)}, {2, in(0xC0, 0x100)}}));
}

RC_GTEST_PROP(ResponseReaderProperties, AnyBytesBecomeWellFormedTextOnce, ()) {
    const std::string bytes = *any_bytes();
    const std::string text = to_valid_utf8(bytes);
    RC_ASSERT(well_formed_utf8(text));
    RC_ASSERT(to_valid_utf8(text) == text);
}

RC_GTEST_PROP(ResponseReaderProperties, WellFormedTextIsKept, ()) {
    const std::string text = *valid_text();
    RC_ASSERT(to_valid_utf8(text) == text);
}

RC_GTEST_PROP(ResponseReaderProperties, AnyBodyReadsWithoutThrowingIntoTextTheWriterTakes, ()) {
    const json value = body_value(*rc::gen::oneOf(
        any_bytes(), rc::gen::map(json_value(2), [](const json& v) { return v.dump(); })));
    // The page gets it as compact JSON: the writer must take every value.
    const std::string written = compact_json(value);
    RC_ASSERT(well_formed_utf8(written));
}

RC_GTEST_PROP(ResponseReaderProperties, WrittenJsonReadsBackAsTheSameValue, ()) {
    const json value = *json_value(3);
    const std::string written = compact_json(value);
    RC_ASSERT(body_value(written) == value);
    const std::string blanks =
        *rc::gen::container<std::string>(rc::gen::element(' ', '\t', '\r', '\n'));
    RC_ASSERT(body_value(blanks + value.dump(2) + blanks) == value);
}

RC_GTEST_PROP(ResponseReaderProperties, AStatusOutsideSuccessFailsNamingItself,
              (const std::string& body)) {
    const int status = *rc::gen::oneOf(rc::gen::inRange(100, 200), rc::gen::inRange(300, 600));
    const Outcome outcome = read_response(net::Response{status, body, std::nullopt, false, false});
    RC_ASSERT_FALSE(outcome.ok());
    RC_ASSERT(outcome.error().rfind(std::to_string(status) + ": ", 0) == 0);
    const Outcome success =
        read_response(net::Response{*rc::gen::inRange(200, 300), body, std::nullopt, false, false});
    RC_ASSERT(success.ok());
}

// A command-line token's characters: anything but what ends a token.
rc::Gen<std::string> token_text() {
    return rc::gen::container<std::string>(
        rc::gen::suchThat(rc::gen::arbitrary<char>(), [](char c) {
            return c != ' ' && c != '"' && c != '\t' && c != '\r' && c != '\n' && c != '\0';
        }));
}

RC_GTEST_PROP(DiscoveryProperties, AValueWrittenOnACommandLineReadsBack, ()) {
    const std::string port = *token_text();
    const std::string token = *token_text();
    // Other arguments around them, blanks and quotes included, on the same
    // line and with no key of their own.
    const auto other =
        rc::gen::suchThat(rc::gen::arbitrary<std::string>(), [](const std::string& a) {
            return a.find_first_of(std::string("\0\r\n", 3)) == std::string::npos &&
                   a.find("--") == std::string::npos;
        });
    std::vector<std::string> argv = *rc::gen::container<std::vector<std::string>>(other);
    const auto at = [&](std::size_t n) {
        return static_cast<std::ptrdiff_t>(*rc::gen::inRange<std::size_t>(0, n + 1));
    };
    argv.insert(argv.begin() + at(argv.size()), std::string(kPortKey) + port);
    argv.insert(argv.begin() + at(argv.size()), std::string(kTokenKey) + token);
    const std::string text = command_line_text(argv);
    RC_ASSERT(command_line_value(text, kPortKey) == std::optional<std::string>(port));
    RC_ASSERT(command_line_value(text, kTokenKey) == std::optional<std::string>(token));
    RC_ASSERT(credentials_from_command_lines("other\n" + text + "\n") ==
              std::optional<LeagueCredentials>({port, token}));
}

RC_GTEST_PROP(DiscoveryProperties, AnyTextGivesNothingOrAWholeTokenOfIt, ()) {
    // Keys, separators and other bytes in any order.
    const auto piece = rc::gen::oneOf(
        rc::gen::just(std::string(kPortKey)), rc::gen::just(std::string("--app-port")),
        rc::gen::map(rc::gen::element(' ', '"', '\t', '\r', '\n', '='),
                     [](char c) { return std::string(1, c); }),
        token_text());
    const std::string text = *rc::gen::map(rc::gen::container<std::vector<std::string>>(piece),
                                           [](const std::vector<std::string>& parts) {
                                               std::string joined;
                                               for (const std::string& part : parts) joined += part;
                                               return joined;
                                           });
    // The tokens, cut at every separator; the first that begins with the key.
    std::optional<std::string> expected;
    std::string token;
    for (std::size_t i = 0; i <= text.size() && !expected; ++i) {
        if (i == text.size() ||
            std::string_view(" \"\t\r\n").find(text[i]) != std::string_view::npos) {
            if (token.rfind(kPortKey, 0) == 0) expected = token.substr(kPortKey.size());
            token.clear();
        } else {
            token += text[i];
        }
    }
    RC_ASSERT(command_line_value(text, kPortKey) == expected);
}

}  // namespace
}  // namespace tarvo::bridge
