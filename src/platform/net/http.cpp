// HTTP requests through libcurl's easy interface: one handle per call, nothing kept between
// calls, TLS verification left at libcurl's defaults (on).
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/ascii.h"
#include "platform/net/http_client.h"
#include "platform/net/proxy.h"

namespace zanvo::platform::net {

using namespace http;  // NOLINT: the API's request and answer types

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  const Request* request = nullptr;
  Response response;
  Limit limit = Limit::kNone;
  std::size_t head_bytes = 0;
  std::uint64_t received = 0;  // head and body bytes
  // The stall limit's current window: when it began and what had arrived by then.
  Clock::time_point window_start = Clock::now();
  std::uint64_t window_received = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->received += length;
  transfer->head_bytes += length;
  if (transfer->head_bytes > kMaxHeadBytes) {
    transfer->limit = Limit::kTooLarge;
    return 0;  // ends the transfer
  }
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new head (after "100 Continue" or an informational answer): keep only the last one.
    transfer->response.headers.clear();
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;  // blank line ending the head
  transfer->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                          std::string(trim(line.substr(colon + 1))));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  curl_off_t total = -1;
  if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK) {
    total = -1;
  }
  transfer->received += length;
  if (const auto& max = transfer->request->max_body) {
    const bool announced_too_long = total > 0 && static_cast<std::uint64_t>(total) > *max;
    if (announced_too_long || transfer->response.body.size() + length > *max) {
      transfer->limit = Limit::kTooLarge;
      return 0;  // ends the transfer before the body grows past the bound
    }
  }
  // An announced length within the caller's bound is reserved once, before the first byte:
  // the body is then written once, into one buffer, instead of being copied each time it
  // grows (and briefly held twice). The bound is what the caller accepts to hold anyway, so
  // a server's word can never reserve more; without a bound nothing is reserved on its word.
  // A length that lies is harmless: fewer bytes leave spare room in a buffer no larger than
  // the bound, and more are cut by the bound above or by the transport at the length.
  if (transfer->response.body.empty() && total > 0 && transfer->request->max_body &&
      static_cast<std::uint64_t>(total) <= *transfer->request->max_body) {
    try {
      transfer->response.body.reserve(static_cast<std::size_t>(total));
    } catch (const std::exception&) {
      // No room for it at once: the body grows as it arrives, as without a length.
    }
  }
  transfer->response.body.append(data, length);
  if (transfer->request->on_chunk) {
    std::optional<std::uint64_t> known;
    if (total >= 0) known = static_cast<std::uint64_t>(total);
    transfer->request->on_chunk(length, known);
  }
  return length;
}

// Called by libcurl at least once a second while a transfer runs, moving or not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto& stall = transfer->request->stall_limit;
  if (!stall) return 0;
  const auto now = Clock::now();
  if (now - transfer->window_start < stall->window) return 0;
  if (transfer->received - transfer->window_received < stall->min_bytes) {
    transfer->limit = Limit::kStalled;
    return 1;  // ends the transfer
  }
  transfer->window_start = now;
  transfer->window_received = transfer->received;
  return 0;
}

Outcome failure(Failure kind, std::string detail) {
  Outcome outcome;
  outcome.failure = kind;
  outcome.detail = std::move(detail);
  return outcome;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
    return base::equals_ignoring_ascii_case(header.first, name);
  });
}

void set_request_options(CURL* handle, const Request& request, curl_slist* header_list);
Limit timed_out_limit(CURL* handle, const Request& request);

long milliseconds(std::chrono::milliseconds value) {
  return static_cast<long>(std::max<long long>(value.count(), 1));
}

}  // namespace

Outcome send(const Request& request) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failure(Failure::kNoClient, "curl_easy_init failed");
  CURL* handle = easy.get();

  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handle = handle;
  transfer.request = &request;

  // Headers in the caller's order. "Expect:" keeps libcurl from adding "Expect: 100-continue"
  // to larger bodies, and "Content-Type:" keeps it from labelling a body as a form when the
  // caller gave no type: only Host, Accept and Content-Length are added by the client.
  curl_slist* raw_list = nullptr;
  auto append = [&raw_list](const std::string& line) {
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    if (next != nullptr) raw_list = next;
    return next != nullptr;
  };
  bool listed = true;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    listed = listed && append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(request.headers, "Expect")) listed = listed && append("Expect:");
  if (!has_header(request.headers, "Content-Type")) listed = listed && append("Content-Type:");
  std::unique_ptr<curl_slist, ListDeleter> header_list(raw_list);
  if (!listed) return failure(Failure::kNoClient, "out of memory building the header list");

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  set_request_options(handle, request, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  transfer.window_start = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    Outcome outcome = failure(Failure::kNetwork, std::move(detail));
    outcome.limit = transfer.limit;
    if (code == CURLE_FILESIZE_EXCEEDED) outcome.limit = Limit::kTooLarge;
    if (code == CURLE_OPERATION_TIMEDOUT && outcome.limit == Limit::kNone) {
      outcome.limit = timed_out_limit(handle, request);
    }
    return outcome;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  transfer.response.reason = reason_phrase(status);
  Outcome outcome;
  outcome.response = std::move(transfer.response);
  return outcome;
}

namespace {

// Every setting a request makes on its handle, in one place.
void set_request_options(CURL* handle, const Request& request, curl_slist* header_list) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for name lookups
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // The desktop's proxy, as the web view uses it ("" = none); without an answer, curl's own.
  const proxy::Route route = proxy::route_for(request.url);
  if (route.kind != proxy::Route::Kind::kDefault) {
    curl_easy_setopt(handle, CURLOPT_PROXY, route.uri.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);
  if (!request.user_agent.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST" || !request.body.empty()) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  // 0 would mean "no timeout" to libcurl; the smallest budget it can honour is 1 ms.
  if (request.total_timeout) {
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(*request.total_timeout));
  }
  if (request.connect_timeout) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(*request.connect_timeout));
  }
  if (request.max_body) {
    // Refuses an announced length at once; a longer body that arrives is cut by on_body.
    constexpr std::uint64_t kMaxOff = static_cast<std::uint64_t>(INT64_MAX);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min(*request.max_body, kMaxOff)));
  }
}

// Which time limit ran out: the connect limit while the connection (TLS included) was not
// yet made, else the total one.
Limit timed_out_limit(CURL* handle, const Request& request) {
  curl_off_t connected = 0;
  curl_off_t handshaken = 0;
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  char* scheme = nullptr;
  curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
  const bool tls = scheme != nullptr && base::equals_ignoring_ascii_case(scheme, "https");
  const bool established = connected > 0 && (!tls || handshaken > 0);
  if (!established && request.connect_timeout &&
      (!request.total_timeout || *request.connect_timeout < *request.total_timeout)) {
    return Limit::kConnectTime;
  }
  return request.total_timeout ? Limit::kTotalTime : Limit::kConnectTime;
}

// The standard reason phrases, sorted by status for the lookup.
struct Phrase {
  long status;
  const char* text;
};
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(std::is_sorted(std::begin(kPhrases), std::end(kPhrases),
                             [](const Phrase& a, const Phrase& b) { return a.status < b.status; }),
              "kPhrases must stay sorted by status, or the lookup misses phrases");

}  // namespace

std::string reason_phrase(long status) {
  const auto found =
      std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                       [](const Phrase& p, long wanted) { return p.status < wanted; });
  if (found == std::end(kPhrases) || found->status != status) return "";
  return found->text;
}

}  // namespace zanvo::platform::net
