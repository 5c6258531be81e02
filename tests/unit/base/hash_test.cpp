/*
 * Checks SHA-256 against known digests for inputs of up to a million bytes, and checks the PKCE
 * challenge derived from a verifier.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace zanvo::base {
namespace {

// Writes the high nibble of each byte first, so 0xBA becomes "ba".
std::string hex(const std::array<std::uint8_t, 32>& digest) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

TEST(Hash, Sha256MatchesPublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Hash, PkceChallengeMatchesRfc7636Example) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Hash, PkceChallengeIsUnpaddedUrlText) {
  const std::string challenge =
      pkce_challenge("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  // A 32-byte digest is ten full groups of three bytes, giving 40 symbols, plus two bytes giving
  // three more: 43 in all, with no '=' when unpadded.
  EXPECT_EQ(challenge.size(), 43u);
  // Any '+', '/' or '=' would show the standard alphabet or padding instead of the URL form.
  EXPECT_EQ(challenge.find_first_of("+/="), std::string::npos) << challenge;
}

}  // namespace
}  // namespace zanvo::base
