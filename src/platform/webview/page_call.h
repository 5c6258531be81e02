// A page's command call as the window's bridge sends it: the bridge's key, the command and
// its arguments, in one JSON object.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zanvo::platform::webview {

struct PageCall {
  std::string command;
  base::Json args;  // an empty object when the call gave none
};

// What a call that did not come through the window's own bridge (no key, or another one)
// fails with.
inline constexpr const char* kNotFromTheBridge =
    "command calls are accepted only from the main frame's bridge";

// The deepest nesting of a call's arguments that is read: the bound on any outside JSON.
inline constexpr std::size_t kMaxArgumentDepth = base::kMaxJsonDepth;

// Reads the JSON text of one bridge message whose key must be `key`. Escaped lone surrogates
// in its strings become U+FFFD. The error is the text the page's call fails with: arguments
// nested deeper than kMaxArgumentDepth, a message that is not the bridge's, or a command that
// is not a string.
base::Result<PageCall> read_page_call(std::string_view json, std::string_view key);

}  // namespace zanvo::platform::webview
