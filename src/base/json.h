// The JSON value type: members sorted by key in byte order, written compactly by dump().
//
// JSON from outside (a server, a page, a file) is read only through read_json: copying,
// comparing, writing and destroying a value recurse once per level of nesting, so a document
// nested deeper than a small bound is refused before any value is built from it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zanvo::base {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects that outside JSON may have. The documents this
// program reads need at most 4 levels; the bound leaves room and keeps every recursion over
// a value shallow.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in a JSON text, brackets inside strings not
// counted. Stops counting at `stop_after` + 1, so a hostile text costs one pass at most.
std::size_t json_depth(std::string_view text, std::size_t stop_after = kMaxJsonDepth);

// `text` with every escaped lone surrogate inside its strings ("\uD800" to "\uDFFF" not part
// of a high-low pair) replaced by "\uFFFD", as the web engine does when it encodes such a
// string as UTF-8. A script value's JSON text may hold them; the reader refuses them. Text
// outside strings, and every other escape, is left as it is.
std::string replace_lone_surrogates(std::string_view text);

// Parses `text` strictly (whitespace around the value only). Gives a discarded value
// (is_discarded()) when the text is not JSON (a zero byte anywhere included) or nests deeper
// than `max_depth`. `callback`,
// when given, is the reader's parser callback.
Json read_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
               const Json::parser_callback_t& callback = nullptr);

}  // namespace zanvo::base
