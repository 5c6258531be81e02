/*
 * Implements the locale-free ASCII helpers through lower(), which maps only A to Z, so every other
 * byte, including negative chars, passes unchanged and compares exactly.
 */
#include "base/ascii.h"

#include <algorithm>

namespace zanvo::base {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size check comes first so that std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace zanvo::base
