// The configuration this build carries, built once, for tests that read what it grants.
#pragma once

#include "config/app_config.h"

namespace zanvo::test_support {

// Ends the test run when the built-in configuration cannot be built: every test that reads
// it would fail for the same reason.
const config::AppConfig& built_in_config();

}  // namespace zanvo::test_support
