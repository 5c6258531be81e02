#include "base/idna.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace zanvo::base::idna {
namespace {

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

bool is_ascii(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool has_punycode_label(std::string_view domain) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot - start);
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
        (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-') {
      return true;
    }
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII name without "xn--" labels maps to its lower-case form.
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    std::string result = ascii_lower(domain);
    if (result.empty()) return std::nullopt;
    return result;
  }
  const std::string input(domain);
  char* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, Idn2Free> output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  std::string result = ascii_lower(output.get());
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace zanvo::base::idna
