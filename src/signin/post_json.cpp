#include "signin/post_json.h"

#include "platform/http.h"
#include "zanvo/build_settings.h"

namespace zanvo::signin {

base::Result<base::Json> post_json(const std::string& url, base::Json value,
                                   std::chrono::milliseconds total_timeout) {
  namespace http = platform::http;
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {
      {"apikey", settings::kBackendAnonKey},
      {"Authorization", std::string("Bearer ") + settings::kBackendAnonKey},
      {"Content-Type", "application/json"},
  };
  // Replacing invalid UTF-8 keeps the writer from throwing; our values are ASCII anyway.
  request.body = value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
  request.total_timeout = total_timeout;
  request.max_body = kMaxAnswerBytes;

  // send() reads the whole body before we look at the status, so a connection that breaks
  // during an error answer is a network failure, not that status.
  const http::Outcome outcome = http::send(request);
  if (!outcome.response) {
    return base::error(outcome.failure == http::Failure::kNoClient ? "no HTTP client" : "network");
  }
  const http::Response& response = *outcome.response;
  if (response.status < 200 || response.status > 299) {
    return base::error("HTTP " + std::to_string(response.status));
  }
  base::Json answer = base::read_json(response.body);
  if (answer.is_discarded()) return base::error("unreadable answer");
  return answer;
}

}  // namespace zanvo::signin
