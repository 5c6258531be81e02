/*
 * Checks that uuid_v4_simple gives 32 lower-case hex digits without hyphens, with fixed version
 * and variant nibbles, and no repeats over 2000 calls.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zanvo::base {
namespace {

TEST(Random, UuidIsSimpleVersion4Form) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuid_v4_simple();
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Index 12 is the first digit of the third group in the usual 8-4-4-4-12 form, and index 16 is
    // the first digit of the fourth.
    EXPECT_EQ(id[12], '4') << "version nibble: " << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << "variant nibble: " << id;
  }
}

TEST(Random, UuidsDoNotRepeatAndUseEveryDigit) {
  std::set<std::string> seen;
  std::set<char> digits;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = uuid_v4_simple();
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    digits.insert(id.begin(), id.end());
  }
  EXPECT_EQ(digits.size(), 16u);
}

}  // namespace
}  // namespace zanvo::base
