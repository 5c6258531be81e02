/*
 * Checks version parsing, display and ordering. Valid texts must give the expected fields and
 * display back exactly; invalid ones must fail with a non-empty error; and a chain of versions
 * must compare strictly ascending.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanvo::base {
namespace {

struct Good {
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre;
  const char* build;
};

// The last entry uses 18446744073709551615, the largest 64-bit unsigned value; one more than that
// is refused below.
const Good kGood[] = {
    {"0.1.0", 0, 1, 0, "", ""},
    {"1.2.3", 1, 2, 3, "", ""},
    {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
    {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
    {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
    {"1.0.0-x.7.z.92", 1, 0, 0, "x.7.z.92", ""},
    {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
    {"1.0.0-0a", 1, 0, 0, "0a", ""},
    {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
    {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
    {"1.0.0+001", 1, 0, 0, "", "001"},
    {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
    {"18446744073709551615.0.18446744073709551615", 18446744073709551615u, 0, 18446744073709551615u,
     "", ""},
};

TEST(Semver, ParsesAndDisplaysValidVersions) {
  for (const Good& g : kGood) {
    Result<Version> v = Version::parse(g.text);
    ASSERT_TRUE(v.ok()) << g.text << ": " << v.error();
    EXPECT_EQ(v->major, g.major) << g.text;
    EXPECT_EQ(v->minor, g.minor) << g.text;
    EXPECT_EQ(v->patch, g.patch) << g.text;
    EXPECT_EQ(v->pre, g.pre) << g.text;
    EXPECT_EQ(v->build, g.build) << g.text;
    // Display must reproduce the input exactly, including build text such as "001" whose leading
    // zeros are kept.
    EXPECT_EQ(v->to_string(), g.text) << g.text;
  }
}

TEST(Semver, RefusesTextOutsideTheGrammar) {
  const char* bad[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-01",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-a..b",
      "1.2.3-a.",
      "1.2.3-a$",
      "1.2.3+b_c",
      "v1.2.3",
      "1.2.3 ",
      " 1.2.3",
      "-1.2.3",
      "1.-2.3",
      "a.b.c",
      "1..3",
      "1.2.3-+",
      "18446744073709551616.0.0",
      "1.99999999999999999999.0",
  };
  for (const char* text : bad) {
    Result<Version> v = Version::parse(text);
    ASSERT_FALSE(v.ok()) << "accepted \"" << text << "\"";
    EXPECT_FALSE(v.error().empty()) << text;
  }
}

Version parsed(const char* text) {
  Result<Version> v = Version::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  // A failed parse returns a default Version, so the ordering test goes on and reports every pair.
  return v.ok() ? *v : Version{};
}

TEST(Semver, OrdersByPrecedence) {
  // Each version must be lower than the next. Numeric identifiers compare as numbers, so beta.2 is
  // below beta.11 and 10.0.0 is above 2.0.0, even past 64 bits. Numbers rank below words, so
  // alpha.1 is below alpha.beta, and a longer list with an equal prefix ranks higher. 'A' (0x41)
  // is below 'a' (0x61), and any pre-release is below its release.
  const std::vector<const char*> chain = {
      "0.9.99",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "2.0.0-1",
      "2.0.0-1.1",
      "2.0.0-2",
      "2.0.0-10",
      "2.0.0-99999999999999999999",
      "2.0.0-100000000000000000000",
      "2.0.0-A",
      "2.0.0-a",
      "2.0.0",
      "10.0.0",
  };
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const Version lower = parsed(chain[i]);
    const Version higher = parsed(chain[i + 1]);
    EXPECT_TRUE(lower < higher) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(higher > lower) << chain[i + 1] << " > " << chain[i];
    EXPECT_FALSE(lower == higher) << chain[i] << " != " << chain[i + 1];
  }
}

TEST(Semver, IgnoresBuildMetadataInPrecedence) {
  EXPECT_TRUE(parsed("1.0.0+a") == parsed("1.0.0+b"));
  EXPECT_TRUE(parsed("1.0.0-rc.1+x") == parsed("1.0.0-rc.1"));
  // Build text after '+' does not lift a pre-release to the level of its release.
  EXPECT_TRUE(parsed("1.0.0-rc.1+zzz") < parsed("1.0.0"));
}

}  // namespace
}  // namespace zanvo::base
