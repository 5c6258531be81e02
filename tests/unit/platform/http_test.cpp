// The HTTP client against a tiny HTTP server on 127.0.0.1 run by the test itself.
#include "platform/http.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/loopback.h"

namespace zanvo::platform::http {
namespace {

// Lower-cases through unsigned char so bytes above 127 never reach std::tolower as negative
// values; header names are compared in this form.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A one-connection HTTP server: reads one request (head and Content-Length body), records it,
// then lets the test's responder write whatever it likes on the socket.
class TinyServer {
 public:
  using Responder = std::function<void(int fd, const std::atomic<bool>& stop)>;

  // The serving thread starts only after listen_fd_ and port_ are set, since serve() reads them; a
  // failed listener is reported with EXPECT because a constructor cannot end the test with ASSERT.
  explicit TinyServer(Responder responder) : responder_(std::move(responder)) {
    auto listener = test_support::listen_on_loopback(4);
    EXPECT_TRUE(listener.fd.valid()) << "no loopback listener";
    listen_fd_ = std::move(listener.fd);
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  // Setting stop_ ends the accept loop, read_request and any responder that watches the flag, so
  // join() returns; a responder that ignores the flag must finish on its own.
  ~TinyServer() {
    stop_ = true;
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The raw request head and body; valid once the client call has returned.
  const std::string& request() const { return request_; }

  // The header names of the recorded request, in order, lower-cased.
  std::vector<std::pair<std::string, std::string>> request_headers() const {
    // Walks the lines between the request line and the blank line; a name is lower-cased, and its
    // value keeps its letters but loses leading spaces, so "Authorization:  Bearer k" becomes
    // {"authorization", "Bearer k"}.
    std::vector<std::pair<std::string, std::string>> headers;
    const auto head_end = request_.find("\r\n\r\n");
    std::size_t at = request_.find("\r\n") + 2;
    while (at < head_end) {
      const auto end = request_.find("\r\n", at);
      const auto line = request_.substr(at, end - at);
      const auto colon = line.find(':');
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      headers.emplace_back(lower(line.substr(0, colon)), value);
      at = end + 2;
    }
    return headers;
  }
  std::string request_line() const { return request_.substr(0, request_.find("\r\n")); }
  // Everything after the first blank line, which read_request stopped collecting at the announced
  // Content-Length.
  std::string request_body() const { return request_.substr(request_.find("\r\n\r\n") + 4); }

 private:
  // Accepts at most one connection, polling in 20 ms steps so that a stop set before any client
  // connects still ends the thread. The responder runs only after the whole request is recorded,
  // which is why request() is complete once the client has its answer.
  void serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      pollfd waiting{listen_fd_.get(), POLLIN, 0};
      if (::poll(&waiting, 1, 20) > 0)
        fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Stopped with no client: no request is recorded and the responder never runs.
    if (fd < 0) return;
    read_request(fd);
    responder_(fd, stop_);
    ::close(fd);
  }

  // Appends received bytes until the head's blank line plus the Content-Length body has arrived. A
  // head ending at offset 100 with Content-Length: 17 gives wanted = 100 + 4 + 17 = 121 bytes;
  // without the header the body is taken as 0 bytes.
  void read_request(int fd) {
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (!stop_) {
      const auto head_end = request_.find("\r\n\r\n");
      if (head_end != std::string::npos && wanted == std::string::npos) {
        const auto head = lower(request_.substr(0, head_end));
        // The search starts at a CRLF, so the request line is never taken for the header, and the
        // head was lower-cased so any spelling of the name matches.
        const auto at = head.find("\r\ncontent-length:");
        const std::size_t body = at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
        wanted = head_end + 4 + body;
      }
      if (wanted != std::string::npos && request_.size() >= wanted) return;
      pollfd waiting{fd, POLLIN, 0};
      // A poll that times out only loops back to check stop_.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      // The client closed or failed, so the method keeps what arrived.
      if (got <= 0) return;
      request_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  Responder responder_;
  base::UniqueFd listen_fd_;
  int port_ = 0;
  // Shared by the destructor's thread, the serving thread and the responder, which gets it by
  // reference.
  std::atomic<bool> stop_{false};
  // Written only by the serving thread.
  std::string request_;
  std::thread thread_;
};

// MSG_NOSIGNAL turns a write to a client that has hung up into an error return rather than
// SIGPIPE; on any error the rest is dropped without a report.
void write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Writes fixed bytes and returns; serve() then closes the socket, which ends a close-delimited
// body and cuts short one that announced more.
TinyServer::Responder answer(std::string raw) {
  return [raw = std::move(raw)](int fd, const std::atomic<bool>&) { write_all(fd, raw); };
}

// Keeps the connection open and silent until the server is being destroyed.
void wait_for_stop(const std::atomic<bool>& stop) {
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Its middle part, secret-anon-key, is searched for in failure details to check that header values
// never appear in them.
constexpr char kSecretKey[] = "eyJhbGciOiJIUzI1NiJ9.secret-anon-key.signature";

Request backend_post(const std::string& url) {
  Request request;
  request.method = "POST";
  request.url = url;
  // Three headers set by the caller, in an order the server must see unchanged.
  request.headers = {{"apikey", kSecretKey},
                     {"Authorization", std::string("Bearer ") + kSecretKey},
                     {"Content-Type", "application/json"}};
  request.body = R"({"a":1,"b":"two"})";
  request.total_timeout = std::chrono::milliseconds(5000);
  return request;
}

TEST(HttpSend, PostSendsHeadersInOrderWithNothingElseButHostAcceptAndLength) {
  // Each server accepts one connection, so each test or case builds its own.
  TinyServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
  const Outcome outcome = send(backend_post(server.url("/auth/v1/token?grant_type=pkce")));
  ASSERT_TRUE(outcome.response) << outcome.detail;

  EXPECT_EQ(server.request_line(), "POST /auth/v1/token?grant_type=pkce HTTP/1.1");
  EXPECT_EQ(server.request_body(), R"({"a":1,"b":"two"})");
  // The caller's headers keep their order and values; headers the client added are compared as a
  // sorted list of names, since only their presence matters.
  std::vector<std::pair<std::string, std::string>> own;
  std::vector<std::string> client_added;
  for (const auto& [name, value] : server.request_headers()) {
    if (name == "apikey" || name == "authorization" || name == "content-type") {
      own.emplace_back(name, value);
    } else {
      client_added.push_back(name);
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"apikey", kSecretKey},
      {"authorization", std::string("Bearer ") + kSecretKey},
      {"content-type", "application/json"}};
  EXPECT_EQ(own, expected);
  std::sort(client_added.begin(), client_added.end());
  EXPECT_EQ(client_added, (std::vector<std::string>{"accept", "content-length", "host"}));
}

TEST(HttpSend, UserAgentOnlyWhenGiven) {
  // An empty user_agent must send no User-Agent header at all, not an empty one.
  for (const std::string agent : {"", "Zanvo/1.2.3"}) {
    TinyServer server(answer("HTTP/1.1 204 No Content\r\n\r\n"));
    Request request;
    request.url = server.url("/");
    request.user_agent = agent;
    const Outcome outcome = send(request);
    ASSERT_TRUE(outcome.response) << outcome.detail;
    // With no method set the request goes out as GET.
    EXPECT_EQ(server.request_line(), "GET / HTTP/1.1");
    std::string seen = "(none)";
    for (const auto& [name, value] : server.request_headers()) {
      if (name == "user-agent") seen = value;
    }
    EXPECT_EQ(seen, agent.empty() ? "(none)" : agent) << "agent '" << agent << "'";
  }
}

TEST(HttpSend, AnswersOfEveryStatusAreReadWhole) {
  struct Case {
    const char* name;
    std::string raw;
    long status;
    const char* reason;
    std::string body;
  };
  // The reason is the standard phrase for the status, not the server's text: 401 Whatever reads
  // back as Unauthorized and 500 Oops as Internal Server Error. A 302 is returned as it is, and an
  // HTTP/1.0 answer without a length ends when the server closes.
  const Case cases[] = {
      {"200 with body", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", 200, "OK",
       "{\"ok\":true}"},
      {"200 empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "OK", ""},
      {"204 no body", "HTTP/1.1 204 No Content\r\n\r\n", 204, "No Content", ""},
      {"401 with JSON", "HTTP/1.1 401 Whatever\r\nContent-Length: 17\r\n\r\n{\"msg\":\"bad key\"}",
       401, "Unauthorized", "{\"msg\":\"bad key\"}"},
      {"302 not followed",
       "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", 302, "Found", ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200,
       "OK", "abcde"},
      {"closed-delimited", "HTTP/1.0 500 Oops\r\n\r\nbroken", 500, "Internal Server Error",
       "broken"},
  };
  for (const auto& c : cases) {
    TinyServer server(answer(c.raw));
    const Outcome outcome = send(backend_post(server.url("/x")));
    ASSERT_TRUE(outcome.response) << c.name << ": " << outcome.detail;
    EXPECT_EQ(outcome.response->status, c.status) << c.name;
    EXPECT_EQ(outcome.response->reason, c.reason) << c.name;
    EXPECT_EQ(outcome.response->body, c.body) << c.name;
  }
}

TEST(HttpSend, ResponseHeadersOfTheFinalHeadAreKept) {
  TinyServer server(
      answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-One: 1\r\nx-two:  two words "
             "\r\nContent-Length: 0\r\n\r\n"));
  const Outcome outcome = send(backend_post(server.url("/")));
  ASSERT_TRUE(outcome.response) << outcome.detail;
  // The 100 Continue head is skipped. The final head keeps each name's spelling and order, and a
  // value loses spaces on both sides, so "  two words " becomes "two words".
  const Headers expected = {{"X-One", "1"}, {"x-two", "two words"}, {"Content-Length", "0"}};
  EXPECT_EQ(outcome.response->headers, expected);
}

TEST(HttpSend, ChunksAreReportedWithTheKnownTotal) {
  const std::string body(100000, 'z');
  // The second part is written only once the client has reported a chunk of the first, so
  // the body arrives in at least two chunks.
  std::mutex mutex;
  std::condition_variable chunk_seen;
  bool first_chunk = false;
  TinyServer server([&](int fd, const std::atomic<bool>& stop) {
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    write_all(fd, body.substr(0, 40000));
    // The 100 ms wait_for lets the loop notice stop, so a client that never reports a chunk cannot
    // hang the destructor's join.
    std::unique_lock lock(mutex);
    while (!first_chunk && !stop) chunk_seen.wait_for(lock, std::chrono::milliseconds(100));
    lock.unlock();
    write_all(fd, body.substr(40000));
  });
  Request request;
  request.url = server.url("/big");
  std::size_t received = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  // The lock guards first_chunk, which the server thread reads.
  request.on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    received += chunk;
    totals.push_back(total);
    std::lock_guard lock(mutex);
    first_chunk = true;
    chunk_seen.notify_all();
  };
  const Outcome outcome = send(request);
  ASSERT_TRUE(outcome.response) << outcome.detail;
  EXPECT_EQ(outcome.response->body, body);
  EXPECT_EQ(received, body.size());
  ASSERT_GE(totals.size(), 2u);
  // Every report carries the Content-Length, 100000, as the known total.
  for (const auto& total : totals) EXPECT_EQ(total, std::optional<std::uint64_t>(100000));
}

TEST(HttpSend, ChunkTotalUnknownWithoutContentLength) {
  TinyServer server(
      answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
  Request request;
  request.url = server.url("/");
  std::vector<std::optional<std::uint64_t>> totals;
  request.on_chunk = [&](std::size_t, std::optional<std::uint64_t> total) {
    totals.push_back(total);
  };
  ASSERT_TRUE(send(request).response);
  ASSERT_FALSE(totals.empty());
  // A chunked transfer gives no length up front, so every report's total is empty.
  for (const auto& total : totals) EXPECT_FALSE(total.has_value());
}

TEST(HttpSend, ServerThatNeverAnswersTimesOutAsNetworkFailure) {
  TinyServer server([](int, const std::atomic<bool>& stop) { wait_for_stop(stop); });
  Request request = backend_post(server.url("/slow"));
  // 300 ms replaces the 5000 ms that backend_post sets.
  request.total_timeout = std::chrono::milliseconds(300);
  const Outcome outcome = send(request);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.failure, Failure::kNetwork);
  EXPECT_FALSE(outcome.detail.empty());
  // The failure detail must not quote the request's headers.
  EXPECT_EQ(outcome.detail.find("secret-anon-key"), std::string::npos) << outcome.detail;
}

TEST(HttpSend, TimeoutCoversASlowBody) {
  TinyServer server([](int fd, const std::atomic<bool>& stop) {
    // Three of the ten announced bytes arrive, then nothing: the total timeout must also cover the
    // body, not only the wait for the head.
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    wait_for_stop(stop);
  });
  Request request = backend_post(server.url("/"));
  request.total_timeout = std::chrono::milliseconds(300);
  const Outcome outcome = send(request);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.failure, Failure::kNetwork);
}

TEST(HttpSend, ConnectionCutMidBodyIsNetworkFailureEvenForErrorStatus) {
  // Each answer is cut after {"partial":, 11 bytes, when the server closes; the chunked one
  // announces a chunk of 64 in hex, 100 bytes. A 500 or 401 status still gives no response,
  // because the body was not read whole.
  for (const std::string head :
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\n",
        "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n"
        "64\r\n"}) {
    TinyServer server(answer(head + "{\"partial\":"));
    const Outcome outcome = send(backend_post(server.url("/")));
    EXPECT_FALSE(outcome.response) << head;
    EXPECT_EQ(outcome.failure, Failure::kNetwork) << head;
    EXPECT_EQ(outcome.detail.find("secret-anon-key"), std::string::npos) << outcome.detail;
  }
}

TEST(HttpSend, UnusableAddressesAreNetworkFailures) {
  // An empty or malformed address, schemes other than http and https, and loopback port 1, where
  // the test expects no listener, must all end as kNetwork with a detail.
  for (const std::string url :
       {"", "not a url", "file:///etc/passwd", "ftp://127.0.0.1/x", "http://127.0.0.1:1/"}) {
    Request request;
    request.url = url;
    request.total_timeout = std::chrono::milliseconds(2000);
    const Outcome outcome = send(request);
    EXPECT_FALSE(outcome.response) << "url '" << url << "'";
    EXPECT_EQ(outcome.failure, Failure::kNetwork) << "url '" << url << "'";
    EXPECT_FALSE(outcome.detail.empty()) << "url '" << url << "'";
  }
}

// --- The request's own limits, with short values ---

// Writes `text` one byte at a time, `gap` apart, until done or stopped.
void trickle(int fd, const std::string& text, std::chrono::milliseconds gap,
             const std::atomic<bool>& stop) {
  // Stops as soon as stop is set; after the last byte it holds the connection open instead of
  // closing, so the transfer can only end through a limit.
  for (char c : text) {
    if (stop) return;
    write_all(fd, std::string(1, c));
    std::this_thread::sleep_for(gap);
  }
  wait_for_stop(stop);
}

TEST(HttpLimits, EachLimitEndsItsTransferAndIsNamed) {
  using std::chrono::milliseconds;
  const std::string big(200000, 'b');
  struct Case {
    const char* name;
    TinyServer::Responder responder;
    std::function<void(Request&)> limit;
    Limit expected;
  };
  // Worked numbers: the stall trickle sends one byte per 20 ms, about 15 bytes in each 300 ms
  // window, below the 1024 demanded. Chunk size 30d40 in hex is 200000, one past max_body 199999.
  // The endless head sends up to 10000 lines of 102 bytes, about 1 MB, with no max_body set, so
  // only a bound on the head can give kTooLarge before the 10 s total.
  const Case cases[] = {
      {"total time: a server that never answers",
       [](int, const auto& stop) { wait_for_stop(stop); },
       [](Request& r) { r.total_timeout = milliseconds(300); }, Limit::kTotalTime},
      {"total time: a trickling body",
       [](int fd, const auto& stop) {
         write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
         trickle(fd, std::string(1000, 'x'), milliseconds(50), stop);
       },
       [](Request& r) { r.total_timeout = milliseconds(400); }, Limit::kTotalTime},
      {"stall: no answer at all", [](int, const auto& stop) { wait_for_stop(stop); },
       [](Request& r) {
         r.stall_limit = Request::StallLimit{milliseconds(300), 1};
       },
       Limit::kStalled},
      {"stall: a body that stops",
       [](int fd, const auto& stop) {
         write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nsome");
         wait_for_stop(stop);
       },
       [](Request& r) {
         r.stall_limit = Request::StallLimit{milliseconds(300), 1};
       },
       Limit::kStalled},
      {"stall: a trickle below the least amount per window",
       [](int fd, const auto& stop) {
         write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         trickle(fd, std::string(100000, 'x'), milliseconds(20), stop);
       },
       [](Request& r) {
         r.stall_limit = Request::StallLimit{milliseconds(300), 1024};
       },
       Limit::kStalled},
      {"size: announced longer than the bound",
       answer("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big),
       [](Request& r) { r.max_body = 1000; }, Limit::kTooLarge},
      {"size: a body without a length that keeps growing", answer("HTTP/1.0 200 OK\r\n\r\n" + big),
       [](Request& r) { r.max_body = 1000; }, Limit::kTooLarge},
      {"size: a chunked body past the bound",
       answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n30d40\r\n" + big +
              "\r\n0\r\n\r\n"),
       [](Request& r) { r.max_body = 199999; }, Limit::kTooLarge},
      {"size: an endless head",
       [](int fd, const auto& stop) {
         write_all(fd, "HTTP/1.1 200 OK\r\n");
         for (int i = 0; i < 10000 && !stop; ++i)
           write_all(fd, "X-Filler: " + std::string(90, 'f') + "\r\n");
         wait_for_stop(stop);
       },
       [](Request& r) { r.total_timeout = milliseconds(10000); }, Limit::kTooLarge},
  };
  for (const auto& c : cases) {
    TinyServer server(c.responder);
    Request request;
    request.url = server.url("/");
    // Each case sets only its own limit on an otherwise default request against a fresh server.
    c.limit(request);
    const Outcome outcome = send(request);
    EXPECT_FALSE(outcome.response) << c.name;
    // Hitting any limit is still reported as kNetwork; outcome.limit tells which limit it was.
    EXPECT_EQ(outcome.failure, Failure::kNetwork) << c.name;
    EXPECT_EQ(outcome.limit, c.expected) << c.name << ": " << outcome.detail;
  }
}

TEST(HttpLimits, AnswersWithinTheLimitsArriveWhole) {
  using std::chrono::milliseconds;
  const std::string body(1000, 'k');
  // A body exactly at the size bound, and one that keeps moving for longer than the stall
  // window (the window bounds a pause, not the whole transfer).
  TinyServer exact(answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body));
  Request request;
  request.url = exact.url("/");
  // The bound is inclusive: exactly 1000 bytes with max_body 1000 arrive whole.
  request.max_body = 1000;
  Outcome outcome = send(request);
  ASSERT_TRUE(outcome.response) << outcome.detail;
  EXPECT_EQ(outcome.response->body, body);
  EXPECT_EQ(outcome.limit, Limit::kNone);

  TinyServer moving([&](int fd, const std::atomic<bool>& stop) {
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n");
    // Forty bytes 25 ms apart take about a second, far past the 300 ms window, yet each window
    // sees about 12 bytes, above the least of 1.
    for (int i = 0; i < 40 && !stop; ++i) {
      write_all(fd, "m");
      std::this_thread::sleep_for(milliseconds(25));
    }
  });
  // A fresh request, so max_body from the first part does not carry over.
  request = Request();
  request.url = moving.url("/");
  request.stall_limit = Request::StallLimit{milliseconds(300), 1};
  outcome = send(request);
  ASSERT_TRUE(outcome.response) << outcome.detail;
  EXPECT_EQ(outcome.response->body, std::string(40, 'm'));
}

// A body whose length is announced and within the bound is written once into a buffer of
// that length; the announcement never widens the bound, and a length that lies is handled.
TEST(HttpLimits, AnnouncedLengthIsReservedOnlyWithinTheBound) {
  using std::chrono::milliseconds;
  const std::string big(200000, 'b');
  // 2^40, an announced length far beyond anything the responders send.
  constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
  struct Case {
    const char* name;
    TinyServer::Responder responder;
    std::uint64_t max_body;
    Limit expected_limit;       // for a failed transfer
    std::size_t expected_body;  // for a whole answer
  };
  const Case cases[] = {
      // Refused on the head alone: the server sends no body byte and waits, so only the
      // announcement can end the transfer before the safety timeout.
      {"announced over the bound",
       [](int fd, const auto& stop) {
         write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTiB) + "\r\n\r\n");
         wait_for_stop(stop);
       },
       1024 * 1024, Limit::kTooLarge, 0},
      // A lie within a generous bound: a buffer of that size may be impossible; the few bytes
      // that come are still read and the cut-short transfer is a plain network failure.
      {"announced far more than is sent, within the bound",
       answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTiB) + "\r\n\r\nshort"),
       4 * kTiB, Limit::kNone, 0},
      {"announced more than is sent",
       answer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + big.substr(0, 50000)),
       1024 * 1024, Limit::kNone, 0},
      // The transport reads no further than the announced length.
      {"announced fewer than are sent",
       answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + big), 1500, Limit::kNone, 1000},
      // A chunked body ignores the length beside it: what arrives is still cut at the bound.
      {"announced a small length, a chunked body past the bound",
       answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: "
              "chunked\r\n\r\n30d40\r\n" +
              big + "\r\n0\r\n\r\n"),
       199999, Limit::kTooLarge, 0},
      {"announced and sent, within the bound",
       answer("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big), 200000, Limit::kNone,
       200000},
  };
  for (const auto& c : cases) {
    TinyServer server(c.responder);
    Request request;
    request.url = server.url("/");
    request.max_body = c.max_body;
    request.total_timeout = milliseconds(5000);
    const Outcome outcome = send(request);
    // An expected_body of 0 marks a case that must fail; no case expects a whole empty body.
    if (c.expected_body == 0) {
      EXPECT_FALSE(outcome.response) << c.name;
      EXPECT_EQ(outcome.failure, Failure::kNetwork) << c.name;
      EXPECT_EQ(outcome.limit, c.expected_limit) << c.name << ": " << outcome.detail;
      continue;
    }
    ASSERT_TRUE(outcome.response) << c.name << ": " << outcome.detail;
    // The body is the first expected_body bytes: for the case that announced 1000 but sent 200000,
    // exactly 1000.
    EXPECT_EQ(outcome.response->body, big.substr(0, c.expected_body)) << c.name;
    // One buffer of the announced length, never grown (growing leaves spare capacity).
    EXPECT_EQ(outcome.response->body.capacity(), c.expected_body) << c.name;
  }
}

TEST(HttpLimits, ConnectLimitEndsAHandshakeThatNeverHappens) {
  // A TLS client waits for the server's hello after connecting: a server that accepts and
  // stays silent holds it in the connection phase.
  TinyServer server([](int, const std::atomic<bool>& stop) { wait_for_stop(stop); });
  Request request;
  // Replaces "http" with "https", keeping host, port and path, so the client starts TLS against a
  // server that never speaks.
  request.url = "https" + server.url("/").substr(4);
  request.connect_timeout = std::chrono::milliseconds(300);
  const Outcome outcome = send(request);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.limit, Limit::kConnectTime) << outcome.detail;
}

TEST(HttpReasonPhrase, StandardPhrases) {
  // Standard codes map to their phrases, 418 and 226 included; codes without a phrase, in range or
  // far out of it, give an empty string.
  const std::pair<long, const char*> cases[] = {{200, "OK"},
                                                {204, "No Content"},
                                                {302, "Found"},
                                                {401, "Unauthorized"},
                                                {404, "Not Found"},
                                                {418, "I'm a teapot"},
                                                {503, "Service Unavailable"},
                                                {100, "Continue"},
                                                {511, "Network Authentication Required"},
                                                {226, "IM Used"},
                                                {306, ""},
                                                {509, ""},
                                                {99, ""},
                                                {512, ""},
                                                {999, ""},
                                                {std::numeric_limits<long>::max(), ""},
                                                {std::numeric_limits<long>::min(), ""},
                                                {299, ""},
                                                {0, ""},
                                                {-1, ""}};
  for (const auto& [status, phrase] : cases) {
    EXPECT_EQ(reason_phrase(status), phrase) << status;
  }
}

}  // namespace
}  // namespace zanvo::platform::http
