// HTTP requests over TLS with certificate checks (libcurl underneath). A new client per call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace zanvo::platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order, after the client's own (Host, Content-Length)
  std::string body;
  std::optional<std::chrono::milliseconds> total_timeout;  // connect to last body byte
  // Connecting, the TLS handshake included.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // A transfer that receives fewer than `min_bytes` (head and body) in any `window` is
  // ended: a server that stops, or trickles, cannot hold the caller, while a large answer
  // that keeps moving has no deadline.
  struct StallLimit {
    std::chrono::milliseconds window;
    std::uint64_t min_bytes = 1;
  };
  std::optional<StallLimit> stall_limit;
  // The largest body accepted; a longer one (announced or arriving) ends the transfer.
  std::optional<std::uint64_t> max_body;
  std::string user_agent;  // empty: none
  // Called for every received chunk with its length and the total length when known.
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
};

struct Response {
  long status = 0;
  std::string reason;  // the status's standard reason phrase ("Not Found")
  Headers headers;
  std::string body;
};

enum class Failure { kNoClient, kNetwork };

// Which of the request's own limits ended a failed transfer (a network failure).
enum class Limit { kNone, kTotalTime, kConnectTime, kStalled, kTooLarge };

// The most answer-head bytes accepted; a longer head ends the transfer (Limit::kTooLarge).
inline constexpr std::size_t kMaxHeadBytes = 256 * 1024;

struct Outcome {
  std::optional<Response> response;  // set on success
  Failure failure = Failure::kNetwork;
  Limit limit = Limit::kNone;
  std::string detail;  // the transport's own text, for diagnostics (never holds headers)
};

// Sends the request and reads the whole answer body, whatever the status.
// Threads: any; blocks the caller for the whole transfer, and `on_chunk` runs on it.
Outcome send(const Request& request);

// The standard reason phrase of a status code ("OK", "Not Found"), or "" when unknown.
// Threads: any.
std::string reason_phrase(long status);

}  // namespace zanvo::platform::http
