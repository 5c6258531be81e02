/*
 * Tests minisign verification of an update archive against signature files. Both the prehashed and
 * the plain signature algorithms verify and return the trusted comment without its prefix. Wrong
 * keys, altered data or lines, malformed encodings and base64 faults each give one exact error
 * message. Two helpers rebuild a signature file with one line or its algorithm tag replaced, so
 * each failing case changes a single part. Last, check_signed_version and signed_version bind the
 * version field of a trusted comment to the version the update endpoint announced.
 */
#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "update_test_files.h"
#include "zanvo/build_settings.h"

namespace zanvo::platform::minisign {
namespace {

using update_testing::demo_pubkey;
using update_testing::fixture_base64;
using update_testing::read_fixture;

const std::string kArchive = "update/bundle-0.2.0.tar.gz";

// Rebuilds a signature file with one of its four lines replaced.
std::string with_line(const std::string& minisig, std::size_t index, const std::string& line) {
  // Only text ending in '\n' becomes a line, so anything after the last newline is dropped, and
  // lines.at throws if index is past the lines found.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = minisig.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(minisig.substr(start, end - start));
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The signature line with its algorithm tag replaced.
std::string with_algorithm(const std::string& minisig, const std::string& tag) {
  // Takes the second line, between the first two newlines, decodes it and swaps its first two
  // bytes, which the cases below use as the algorithm tag, then re-encodes it; value() assumes the
  // line decodes.
  std::size_t start = minisig.find('\n') + 1;
  std::string line = minisig.substr(start, minisig.find('\n', start) - start);
  std::string raw = base::base64::decode(line).value();
  raw.replace(0, 2, tag);
  return with_line(minisig, 1, base::base64::encode(raw));
}

// The fixture signatures are made with the demo key, so this ties them to the key the build checks
// updates against.
TEST(MinisignTest, DemoPublicKeyIsTheBuildSetting) {
  EXPECT_EQ(demo_pubkey(), settings::kUpdatePubkey);
}

TEST(MinisignTest, VerifiesSignaturesOfBothAlgorithms) {
  struct Case {
    const char* name;
    const char* signature;
    const char* comment;
  };
  const Case cases[] = {
      {"prehashed (default)", "update/bundle-0.2.0.prehashed.minisig",
       "timestamp:1700000000\tfile:bundle-0.2.0.tar.gz\tversion:0.2.0"},
      {"plain (legacy)", "update/bundle-0.2.0.legacy.minisig",
       "timestamp:1700000000\tfile:bundle-0.2.0.tar.gz\tversion:v0.2.0"},
  };
  // Both signature files sign these same archive bytes and differ only in algorithm, so each must
  // return its own trusted comment.
  std::string data = read_fixture(kArchive);
  for (const auto& c : cases) {
    auto result = verify(data, fixture_base64(c.signature), demo_pubkey());
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(*result, c.comment) << c.name;
  }
}

TEST(MinisignTest, RefusesWhatDoesNotMatch) {
  std::string data = read_fixture(kArchive);
  std::string tampered = data;
  // Flips the lowest bit of the middle byte, so the archive differs by one bit and keeps its
  // length.
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
  std::string prehashed = read_fixture("update/bundle-0.2.0.prehashed.minisig");
  std::string legacy = read_fixture("update/bundle-0.2.0.legacy.minisig");
  std::string other_key = fixture_base64("update/other-update.pub");
  // verify takes the signature and the key as base64 of the whole file text, so hand-built files
  // below are encoded the same way.
  std::string b64 = base::base64::encode(prehashed);

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string pubkey;
    const char* error;
  };
  // The key cases build a two-line key file whose second line is the base64 of a two-letter tag
  // and key bytes: an unknown tag is reported as unsupported, while the right tag with too few
  // bytes is an encoding error. The "three lines" case cuts the file at the newline before its
  // last line, dropping the global signature.
  const std::vector<Case> cases = {
      {"signed with another key", data, fixture_base64("update/bundle-0.2.0.other-key.minisig"),
       demo_pubkey(), "The signature was created with a different key than the one provided"},
      {"checked with another key", data, b64, other_key,
       "The signature was created with a different key than the one provided"},
      {"tampered archive, prehashed", tampered, b64, demo_pubkey(),
       "The signature verification failed"},
      {"tampered archive, plain", tampered, base::base64::encode(legacy), demo_pubkey(),
       "The signature verification failed"},
      {"signature of other data", "other data", b64, demo_pubkey(),
       "The signature verification failed"},
      {"altered trusted comment", data,
       base::base64::encode(
           with_line(prehashed, 2, "trusted comment: timestamp:1700000000\tversion:9.9.9")),
       demo_pubkey(), "The signature verification failed"},
      {"prehashed tag on a plain signature", data,
       base::base64::encode(with_algorithm(legacy, "ED")), demo_pubkey(),
       "The signature verification failed"},
      {"unknown signature algorithm", data, base::base64::encode(with_algorithm(prehashed, "EX")),
       demo_pubkey(), "Unexpected signature algorithm"},
      {"key of another algorithm", data, b64,
       base::base64::encode("untrusted comment: k\n" +
                            base::base64::encode("Xd" + std::string(40, 'k')) + "\n"),
       "This signature algorithm is not supported by this implementation"},
      {"key of the wrong length", data, b64,
       base::base64::encode("untrusted comment: k\n" + base::base64::encode("Ed1234567") + "\n"),
       "Invalid encoding in minisign data"},
      {"three lines", data,
       base::base64::encode(prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1)),
       demo_pubkey(), "Invalid encoding in minisign data"},
      {"no untrusted comment prefix", data,
       base::base64::encode(with_line(prehashed, 0, "comment: x")), demo_pubkey(),
       "Invalid encoding in minisign data"},
      {"no trusted comment prefix", data,
       base::base64::encode(with_line(prehashed, 2, "comment: version:0.2.0")), demo_pubkey(),
       "Invalid encoding in minisign data"},
      {"short signature line", data,
       base::base64::encode(with_line(prehashed, 1, base::base64::encode("EDabcdefgh"))),
       demo_pubkey(), "Invalid encoding in minisign data"},
      {"short global signature", data,
       base::base64::encode(with_line(prehashed, 3, base::base64::encode("short"))), demo_pubkey(),
       "Invalid encoding in minisign data"},
      {"empty signature", data, "", demo_pubkey(), "Invalid encoding in minisign data"},
      {"empty key", data, b64, "", "Invalid encoding in minisign data"},
      {"bad base64 inside the signature line", data,
       base::base64::encode(with_line(prehashed, 1, "RU*Ei3wr")), demo_pubkey(),
       "Invalid symbol 42, offset 2."},
  };
  // Every case must fail, and the exact message is compared, so a case that fails for an
  // unintended reason is caught.
  for (const auto& c : cases) {
    auto result = verify(c.data, c.signature, c.pubkey);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST(MinisignTest, PassesBase64ErrorsThrough) {
  std::string data = read_fixture(kArchive);
  std::string prehashed = fixture_base64("update/bundle-0.2.0.prehashed.minisig");  // no padding
  std::string legacy = fixture_base64("update/bundle-0.2.0.legacy.minisig");        // "=="
  // These asserts hold the fixtures to the padding each case below relies on, since the length and
  // padding errors depend on it.
  ASSERT_EQ(prehashed.size() % 4, 0u);
  ASSERT_EQ(legacy.substr(legacy.size() - 2), "==");

  std::string bad_symbol = prehashed;
  bad_symbol[5] = '*';
  std::string bad_last = legacy;
  bad_last[legacy.size() - 3] = 'B';  // leaves bits set past the last whole byte

  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  // Symbols are reported by their byte value: 42 is '*' and 66 is 'B'. One symbol short of a whole
  // quad reads as missing padding, while one symbol past it is a bad length, because a lone symbol
  // cannot carry a byte.
  const std::vector<Case> cases = {
      {"symbol outside the alphabet", bad_symbol, "Invalid symbol 42, offset 5."},
      {"last symbol with spare bits", bad_last,
       "Invalid last symbol 66, offset " + std::to_string(legacy.size() - 3) + "."},
      {"padding missing", prehashed.substr(0, prehashed.size() - 1), "Invalid padding"},
      {"a lone symbol after the last quad", prehashed + "A",
       "Invalid input length: " + std::to_string(prehashed.size() + 1)},
  };
  for (const auto& c : cases) {
    auto result = verify(data, c.signature, demo_pubkey());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// The version field is taken only where it starts a tab-separated part, and only the first one
// counts. Leading v's are stripped on both sides before the bytes are compared exactly, so
// pre-release and build metadata must match too. A missing field is accepted unless require is
// set.
TEST(MinisignTest, VersionBinding) {
  const char* tampered_tail =
      ". The endpoint response may have been tampered with to force installing a different "
      "release.";
  struct Case {
    const char* name;
    const char* comment;
    const char* announced;
    bool require;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"same version", "timestamp:1\tversion:0.2.0", "0.2.0", false, ""},
      {"v prefixes on both sides", "version:vv0.2.0\tfile:x", "v0.2.0", false, ""},
      {"first version field counts", "version:0.2.0\tversion:0.3.0", "0.2.0", false, ""},
      {"no version field", "timestamp:1\tfile:x", "0.2.0", false, ""},
      {"field must start the tab-separated part", "file:x version:0.3.0", "0.2.0", false, ""},
      {"other version", "timestamp:1\tversion:0.3.0", "0.2.0", false,
       std::string("The update was signed for version 0.3.0 but the update endpoint announced "
                   "version 0.2.0") +
           tampered_tail},
      {"pre-release differs", "version:0.2.0-beta.1", "0.2.0", false,
       std::string("The update was signed for version 0.2.0-beta.1 but the update endpoint "
                   "announced version 0.2.0") +
           tampered_tail},
      {"build metadata differs", "version:0.2.0+b1", "0.2.0+b2", false,
       std::string("The update was signed for version 0.2.0+b1 but the update endpoint "
                   "announced version 0.2.0+b2") +
           tampered_tail},
      {"not semver, same bytes", "version:nightly-7", "nightly-7", false, ""},
      {"not semver, different bytes", "version:nightly-7", "nightly-8", false,
       std::string("The update was signed for version nightly-7 but the update endpoint "
                   "announced version nightly-8") +
           tampered_tail},
      {"required and missing", "timestamp:1", "0.2.0", true,
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"required and present", "version:0.2.0", "0.2.0", true, ""},
  };
  for (const auto& c : cases) {
    auto result = check_signed_version(c.comment, c.announced, c.require);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
  // signed_version gives the value of the first version field, or an empty string when the comment
  // has none.
  EXPECT_EQ(signed_version("a:1\tversion:1.2.3\tb:2"), "1.2.3");
  EXPECT_EQ(signed_version("a:1"), "");
}

}  // namespace
}  // namespace zanvo::platform::minisign
