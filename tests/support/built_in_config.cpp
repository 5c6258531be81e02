#include "support/built_in_config.h"

#include <cstdlib>
#include <utility>

#include "config/assets.h"

namespace zanvo::test_support {

// Builds the configuration once, on first call, as a function-local static; any failure aborts the
// whole process.
const config::AppConfig& built_in_config() {
  static const config::AppConfig config = [] {
    auto built = config::build_app_config(config::EmbeddedAssets::built_in());
    if (!built) std::abort();
    return std::move(built.value());
  }();
  return config;
}

}  // namespace zanvo::test_support
