#include "base/form_urlencoded.h"

#include <algorithm>

#include "base/percent_encoding.h"

namespace zanvo::base::form_urlencoded {
namespace {

// "+" is a space, then percent-decode, then read as UTF-8 with U+FFFD for bad sequences.
std::string decode_text(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percent::repair_utf8(percent::decode(spaced));
}

}  // namespace

Pairs parse(std::string_view input) {
  Pairs pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view sequence = input.substr(start, end - start);
    start = end + 1;
    // Empty pieces ("a&&b", a trailing "&") are skipped.
    if (sequence.empty()) continue;
    // The first "=" splits name and value; without one the value is empty.
    const std::size_t eq = sequence.find('=');
    const std::string_view name = sequence.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
    pairs.emplace_back(decode_text(name), decode_text(value));
  }
  return pairs;
}

std::string encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      out.push_back('+');
    } else if (percent::in_set(byte, percent::EncodeSet::kFormUrlencoded)) {
      percent::append_escaped(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string serialize(const Pairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    if (i != 0) out.push_back('&');
    out += encode(name);
    out.push_back('=');
    out += encode(value);
  }
  return out;
}

}  // namespace zanvo::base::form_urlencoded
