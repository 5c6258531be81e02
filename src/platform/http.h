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
  std::string user_agent;                                  // empty: none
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

struct Outcome {
  std::optional<Response> response;  // set on success
  Failure failure = Failure::kNetwork;
  std::string detail;  // the transport's own text, for diagnostics (never holds headers)
};

// Sends the request and reads the whole answer body, whatever the status.
Outcome send(const Request& request);

// The standard reason phrase of a status code ("OK", "Not Found"), or "" when unknown.
std::string reason_phrase(long status);

}  // namespace zanvo::platform::http
