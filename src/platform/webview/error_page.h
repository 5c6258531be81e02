// The page a window shows in place of a main-frame load that failed: what failed, why, and
// how to try again, readable on the window's own colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zanvo::platform::webview {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The contrast ratio of two colours, from 1 to 21 (WCAG 2 relative luminance).
double contrast_ratio(Rgb a, Rgb b);

// Black or white, whichever stands out more on `background`: at least 4.58:1 on any colour.
Rgb readable_text_on(Rgb background);

// The error page as HTML. `address` and `reason` are shown as text whatever they hold;
// `background` is the window's colour, so the page does not flash another one.
std::string load_error_page(std::string_view address, std::string_view reason, Rgb background);

}  // namespace zanvo::platform::webview
