// The dedicated thread on which the built-in configuration is made at start-up.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace zanvo::shell {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kConfigThreadName = "zanvo-config";

// Runs `job` on a new thread with an 8 MiB stack, named after its job, and waits for it.
// Error: "unable to create thread with 8MiB stack: <system error>".
base::Result<void> run_on_config_thread(std::function<void()> job);

}  // namespace zanvo::shell
