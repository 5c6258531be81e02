/*
 * Builds a static HTML error page whose text colour, black or white, is chosen by the contrast
 * ratio of relative luminances against the window's background. Escaping keeps the address and
 * reason as text, and the page's own policy forbids every load except inline style.
 */
#include "platform/webview/error_page.h"

#include <cmath>
#include <cstdio>

namespace zanvo::platform::webview {
namespace {

double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  // Undoes the sRGB transfer curve: a linear segment for dark values and a 2.4 power above it.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb colour) {
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

std::string css(Rgb colour) {
  char text[8];
  // Seven characters plus the terminator fill the buffer exactly.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

// Text for an HTML element's content or a quoted attribute: markup characters become
// references, and nothing of it can end the element or start another.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;  // U+FFFD, as the parser would make of it
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

double contrast_ratio(Rgb a, Rgb b) {
  double first = luminance(a) + 0.05;
  double second = luminance(b) + 0.05;
  // The lighter colour's term goes on top, so the result is at least 1 whatever the argument
  // order. Black against white gives 1.05 / 0.05 = 21.
  return first > second ? first / second : second / first;
}

Rgb readable_text_on(Rgb background) {
  constexpr Rgb kBlack{0, 0, 0};
  constexpr Rgb kWhite{255, 255, 255};
  // White wins a tie. On a white background, black's 21 beats white's 1, so the text is black.
  return contrast_ratio(kWhite, background) >= contrast_ratio(kBlack, background) ? kWhite : kBlack;
}

std::string load_error_page(std::string_view address, std::string_view reason, Rgb background) {
  const std::string text = css(readable_text_on(background));
  std::string page;
  page += "<!doctype html><html><head><meta charset=\"utf-8\">";
  // The page runs nothing and loads nothing.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">";
  page += "<title>Page not loaded</title><style>";
  page += "html{background:" + css(background) + ";color:" + text + "}";
  page += "body{margin:0;padding:48px;font:16px/1.5 sans-serif}";
  page += "main{max-width:40em}h1{font-size:24px;margin:0 0 16px}";
  page += ".address{font-family:monospace;overflow-wrap:anywhere;max-height:6em;overflow:hidden}";
  page += "</style></head><body><main>";
  page += "<h1>This page could not be loaded</h1>";
  page += "<p class=\"address\">" + escaped(address) + "</p>";
  // An empty reason is replaced by a generic sentence, so this paragraph is never blank.
  page += "<p class=\"reason\">" + escaped(reason.empty() ? "The load failed." : reason) + "</p>";
  page += "<p>View &gt; Reload (Ctrl+R) tries again.</p>";
  page += "</main></body></html>";
  return page;
}

}  // namespace zanvo::platform::webview
