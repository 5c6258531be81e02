// Menu accelerators written as text ("CmdOrCtrl+Shift+H"), read into a key and modifiers.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zanvo::platform::webview {

struct Accelerator {
  std::string key;  // the key's name as the toolkit spells it: "r", "F11", "plus", "Page_Up"
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// Modifiers and one key joined by "+", case-insensitive. "CmdOrCtrl" is the Control key
// here, as it is on every desktop but the Mac's; "Cmd"/"Super"/"Meta" is the Super key.
base::Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace zanvo::platform::webview
