#include "shell/page_global.h"

#include <array>

namespace zanvo::shell {

std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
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
