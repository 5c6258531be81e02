// The start page, shared by the menu's "home" action and the sign-in start.
#pragma once

#include <mutex>
#include <optional>

#include "base/url.h"

namespace zanvo::firstparty {

// Written once by the setup hook from the main window's external start address; empty when
// the window starts on built-in content. Lock it only to copy or replace the address.
struct Home {
  std::mutex mutex;
  std::optional<base::Url> url;
};

}  // namespace zanvo::firstparty
