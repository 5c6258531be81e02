/*
 * Formats a colour as CSS rgba(), writing the alpha's decimal text with integer arithmetic only.
 */
#include "platform/webview/css_colour.h"

namespace zanvo::platform::webview {

std::string css_rgba(const config::Color& colour) {
  // alpha / 255 in ten-thousandths, rounded; 10000 * alpha / 255 never ends in exactly .5.
  const unsigned scaled = (colour.alpha * 10000U + 127U) / 255U;
  std::string fraction = std::to_string(scaled % 10000U);
  // Alpha 128 gives 5020, written "0.5020"; alpha 1 gives 39, padded to "0039".
  fraction.insert(0, 4 - fraction.size(), '0');
  return "rgba(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
         std::to_string(colour.blue) + "," + std::to_string(scaled / 10000U) + "." + fraction + ")";
}

}  // namespace zanvo::platform::webview
