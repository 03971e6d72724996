/*
 * Tests how read_response turns a status and body into either a JSON value or an error text that
 * starts with the status, and how body_value and to_valid_utf8 treat the body. A body that parses
 * as one whole JSON document, with blanks around it, becomes that value; any other body becomes
 * itself as a string, with invalid bytes replaced. Error texts show a message, an error field or
 * the whole body as compact JSON with keys sorted by byte.
 */
#include "bridge/response_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::bridge {
namespace {

using nlohmann::json;

// Builds depth opening brackets followed by depth closing ones, e.g. 2 gives "[[]]", to probe the
// nesting limit.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One row: value is compared only when ok is true, and error only when it is false.
struct Case {
    int status;
    std::string body;
    bool ok;
    json value;         // when ok
    std::string error;  // when not ok
};

// Statuses 200 to 299 succeed and all others fail as "status: text". Trailing bytes, a leading
// byte order mark, an embedded NUL or 128 nested arrays leave the body as a plain string, while
// 127 levels still parse. Duplicate keys keep the last value. On failure a "message" key wins even
// when null, then "error", then the whole body. Keys match case-sensitively, so "Message" shows
// the whole object.
TEST(ResponseReader, Table) {
    const std::string bom_object = "\xEF\xBB\xBF{\"a\":1}";
    const std::string html = "<html>\n<body>Bad gateway</body>\n</html>\n";
    const Case cases[] = {
        {204, "", true, nullptr, ""},
        {200, "\"ChampSelect\"", true, "ChampSelect", ""},
        {200, "null", true, nullptr, ""},
        {200, "  \r\n\t\n ", true, "  \r\n\t\n ", ""},
        {200, "hello there", true, "hello there", ""},
        {200, "{\"a\":1}x", true, "{\"a\":1}x", ""},
        {200, " {\"a\":1}\n", true, json{{"a", 1}}, ""},
        {200, bom_object, true, bom_object, ""},
        {200, std::string("{\"a\":1}\0x", 9), true, std::string("{\"a\":1}\0x", 9), ""},
        {200, "{\"b\":1,\"a\":2,\"b\":3}", true, json{{"a", 2}, {"b", 3}}, ""},
        {200, nested_arrays(127), true, json::parse(nested_arrays(127)), ""},
        {200, nested_arrays(128), true, nested_arrays(128), ""},
        {200, "[\"[[[[\",1]", true, json::array({"[[[[", 1}), ""},
        {200, "{\"s\":\"a\xFFz\"}", true, json{{"s", "a\xEF\xBF\xBDz"}}, ""},
        {200, "18446744073709551615", true, json(18446744073709551615ull), ""},
        {200, "-9223372036854775808", true, json(INT64_MIN), ""},
        {199, "", false, nullptr, "199: null"},
        {299, "", true, nullptr, ""},
        {300, "", false, nullptr, "300: null"},
        {404, "", false, nullptr, "404: null"},
        {404, "{\"message\":\"no such\",\"error\":\"other\"}", false, nullptr, "404: \"no such\""},
        {403, "{\"message\":null,\"error\":\"denied\"}", false, nullptr, "403: null"},
        {500, "{\"error\":{\"z\":1,\"a\":[true,false]}}", false, nullptr,
         "500: {\"a\":[true,false],\"z\":1}"},
        {400, "{\"z\":\"x\",\"b\":2}", false, nullptr, "400: {\"b\":2,\"z\":\"x\"}"},
        // Byte order of the keys' UTF-8: a non-ASCII key sorts after "z".
        {400, "{\"\xC3\xA9\":1,\"z\":2,\"A\":3}", false, nullptr,
         "400: {\"A\":3,\"z\":2,\"\xC3\xA9\":1}"},
        {502, html, false, nullptr, "502: \"<html>\\n<body>Bad gateway</body>\\n</html>\\n\""},
        {404, "{\"message\":\"Campe\xC3\xB3n no encontrado\"}", false, nullptr,
         "404: \"Campe\xC3\xB3n no encontrado\""},
        {500, "[1,2]", false, nullptr, "500: [1,2]"},
        {500, "\"a\\tb\\u0008\\u007f\\f\"", false, nullptr, "500: \"a\\tb\\b\x7f\\f\""},
        {500, "x\x01\x1f\"\\", false, nullptr, "500: \"x\\u0001\\u001f\\\"\\\\\""},
        {401, "{\"Message\":\"a\"}", false, nullptr, "401: {\"Message\":\"a\"}"},
    };
    for (const auto& c : cases) {
        // The fields after the body carry no read-error text and false.
        net::Response response{c.status, c.body, std::nullopt, false};
        const Outcome got = read_response(response);
        ASSERT_EQ(got.ok(), c.ok) << c.status << " " << c.body
                                  << (got.ok() ? "" : " error: " + got.error());
        if (c.ok) {
            EXPECT_EQ(got.value(), c.value) << c.body;
            EXPECT_EQ(got.value().type(), c.value.type()) << c.body;
        } else {
            EXPECT_EQ(got.error(), c.error) << c.body;
        }
    }
}

// Once the body failed to read, that read error alone is the result, whatever the status or body.
TEST(ResponseReader, BodyThatCouldNotBeReadGivesTheClientTextAlone) {
    for (int status : {200, 404, 500}) {
        net::Response response{status, "{\"message\":\"x\"}", "error reading response body: x",
                               false};
        const Outcome got = read_response(response);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "error reading response body: x");
    }
}

// Text that is not JSON is kept as a string, with each bad sequence replaced just as to_valid_utf8
// does.
TEST(ResponseReader, InvalidBytesOutsideJsonStayInTheString) {
    const json value = body_value("caf\xC3 ol\xE9");
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get<std::string>(), "caf\xEF\xBF\xBD ol\xEF\xBF\xBD");
}

// A maximal subpart is the longest start of a valid sequence, and it becomes one replacement; a
// byte that can neither start nor continue one becomes a replacement of its own. In the last row,
// the first two bytes are a cut-off start (one replacement), and the three bytes after them form a
// whole sequence that is kept.
TEST(Utf8, MaximalSubpartsBecomeOneReplacementEach) {
    const std::string r = "\xEF\xBF\xBD";
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\x80", r},
        {"\xC0\xAF", r + r},                  // overlong lead, never valid
        {"\xE2\x82", r},                      // truncated at the end: one subpart
        {"\xE2\x82z", r + "z"},               // truncated before ASCII
        {"\xF0\x9F\x98", r},                  // three of four bytes
        {"\xED\xA0\x80", r + r + r},          // surrogate: second byte out of range
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
        {"\xF5\x80", r + r},                  // never a lead
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out);
    }
}

}  // namespace
}  // namespace tarvo::bridge
