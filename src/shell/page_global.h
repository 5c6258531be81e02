// The ZANVO_DESKTOP page global, injected into the main frame of every page.
#pragma once

#include <string>
#include <string_view>

namespace zanvo::shell {

// `text` as a JSON string literal: quotes, backslashes and control characters escaped;
// "/" and non-ASCII characters written unchanged, invalid UTF-8 as U+FFFD.
std::string json_string_literal(std::string_view text);

// The script that defines a frozen, non-enumerable window.ZANVO_DESKTOP with the members
// app, version, platform and scheme.
std::string page_global_script(std::string_view app, std::string_view version,
                               std::string_view platform, std::string_view scheme);

}  // namespace zanvo::shell
