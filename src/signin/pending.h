// The one browser sign-in in progress.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/url.h"

namespace zanvo::signin {

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, which stands still while the machine
// is suspended (unlike CLOCK_BOOTTIME), so time asleep does not age an attempt.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct SignInAttempt {
  std::string ds;                      // state token: 32 lower-case hexadecimal digits
  std::string verifier;                // PKCE code verifier: 64 lower-case hexadecimal digits
  std::optional<base::Url> return_to;  // receives the session; absent for outreach
  std::chrono::steady_clock::time_point started;
};

// At most one attempt; a newer one replaces the older. `clock` stamps attempts and measures
// their age (tests hand in their own).
struct PendingSignIn {
  explicit PendingSignIn(SteadyClock steady_clock = &std::chrono::steady_clock::now)
      : clock(std::move(steady_clock)) {}

  std::mutex mutex;
  std::optional<SignInAttempt> attempt;
  const SteadyClock clock;
};

}  // namespace zanvo::signin
