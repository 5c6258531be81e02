#include "base/json.h"

namespace zanvo::base {

std::size_t json_depth(std::string_view text, std::size_t stop_after) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stop_after) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

Json read_json(std::string_view text, std::size_t max_depth,
               const Json::parser_callback_t& callback) {
  if (json_depth(text, max_depth) > max_depth) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
}

}  // namespace zanvo::base
