// ASCII-only text helpers: protocol names (schemes, header names, extensions, key names) are
// classified and compare without regard to the case of their letters, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace zanvo::base {

// The ASCII classes, for any byte: unlike std::isdigit and std::isalnum they ignore the locale
// (where a single-byte locale counts letters past ASCII as alphanumeric) and take a plain char,
// negative or not.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when `a` and `b` are the same but for the case of ASCII letters; every other byte,
// including those past ASCII, must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` with the ASCII letters A-Z in lower case; every other byte, including those past
// ASCII, is kept. Unlike std::tolower it ignores the locale, which the toolkit sets from the
// environment: in a Turkish single-byte locale std::tolower turns "I" into a dotless i.
std::string to_ascii_lower(std::string_view text);

}  // namespace zanvo::base
