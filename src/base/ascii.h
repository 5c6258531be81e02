// ASCII-only text helpers: protocol names (schemes, header names, extensions) compare without
// regard to the case of their letters, whatever the locale.
#pragma once

#include <string_view>

namespace zanvo::base {

// True when `a` and `b` are the same but for the case of ASCII letters; every other byte,
// including those past ASCII, must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace zanvo::base
