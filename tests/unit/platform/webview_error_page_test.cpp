/*
 * Checks the engine's error page. contrast_ratio compares two colours by relative luminance, and
 * readable_text_on picks black or white text for a background. load_error_page builds an HTML page
 * showing the address, the reason and a reload hint, coloured with the window colour and the text
 * colour chosen for it. The last test passes markup, quotes and a NUL byte through both text
 * fields and expects them shown as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/webview/error_page.h"

namespace zanvo::platform::webview {
namespace {

// The window's near-black background, used for most of the pages built here.
constexpr Rgb kWindowColour{0x0D, 0x0E, 0x0D};

TEST(WebviewErrorPage, ContrastRatiosFollowRelativeLuminance) {
  // The ratio is (lighter + 0.05) / (darker + 0.05) of the two relative luminances. Black against
  // white gives 1.05 / 0.05 = 21 in either order, and equal colours give 1.
  EXPECT_NEAR(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(kWindowColour, kWindowColour), 1.0, 1e-9);
  // #767676 on white is the usual example of just passing 4.5:1.
  EXPECT_NEAR(contrast_ratio({0x76, 0x76, 0x76}, {255, 255, 255}), 4.54, 0.01);
  // The engine's own error text (black) on the window's colour: what users saw.
  EXPECT_LT(contrast_ratio({0, 0, 0}, kWindowColour), 1.2);
}

TEST(WebviewErrorPage, TextIsReadableOnAnyBackground) {
  double worst = 21.0;
  // For each grey level, the sweep covers every single channel and every mix of two or three
  // channels at that level. Hue 0 is replaced by the grey itself, since it would otherwise be
  // black every time.
  for (int grey = 0; grey < 256; ++grey) {
    for (int hue = 0; hue < 7; ++hue) {
      const auto level = static_cast<std::uint8_t>(grey);
      Rgb background{(hue & 1) ? level : std::uint8_t{0}, (hue & 2) ? level : std::uint8_t{0},
                     (hue & 4) ? level : std::uint8_t{0}};
      if (hue == 0) background = {level, level, level};
      const double ratio = contrast_ratio(readable_text_on(background), background);
      worst = std::min(worst, ratio);
      // Every background must reach 4.5:1 with the chosen text.
      ASSERT_GE(ratio, 4.5) << int(background.red) << "," << int(background.green) << ","
                            << int(background.blue);
    }
  }
  // A minimum below 5 shows that the sweep reached the middle tones, where neither black nor white
  // is far ahead.
  EXPECT_LT(worst, 5.0) << "the sweep reaches the hardest middle tones";
  // The dark window colour gets white text; white gets black.
  EXPECT_EQ(readable_text_on(kWindowColour).red, 255);
  EXPECT_EQ(readable_text_on({255, 255, 255}).red, 0);
}

TEST(WebviewErrorPage, NamesTheAddressTheReasonAndHowToRetry) {
  const std::string page = load_error_page("https://app.zanvo.test/start",
                                           "Could not connect: Connection refused", kWindowColour);
  EXPECT_NE(page.find(">https://app.zanvo.test/start<"), std::string::npos) << page;
  EXPECT_NE(page.find(">Could not connect: Connection refused<"), std::string::npos) << page;
  EXPECT_NE(page.find("View &gt; Reload (Ctrl+R) tries again."), std::string::npos) << page;
  // The style writes both colours as lowercase six-digit hex.
  EXPECT_NE(page.find("html{background:#0d0e0d;color:#ffffff}"), std::string::npos) << page;
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos) << "the page runs nothing";
  const std::string light = load_error_page("https://a.test/", "x", {0xF0, 0xF0, 0xF0});
  EXPECT_NE(light.find("html{background:#f0f0f0;color:#000000}"), std::string::npos) << light;
  // An empty reason is replaced by a fixed sentence instead of leaving the element empty.
  EXPECT_NE(load_error_page("https://a.test/", "", kWindowColour).find(">The load failed.<"),
            std::string::npos)
      << "an empty reason still says something";
}

TEST(WebviewErrorPage, HostileTextStaysText) {
  struct Case {
    const char* name;
    const char* address;
    const char* reason;
    const char* shown_address;
    const char* shown_reason;
  };
  // Each text must appear escaped between > and <: <, >, &, double quote and single quote become
  // &lt;, &gt;, &amp;, &quot; and &#39;. Other characters, non-ASCII ones and -- included, pass
  // unchanged.
  const Case cases[] = {
      {"markup in the reason", "https://a.test/",
       "Error resolving \u201c<img src=x onerror=alert(1)>\u201d", "https://a.test/",
       "Error resolving \u201c&lt;img src=x onerror=alert(1)&gt;\u201d"},
      {"an element's end in the address", "https://a.test/</p><script>x()</script>", "r",
       "https://a.test/&lt;/p&gt;&lt;script&gt;x()&lt;/script&gt;", "r"},
      {"quotes and ampersands", "https://a.test/?a=\"1\"&b='2'", "it's \"gone\" & done",
       "https://a.test/?a=&quot;1&quot;&amp;b=&#39;2&#39;", "it&#39;s &quot;gone&quot; &amp; done"},
      {"a comment start", "https://a.test/<!--", "--><b>", "https://a.test/&lt;!--",
       "--&gt;&lt;b&gt;"},
  };
  for (const Case& c : cases) {
    const std::string page = load_error_page(c.address, c.reason, kWindowColour);
    EXPECT_NE(page.find(std::string(">") + c.shown_address + "<"), std::string::npos) << c.name;
    EXPECT_NE(page.find(std::string(">") + c.shown_reason + "<"), std::string::npos) << c.name;
    // No tag from the input may survive anywhere in the page.
    EXPECT_EQ(page.find("<script"), std::string::npos) << c.name;
    EXPECT_EQ(page.find("<img"), std::string::npos) << c.name;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << c.name;
  }
  // A NUL byte in the reason is replaced by the escaped byte sequence checked below, not cut off,
  // so the text after it still shows.
  const std::string with_nul =
      load_error_page("https://a.test/", std::string("a\0b", 3), kWindowColour);
  EXPECT_NE(with_nul.find(">a\xEF\xBF\xBD"
                          "b<"),
            std::string::npos);
}

}  // namespace
}  // namespace zanvo::platform::webview
