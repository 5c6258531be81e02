// The diagnostic line: "[Zanvo] " + text + line feed on standard error, written whole.
#pragma once

#include <string_view>

namespace zanvo::base {

void diag(std::string_view text);

}  // namespace zanvo::base
