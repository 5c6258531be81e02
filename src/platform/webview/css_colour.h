// A configured colour as the toolkit's style sheets write it.
#pragma once

#include <string>

#include "config/app_config.h"

namespace zanvo::platform::webview {

// "rgba(R,G,B,A)" with the alpha as a fraction of four decimals ("0.5020"). Written without
// printf, whose decimal separator follows the locale the toolkit sets ("0,5020" under a
// German or Turkish one, which the style sheet refuses).
std::string css_rgba(const config::Color& colour);

}  // namespace zanvo::platform::webview
