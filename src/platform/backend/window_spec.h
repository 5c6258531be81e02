// A window as the program described it through WindowBuilder, handed to the backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/url.h"
#include "config/app_config.h"
#include "platform/window.h"

namespace zanvo::platform {

struct WindowSpec {
  config::WindowConfig definition;
  std::vector<std::string> initialization_scripts;
  std::function<bool(const base::Url&, Gesture)> on_navigation;
  std::function<NewWindowResponse(const base::Url&, const NewWindowFeatures&, Gesture)>
      on_new_window;
  std::function<void(const base::Url&)> on_page_load;
};

}  // namespace zanvo::platform
