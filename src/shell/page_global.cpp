#include "shell/page_global.h"

#include <array>

#include "base/json.h"

namespace zanvo::shell {

std::string json_string_literal(std::string_view text) {
  // Invalid UTF-8 (the values come from the configuration, which is JSON) becomes U+FFFD, so
  // the script is valid UTF-8 whatever it is given.
  return base::Json(std::string(text)).dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

std::string page_global_script(std::string_view app, std::string_view version,
                               std::string_view platform, std::string_view scheme) {
  // The template's four "{}" in order: app, version, platform, scheme.
  static constexpr std::array<std::string_view, 5> kPieces = {
      "Object.defineProperty(window,'ZANVO_DESKTOP',{value:Object.freeze({app:",
      ",version:",
      ",platform:",
      ",scheme:",
      "}),enumerable:false});",
  };
  const std::array<std::string_view, 4> values = {app, version, platform, scheme};
  std::string script(kPieces[0]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    script += json_string_literal(values[i]);
    script += kPieces[i + 1];
  }
  return script;
}

}  // namespace zanvo::shell
