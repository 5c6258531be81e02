// The program's one HTTP helper: a JSON POST to the backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace zanvo::signin {

inline constexpr std::chrono::milliseconds kPostTimeout{20'000};
// The backend's answers are a session or a short path: a body longer than this is not read
// whole ("network"), and one nested deeper than the JSON bound is "unreadable answer".
inline constexpr std::uint64_t kMaxAnswerBytes = 1024 * 1024;

// Posts `value` (compact, keys sorted) with the backend's headers and returns the answer's
// JSON value. Errors: "no HTTP client", "network", "HTTP <status>", "unreadable answer".
// `total_timeout` covers everything from connecting to the last byte of the answer.
base::Result<base::Json> post_json(const std::string& url, base::Json value,
                                   std::chrono::milliseconds total_timeout = kPostTimeout);

}  // namespace zanvo::signin
