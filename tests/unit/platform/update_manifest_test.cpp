/*
 * Checks the pure steps of reading an update manifest, without any network. These steps are the
 * platform keys built from target words, the checks on system and architecture words, filling
 * endpoint placeholders, RFC 3339 timestamps, manifest parsing, reading an HTTP answer by its
 * status, the version rule and choosing the download for a platform. Most tests are tables of
 * cases run through a single call, and each case streams its own text into the failure message so
 * a failing row names itself. The selection test chains two steps: each body goes through
 * parse_manifest first, then select_release with the Linux key list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/updater/manifest.h"

namespace zanvo::platform::updater {
namespace {

constexpr const char* kFallbackError =
    "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
    "the response `platforms` object";

// Takes value() without a check, so every text passed here must be a version the parser accepts.
base::Version version(const char* text) { return base::Version::parse(text).value(); }

// Bundle-specific key first, then the plain system and architecture key, the same order
// platform_keys yields for other words below.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-app", "linux-x86_64"};

// A key list is "os-arch-bundle" followed by "os-arch". build_target reports the words of the
// running build, so this test expects a Linux build and compares the architecture only when
// compiled for x86_64.
TEST(UpdateManifestTest, PlatformKeysFollowTheTargetWords) {
  EXPECT_EQ(platform_keys("darwin", "x86_64", "app"),
            (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(platform_keys("linux", "aarch64", "app"),
            (std::vector<std::string>{"linux-aarch64-app", "linux-aarch64"}));
  auto target = build_target();
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(target->os, "linux");
  EXPECT_EQ(target->bundle_type, "app");
#if defined(__x86_64__)
  EXPECT_EQ(target->arch, "x86_64");
#endif
  EXPECT_EQ(format_key_list(kLinuxKeys), "[\"linux-x86_64-app\", \"linux-x86_64\"]");
}

// Each word goes through both checks, and a word valid for one kind must fail the other. For
// example "linux" passes os_word but fails arch_word, while "riscv64" and the empty string fail
// both. Every failure carries a fixed message naming the accepted words.
TEST(UpdateManifestTest, SystemAndArchitectureWords) {
  struct Case {
    const char* word;
    bool os_ok;
    bool arch_ok;
  };
  const Case cases[] = {
      {"linux", true, false},   {"darwin", true, false},   {"windows", true, false},
      {"x86_64", false, true},  {"x86", false, true},      {"arm", false, true},
      {"aarch64", false, true}, {"riscv64", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    auto os = os_word(c.word);
    auto arch = arch_word(c.word);
    EXPECT_EQ(os.ok(), c.os_ok) << c.word;
    EXPECT_EQ(arch.ok(), c.arch_ok) << c.word;
    if (!os.ok()) {
      EXPECT_EQ(os.error(), "Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
    }
    if (!arch.ok()) {
      EXPECT_EQ(arch.error(),
                "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` "
                "or `aarch64`.");
    }
  }
}

// Known placeholders are replaced wherever they occur, repeated ones each time. Braces written as
// %7B and %7D count as braces. An unknown name such as {{unknown}} stays as written, and an
// endpoint without placeholders comes back unchanged.
TEST(UpdateManifestTest, EndpointPlaceholders) {
  TargetWords words{"linux", "x86_64", "app"};
  struct Case {
    const char* endpoint;
    const char* expected;
  };
  // The third case is the second with every brace percent-encoded, so both must give the same URL;
  // the bundle_type name is split across literals only to fit the line.
  const Case cases[] = {
      {"https://u.test/latest.json", "https://u.test/latest.json"},
      {"https://u.test/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://u.test/linux/x86_64/0.1.0?b=app"},
      {"https://u.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
       "%7B%7Bcurrent_version%7D%7D?b=%7B%7Bbundle_"
       "type%7D%7D",
       "https://u.test/linux/x86_64/0.1.0?b=app"},
      {"https://u.test/{{arch}}-{{arch}}", "https://u.test/x86_64-x86_64"},
      {"https://u.test/{{unknown}}", "https://u.test/{{unknown}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_endpoint(c.endpoint, "0.1.0", words), c.expected) << c.endpoint;
  }
}

// Accepted forms include lower-case t and z, fractional seconds, second 60 and a colon offset such
// as -00:30. Rejected forms include impossible dates like 2023-02-29 and April 31, hour 24, minute
// 60, a missing offset, a space for T, an empty fraction, a colonless offset, a bare date and
// trailing text.
TEST(UpdateManifestTest, Rfc3339DateTimes) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", true},
      {"2024-05-01t12:00:00z", true},
      {"2024-05-01T12:00:00.123456+02:00", true},
      {"2024-02-29T23:59:60-00:30", true},
      {"2023-02-29T00:00:00Z", false},  // not a leap year
      {"2024-13-01T00:00:00Z", false},
      {"2024-04-31T00:00:00Z", false},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T12:60:00Z", false},
      {"2024-05-01T12:00:00", false},  // no offset
      {"2024-05-01 12:00:00Z", false},
      {"2024-05-01T12:00:00.Z", false},
      {"2024-05-01T12:00:00+0200", false},
      {"2024-05-01", false},
      {"2024-05-01T12:00:00Zjunk", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

// The parsed version drops the leading "v" while version_text keeps it as sent, so "v0.2.0"
// compares equal to 0.2.0.
TEST(UpdateManifestTest, ReadsEveryKey) {
  auto manifest = parse_manifest(R"({
    "version": "v0.2.0", "notes": "Faster start", "pub_date": "2024-05-01T12:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://dl.test/a.tar.gz", "signature": "c2ln"},
      "darwin-x86_64-app": {"url": "https://dl.test/m.tar.gz", "signature": "bWFj"}
    }})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version, version("0.2.0"));
  EXPECT_EQ(manifest->version_text, "v0.2.0");
  EXPECT_EQ(manifest->notes, "Faster start");
  EXPECT_EQ(manifest->pub_date, "2024-05-01T12:00:00Z");
  ASSERT_TRUE(manifest->platforms.has_value());
  EXPECT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").url, "https://dl.test/a.tar.gz");
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "c2ln");

  // A manifest without platforms carries url and signature at the top level. In "1.0.0-rc.1+7" the
  // pre-release part stops at '+', so pre is "rc.1" and the build number stays out of it.
  auto single = parse_manifest(
      R"({"version": "1.0.0-rc.1+7", "url": "https://dl.test/x.tar.gz", "signature": "eA=="})");
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(single->version.pre, "rc.1");
  EXPECT_EQ(single->url, "https://dl.test/x.tar.gz");
  EXPECT_EQ(single->signature, "eA==");
  EXPECT_FALSE(single->platforms.has_value());
  EXPECT_FALSE(single->notes.has_value());
}

// Every malformed body gets the same message whatever the fault. The faults include a non-object,
// a missing or non-string version, a two-part version, a bad or numeric pub_date and non-string
// notes. They also include platforms that is not an object, an entry that is not an object or
// lacks url or signature, and a bad url, even under a key no target would choose.
TEST(UpdateManifestTest, InvalidManifests) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"("0.2.0")",
      R"({})",
      R"({"version": 2})",
      R"({"version": "two"})",
      R"({"version": "0.2"})",
      R"({"version": "0.2.0", "pub_date": "yesterday"})",
      R"({"version": "0.2.0", "pub_date": 1714564800})",
      R"({"version": "0.2.0", "notes": ["a"]})",
      R"({"version": "0.2.0", "platforms": []})",
      R"({"version": "0.2.0", "platforms": {"linux-x86_64": "https://dl.test/a"}})",
      R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
      R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://dl.test/a"}}})",
      R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "no url", "signature": "s"}}})",
      R"({"version": "0.2.0", "platforms": {"other": {"url": "::", "signature": "s"}}})",
      R"({"version": "0.2.0", "url": "not a url", "signature": "s"})",
      R"({"version": "0.2.0", "url": 5, "signature": "s"})",
  };
  for (const char* body : cases) {
    auto manifest = parse_manifest(body);
    ASSERT_FALSE(manifest.ok()) << body;
    EXPECT_EQ(manifest.error(), "Could not fetch a valid release JSON from the remote") << body;
  }
}

// Status 204 means "no update" whatever the body, and gives an ok answer holding an empty
// optional. Any other status from 200 to 299 must carry a manifest that parses. Statuses outside
// that range fail even with a valid body, so 199, 304, 404 and 500 all give the release error.
TEST(UpdateManifestTest, ReadsTheAnswerByStatus) {
  const char* valid = R"({"version": "0.2.0", "url": "https://dl.test/a", "signature": "s"})";
  struct Case {
    const char* name;
    long status;
    const char* body;
    enum { kNoUpdate, kManifest, kError } outcome;
  };
  const Case cases[] = {
      {"204 means no update, whatever the body", 204, "junk", Case::kNoUpdate},
      {"200 with a manifest", 200, valid, Case::kManifest},
      {"299 with a manifest", 299, valid, Case::kManifest},
      {"200 with junk", 200, "junk", Case::kError},
      {"200 with an empty body", 200, "", Case::kError},
      {"304", 304, valid, Case::kError},
      {"404", 404, valid, Case::kError},
      {"500", 500, valid, Case::kError},
      {"199", 199, valid, Case::kError},
  };
  for (const auto& c : cases) {
    auto answer = read_manifest_answer(c.status, c.body);
    switch (c.outcome) {
      case Case::kNoUpdate:
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_FALSE(answer->has_value()) << c.name;
        break;
      case Case::kManifest:
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        EXPECT_TRUE(answer->has_value()) << c.name;
        break;
      case Case::kError:
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), "Could not fetch a valid release JSON from the remote") << c.name;
        break;
    }
  }
}

// Without the flag only a higher precedence counts as an update; with it any different precedence
// does. Build metadata has no precedence, so 0.1.0+build.5 equals 0.1.0 either way. Numeric
// pre-release parts compare as numbers, so alpha.10 ranks above alpha.2.
TEST(UpdateManifestTest, VersionRule) {
  struct Case {
    const char* current;
    const char* offered;
    bool update;
    bool update_with_downgrades;
  };
  const Case cases[] = {
      {"0.1.0", "0.2.0", true, true},
      {"0.1.0", "0.1.1", true, true},
      {"0.1.0", "1.0.0", true, true},
      {"0.1.0", "0.1.0", false, false},
      {"0.1.0", "0.1.0+build.5", false, false},  // build metadata has no precedence
      {"0.2.0", "0.1.0", false, true},
      {"0.1.0", "0.1.0-rc.1", false, true},  // a pre-release ranks below its release
      {"0.1.0-rc.1", "0.1.0", true, true},
      {"0.1.0-alpha", "0.1.0-beta", true, true},
      {"0.1.0-alpha.2", "0.1.0-alpha.10", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(version(c.current), version(c.offered)), c.update)
        << c.current << " -> " << c.offered;
    EXPECT_EQ(is_update(version(c.current), version(c.offered), true), c.update_with_downgrades)
        << c.current << " -> " << c.offered << " (downgrades allowed)";
  }
}

// The first key of kLinuxKeys found in platforms wins, and a platforms object takes precedence
// over top-level url and signature. Without platforms the top-level fields are used and target is
// empty. A platforms object with no matching key, even an empty one, gives the fallback error
// instead of falling back to top-level fields. When both top-level fields are missing, url is
// reported first.
TEST(UpdateManifestTest, SelectsTheDownloadForThisPlatform) {
  struct Case {
    const char* name;
    const char* body;
    const char* target;  // nullptr: error expected
    const char* url_or_error;
  };
  const Case cases[] = {
      {"bundle key first",
       R"({"version":"0.2.0","platforms":{
           "linux-x86_64":{"url":"https://dl.test/plain","signature":"p"},
           "linux-x86_64-app":{"url":"https://dl.test/app","signature":"a"}}})",
       "linux-x86_64-app", "https://dl.test/app"},
      {"system and architecture alone",
       R"({"version":"0.2.0","platforms":{
           "linux-x86_64":{"url":"https://dl.test/plain","signature":"p"}}})",
       "linux-x86_64", "https://dl.test/plain"},
      {"platforms win over top-level fields",
       R"({"version":"0.2.0","url":"https://dl.test/top","signature":"t","platforms":{
           "linux-x86_64":{"url":"https://dl.test/plain","signature":"p"}}})",
       "linux-x86_64", "https://dl.test/plain"},
      {"top-level fields", R"({"version":"0.2.0","url":"https://dl.test/top","signature":"t"})", "",
       "https://dl.test/top"},
      {"other platforms only",
       R"({"version":"0.2.0","platforms":{
           "darwin-x86_64-app":{"url":"https://dl.test/mac","signature":"m"},
           "linux-aarch64":{"url":"https://dl.test/arm","signature":"r"}}})",
       nullptr, kFallbackError},
      {"empty platforms object", R"({"version":"0.2.0","platforms":{}})", nullptr, kFallbackError},
      {"no url", R"({"version":"0.2.0","signature":"t"})", nullptr,
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"0.2.0","url":"https://dl.test/top"})", nullptr,
       "the `signature` field was not set on the updater response"},
      {"neither", R"({"version":"0.2.0"})", nullptr,
       "the `url` field was not set on the updater response"},
  };
  // Every body here must parse, so a selection failure cannot be confused with a parse failure.
  for (const auto& c : cases) {
    auto manifest = parse_manifest(c.body);
    ASSERT_TRUE(manifest.ok()) << c.name << ": " << manifest.error();
    auto release = select_release(*manifest, kLinuxKeys);
    if (c.target == nullptr) {
      ASSERT_FALSE(release.ok()) << c.name;
      EXPECT_EQ(release.error(), c.url_or_error) << c.name;
    } else {
      ASSERT_TRUE(release.ok()) << c.name << ": " << release.error();
      EXPECT_EQ(release->target, c.target) << c.name;
      EXPECT_EQ(release->url, c.url_or_error) << c.name;
    }
  }
}

}  // namespace
}  // namespace zanvo::platform::updater
