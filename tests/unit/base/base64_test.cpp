/*
 * Checks base64 encoding and decoding in both alphabets, with and without padding. Fixed vectors
 * are run both ways, a round trip covers many lengths, and a table of malformed text must give
 * each decode's exact error message. The error table also fixes which fault is reported when an
 * input has several, such as a bad last byte in text of an invalid length.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zanvo::base::base64 {
namespace {

struct Vector {
  const char* name;
  std::string bytes;
  Alphabet alphabet;
  Padding padding;
  const char* text;
};

// Worked example: "f" is 0x66, bits 011001 10. The first six bits give 25, 'Z'; the last two,
// padded with zeros, give 100000, 32, 'g'; and two '=' fill the group of four. In the same way,
// 0xFB 0xFF gives symbols 62, 63 and 60, and 60 is '8' in both alphabets.
const Vector kVectors[] = {
    // RFC 4648 section 10.
    {"empty", "", Alphabet::kStandard, Padding::kWith, ""},
    {"f", "f", Alphabet::kStandard, Padding::kWith, "Zg=="},
    {"fo", "fo", Alphabet::kStandard, Padding::kWith, "Zm8="},
    {"foo", "foo", Alphabet::kStandard, Padding::kWith, "Zm9v"},
    {"foob", "foob", Alphabet::kStandard, Padding::kWith, "Zm9vYg=="},
    {"fooba", "fooba", Alphabet::kStandard, Padding::kWith, "Zm9vYmE="},
    {"foobar", "foobar", Alphabet::kStandard, Padding::kWith, "Zm9vYmFy"},
    {"f unpadded", "f", Alphabet::kStandard, Padding::kWithout, "Zg"},
    {"fo unpadded", "fo", Alphabet::kStandard, Padding::kWithout, "Zm8"},
    {"foobar unpadded", "foobar", Alphabet::kStandard, Padding::kWithout, "Zm9vYmFy"},
    // The two alphabets differ only in symbols 62 and 63.
    {"high bits standard", "\xfb\xff", Alphabet::kStandard, Padding::kWith, "+/8="},
    {"high bits url", "\xfb\xff", Alphabet::kUrl, Padding::kWith, "-_8="},
    {"high bits url unpadded", "\xfb\xff", Alphabet::kUrl, Padding::kWithout, "-_8"},
    {"zero bytes", std::string("\0\0\0\0", 4), Alphabet::kStandard, Padding::kWith, "AAAAAA=="},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(encode(v.bytes, v.alphabet, v.padding), v.text) << v.name;
    Result<std::string> decoded = decode(v.text, v.alphabet, v.padding);
    ASSERT_TRUE(decoded.ok()) << v.name << ": " << decoded.error();
    EXPECT_EQ(*decoded, v.bytes) << v.name;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  // 37 is odd, so i*37+11 taken mod 256 visits all 256 byte values within the first 256 values of
  // i. For example, i=0 gives 11 and i=1 gives 48.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xff);
  for (Alphabet alphabet : {Alphabet::kStandard, Alphabet::kUrl}) {
    for (Padding padding : {Padding::kWith, Padding::kWithout}) {
      // Lengths 0 to 300 cover every remainder modulo 3, so every amount of trailing padding is
      // tried.
      for (std::size_t len = 0; len <= bytes.size(); ++len) {
        const std::string input = bytes.substr(0, len);
        const std::string text = encode(input, alphabet, padding);
        Result<std::string> back = decode(text, alphabet, padding);
        ASSERT_TRUE(back.ok()) << "length " << len << ": " << back.error();
        EXPECT_EQ(*back, input) << "length " << len;
      }
    }
  }
}

struct BadInput {
  const char* name;
  std::string text;
  Alphabet alphabet;
  Padding padding;
  const char* error;
};

// Offsets count bytes from the start of the text, and symbols are given as byte values, e.g. 61
// for '='. In "Zh==", 'h' is symbol 33, binary 100001; after a single byte only its top two bits
// are used, so its set low bit gets it refused. Likewise '9' is 61, binary 111101, and after two
// bytes its low two bits must be zero.
const BadInput kBadInputs[] = {
    {"lone symbol", "Z", Alphabet::kStandard, Padding::kWith, "Invalid input length: 1"},
    {"lone symbol after a group", "Zm9vY", Alphabet::kStandard, Padding::kWith,
     "Invalid input length: 5"},
    {"lone symbol unpadded", "Zm9vY", Alphabet::kStandard, Padding::kWithout,
     "Invalid input length: 5"},
    {"trailing line feed reported first", "#m9v\n", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 10, offset 4."},
    {"byte above ascii at the end", "Zm9v\xff", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 255, offset 4."},
    {"bad symbol in last group", "Zm9v!A==", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 33, offset 4."},
    {"padding inside a group", "Zm=vYmFy", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 61, offset 2."},
    {"padding after one symbol", "Zm9vY===", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 61, offset 5."},
    {"padding first", "=Zg=", Alphabet::kStandard, Padding::kWith, "Invalid symbol 61, offset 0."},
    {"symbol after padding", "Zg=a", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 61, offset 2."},
    {"padding spills into an extra group", "Zm9vYg===", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 61, offset 6."},
    {"url symbol in standard text", "-_8=", Alphabet::kStandard, Padding::kWith,
     "Invalid symbol 45, offset 0."},
    {"standard symbol in url text", "+/8=", Alphabet::kUrl, Padding::kWith,
     "Invalid symbol 43, offset 0."},
    {"missing padding", "Zg", Alphabet::kStandard, Padding::kWith, "Invalid padding"},
    {"short padding", "Zg=", Alphabet::kStandard, Padding::kWith, "Invalid padding"},
    {"short padding after a group", "Zm9vYg=", Alphabet::kStandard, Padding::kWith,
     "Invalid padding"},
    {"padding where none is allowed", "Zg==", Alphabet::kStandard, Padding::kWithout,
     "Invalid padding"},
    {"unused bits after one byte", "Zh==", Alphabet::kStandard, Padding::kWith,
     "Invalid last symbol 104, offset 1."},
    {"unused bits after two bytes", "Zm9=", Alphabet::kStandard, Padding::kWith,
     "Invalid last symbol 57, offset 2."},
    {"unused bits unpadded after a group", "Zm9vZh", Alphabet::kStandard, Padding::kWithout,
     "Invalid last symbol 104, offset 5."},
};

TEST(Base64, RefusesBadInputWithItsExactError) {
  for (const BadInput& bad : kBadInputs) {
    Result<std::string> decoded = decode(bad.text, bad.alphabet, bad.padding);
    // Asserting here stops at the first input that decodes, since the error comparison that
    // follows only makes sense for a failure.
    ASSERT_FALSE(decoded.ok()) << bad.name;
    EXPECT_EQ(decoded.error(), bad.error) << bad.name;
  }
}

}  // namespace
}  // namespace zanvo::base::base64
