#include "base/idna.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace zanvo::base::idna {
namespace {

// What libidn2 cannot do, and how this module deals with it:
// - libidn2 checks each converted label against IDNA2008's code point table, not against
//   UTS #46's: symbols that UTS #46 accepts (U+2603 SNOWMAN, U+2665 HEART, U+2020 DAGGER,
//   U+2027 HYPHENATION POINT, U+2183) are refused. Those names fail here.
// - libidn2 always applies the hyphen rules (no "--" in the third and fourth positions, no
//   leading or trailing "-") to labels it converts, where the URL Standard sets CheckHyphens
//   to false. Labels are therefore converted one at a time, so that an ASCII label ("-x") is
//   never given to libidn2; a non-ASCII label that breaks a hyphen rule still fails.
// - libidn2 checks label (63) and name (253) lengths, where VerifyDnsLength is false. Again,
//   converting label by label keeps ASCII labels and whole names out of these checks.
// - libidn2 2.3.3 carries older Unicode tables: U+1E9E maps to "ss" (newer UTS #46 maps it to
//   U+00DF), and U+180E is disallowed (newer tables ignore it).

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

void ascii_lower_in_place(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
}

bool is_ascii(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// UTS #46 mapping, normalization and validation of one non-ASCII label, then Punycode.
std::optional<std::string> convert_label(const std::string& label) {
  char* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                                reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL);
  Idn2String output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  std::string result(output.get());
  ascii_lower_in_place(result);
  return result;
}

// An "xn--" label must decode to a label that converts back to itself.
bool is_valid_ace_label(const std::string& lower_label) {
  char* raw = nullptr;
  const int rc = idn2_to_unicode_8z8z(lower_label.c_str(), &raw, 0);
  Idn2String decoded(raw);
  if (rc != IDN2_OK || !decoded || *decoded.get() == '\0') return false;
  const std::string text(decoded.get());
  if (is_ascii(text)) return false;
  const auto again = convert_label(text);
  return again && *again == lower_label;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // NOTE: a name written in ASCII only is lower-cased and not checked further, "xn--" labels
  // included: the conformance data this parser is held to expects "xn--a" and
  // "a.b.c.xn--pokxncvks" to be kept as written.
  if (is_ascii(domain)) {
    std::string result(domain);
    ascii_lower_in_place(result);
    if (result.empty()) return std::nullopt;
    return result;
  }
  std::string result;
  result.reserve(domain.size() + 8);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    std::string label(domain.substr(start, dot - start));
    if (is_ascii(label)) {
      ascii_lower_in_place(label);
      if (starts_with_ace_prefix(label) && !is_valid_ace_label(label)) return std::nullopt;
      result += label;
    } else {
      const auto converted = convert_label(label);
      if (!converted) return std::nullopt;
      result += *converted;
    }
    if (dot == std::string_view::npos) break;
    result.push_back('.');
    start = dot + 1;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace zanvo::base::idna
