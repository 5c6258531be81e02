/*
 * Parses semantic-version text into a Version, prints it back, and orders two versions by
 * precedence. Version::parse first splits off build metadata at the first "+", then the
 * pre-release at the first "-" of what remains. It requires exactly three dot-separated numbers
 * and checks both identifier lists through check_identifiers. Ordering compares major, minor and
 * patch as numbers, then passes only the pre-release strings to compare_pre, so build metadata
 * never takes part.
 */
#include "base/semver.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zanvo::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Always yields at least one part: an empty string gives one empty part and "a..b" gives "a", "",
// "b", so callers find empty identifiers by checking each part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Rejects empty text, non-digits and a leading zero (a lone "0" passes), then adds digits one at a
// time, checking before each step that value * 10 + digit stays within 64 bits.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) return error("empty " + std::string(what) + " version number");
  if (!all_digits(text)) {
    return error("invalid character in " + std::string(what) + " version number");
  }
  if (text.size() > 1 && text[0] == '0') {
    return error("leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Example: with value 1844674407370955161, digit 6 gives (kMax - 6) / 10 =
    // 1844674407370955160, so 18446744073709551616 is refused, while digit 5 passes and yields
    // exactly the maximum.
    if (value > (kMax - digit) / 10) {
      return error(std::string(what) + " version number does not fit in 64 bits");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; in a pre-release, numeric ones have no leading
// zero.
Result<void> check_identifiers(std::string_view text, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(text)) {
    if (id.empty()) return error(std::string("empty identifier in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return error(std::string("invalid character in ") + what);
    }
    // Only all-digit identifiers must avoid a leading zero, so "0" and "0a" pass while "01" fails;
    // build metadata skips this test entirely.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return error("leading zero in numeric pre-release identifier");
    }
  }
  return {};
}

// Identifiers without leading zeros: a shorter digit string is the smaller number, so numbers
// of any length compare correctly.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  // For digit strings of equal length, character order is numeric order, e.g. "12" against "19".
  return a.compare(b) <=> 0;
}

// Compares identifier by identifier: two numeric ones by value, a numeric one below an
// alphanumeric one, two alphanumeric ones in ASCII order. When one list is a prefix of the other,
// the longer ranks higher, so "alpha" < "alpha.1".
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // none ranks above any
  const std::vector<std::string_view> xs = split_dots(a);
  const std::vector<std::string_view> ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const bool x_num = all_digits(xs[i]);
    const bool y_num = all_digits(ys[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (x_num && y_num) {
      order = compare_numeric(xs[i], ys[i]);
    } else if (x_num != y_num) {
      order = x_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = xs[i].compare(ys[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  return xs.size() <=> ys.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return error("empty version");
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // Splitting off "+" first keeps a "-" inside build metadata, as in "1.0.0+build-7", from being
  // read as a pre-release. A later "-" in the pre-release stays in it, so "1.2.3-alpha-1" has the
  // pre-release "alpha-1".
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  const std::vector<std::string_view> numbers = split_dots(core);
  if (numbers.size() != 3) return error("version needs major.minor.patch: " + std::string(text));
  Version v;
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    Result<std::uint64_t> n = parse_number(numbers[i], names[i]);
    // The whole input is appended to each message, e.g. "leading zero in minor version number:
    // 1.02.3".
    if (!n) return error(n.error() + ": " + std::string(text));
    *fields[i] = *n;
  }
  // has_pre tells "1.0.0-" apart from "1.0.0": the empty text after the dash reaches
  // check_identifiers and fails as an empty identifier.
  if (has_pre) {
    if (Result<void> ok = check_identifiers(pre, true); !ok) {
      return error(ok.error() + ": " + std::string(text));
    }
    v.pre = std::string(pre);
  }
  if (has_build) {
    if (Result<void> ok = check_identifiers(build, false); !ok) {
      return error(ok.error() + ": " + std::string(text));
    }
    v.build = std::string(build);
  }
  return v;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_pre(a.pre, b.pre);
}

}  // namespace zanvo::base
