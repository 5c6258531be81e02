/*
 * Parses a shortcut text such as "CmdOrCtrl+Shift+S" into an Accelerator. split_plus cuts the text
 * at each '+'. Every part before the last must be a modifier word in any letter case, and it sets
 * a flag. The last part goes through key_name to become the toolkit's key name. Each error names
 * the part that failed and the whole text.
 */
#include "platform/webview/accelerator.h"

#include <array>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace zanvo::platform::webview {
namespace {

// The result always has at least one part: "Ctrl+" gives ["Ctrl", ""] and "+" gives ["", ""], so
// parts.back() in the caller is always valid.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// Returns false when `word` names no modifier.
bool apply_modifier(const std::string& word, Accelerator& accel) {
  // Several words set the same flag, and repeating a modifier is harmless. "cmdorctrl" sets
  // control, not super.
  if (word == "cmdorctrl" || word == "commandorcontrol" || word == "ctrl" || word == "control") {
    accel.control = true;
  } else if (word == "shift") {
    accel.shift = true;
  } else if (word == "alt" || word == "option" || word == "altgr") {
    accel.alt = true;
  } else if (word == "cmd" || word == "command" || word == "super" || word == "meta") {
    accel.super = true;
  } else {
    return false;
  }
  return true;
}

// The toolkit's key name for a key word, or empty text for an unknown word.
std::string key_name(std::string_view word) {
  // A single letter or digit is lowercased, so "S" gives "s", and "f" alone is a letter rather
  // than a function key.
  if (word.size() == 1 && base::is_ascii_alphanumeric(word[0])) {
    return base::to_ascii_lower(word);
  }
  std::string w = base::to_ascii_lower(word);
  // Example: "F12" gives n = 12 and then "F12". "f0", "f25" and "fx" are refused, because n is out
  // of range or a character is not a digit.
  if (w.size() >= 2 && w.size() <= 3 && w[0] == 'f') {
    int n = 0;
    bool digits = true;
    for (std::size_t i = 1; i < w.size(); ++i) {
      digits = digits && base::is_ascii_digit(w[i]);
      n = n * 10 + (w[i] - '0');
    }
    if (digits && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kNamed = {{
      {"plus", "plus"},     {"minus", "minus"},    {"space", "space"},
      {"enter", "Return"},  {"return", "Return"},  {"esc", "Escape"},
      {"escape", "Escape"}, {"tab", "Tab"},        {"backspace", "BackSpace"},
      {"delete", "Delete"}, {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},     {"right", "Right"},    {"home", "Home"},
      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"comma", "comma"},   {"period", "period"},  {"=", "equal"},
      {",", "comma"},
  }};
  // A linear search over the lowercased word; no match gives empty text, which the caller reports
  // as an unknown key.
  for (const auto& [from, to] : kNamed) {
    if (w == from) return std::string(to);
  }
  return {};
}

}  // namespace

base::Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return base::error("empty accelerator");
  std::vector<std::string_view> parts = split_plus(text);
  Accelerator accel;
  // Every part except the last must be a modifier.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!apply_modifier(base::to_ascii_lower(parts[i]), accel)) {
      return base::error("unknown modifier \"" + std::string(parts[i]) + "\" in accelerator \"" +
                         std::string(text) + "\"");
    }
  }
  std::string_view last = parts.back();
  // An empty last part, as in "Ctrl+", means no key was given.
  if (last.empty()) return base::error("accelerator \"" + std::string(text) + "\" has no key");
  accel.key = key_name(last);
  if (accel.key.empty()) {
    return base::error("unknown key \"" + std::string(last) + "\" in accelerator \"" +
                       std::string(text) + "\"");
  }
  return accel;
}

}  // namespace zanvo::platform::webview
