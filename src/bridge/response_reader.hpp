#pragma once
// The one response reader of the request commands: an HTTP answer becomes a
// JSON value or an error text. Pure apart from its input; any thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "net/http_client.hpp"

namespace tarvo::bridge {

// Deepest nesting of arrays and objects that still counts as JSON.
inline constexpr int kMaxJsonDepth = 127;

// Replaces each maximal ill-formed subpart with U+FFFD; valid text is kept.
std::string to_valid_utf8(std::string_view bytes);

// The body's value: null when empty, the parsed document when the whole text
// is one JSON value (white space around it allowed), else a JSON string of
// the decoded text.
nlohmann::json body_value(std::string_view bytes);

// A status from 200 to 299 gives the body's value; any other status fails
// with "STATUS: DETAIL" (the detail as compact JSON: the body's `message`,
// else its `error`, else the whole value). A body that could not be read
// fails with the client's text alone.
Outcome read_response(const net::Response& response);

// Compact JSON with members in key order and non-ASCII text unescaped.
std::string compact_json(const nlohmann::json& value);

}  // namespace tarvo::bridge
