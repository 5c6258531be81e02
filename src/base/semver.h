// Semantic versions (semver.org 2.0.0): parse, display and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zanvo::base {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers joined by "."; empty when none
  std::string build;  // build metadata; empty when none

  static Result<Version> parse(std::string_view text);

  // major.minor.patch, then "-" + pre and "+" + build when present.
  std::string to_string() const;

  // Precedence: build metadata is ignored; a version without pre-release ranks above the
  // same version with one.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace zanvo::base
