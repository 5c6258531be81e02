/*
 * Checks that css_rgba writes its alpha with a decimal point even when the process locale uses a
 * decimal comma. The expected strings are built with snprintf before the TurkishLocale helper is
 * created, so they hold the C locale's point. The test then confirms that the comma locale is
 * active and compares all 256 alpha values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/webview/css_colour.h"
#include "support/turkish_locale.h"

namespace zanvo::platform::webview {
namespace {

std::string printf_fraction(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

TEST(CssRgba, WritesAPointWhateverTheLocale) {
  // What printf writes in the C locale, for every alpha, before the Turkish one is set.
  std::vector<std::string> expected;
  for (unsigned alpha = 0; alpha <= 255; ++alpha) {
    expected.push_back("rgba(12,0,255," + printf_fraction(alpha / 255.0) + ")");
  }
  zanvo::testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << "the build could not make the tr_TR.ISO-8859-9 locale";
  volatile double half = 0.5;
  ASSERT_EQ(printf_fraction(half), "0,5000") << "the locale does not write a decimal comma";

  EXPECT_EQ(css_rgba({12, 0, 255, 255}), "rgba(12,0,255,1.0000)");
  // Alpha is divided by 255 and written with four decimals: 128/255 = 0.50196 rounds to 0.5020,
  // and 1/255 = 0.00392 rounds to 0.0039.
  EXPECT_EQ(css_rgba({12, 0, 255, 128}), "rgba(12,0,255,0.5020)");
  EXPECT_EQ(css_rgba({12, 0, 255, 1}), "rgba(12,0,255,0.0039)");
  for (unsigned alpha = 0; alpha <= 255; ++alpha) {
    EXPECT_EQ(css_rgba({12, 0, 255, static_cast<std::uint8_t>(alpha)}), expected[alpha]) << alpha;
  }
}

}  // namespace
}  // namespace zanvo::platform::webview
