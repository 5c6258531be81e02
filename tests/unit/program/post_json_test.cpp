/*
 * Tests signin::post_json against OneShotServer, a plain-HTTP server on a loopback port that
 * accepts one connection and reads one request up to its Content-Length. It then either sends a
 * scripted reply or holds the connection without one until it is destroyed. Each test posts a JSON
 * value to the server's url() and checks the Result: either the parsed JSON or one of three error
 * texts, "HTTP <code>", "unreadable answer" or "network". The server's thread starts in the
 * constructor and is joined in the destructor. request() is read after post_json returns, by which
 * time the server has read the whole request before answering.
 */
#include "signin/post_json.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "program_fixture.h"
#include "support/loopback.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

using namespace std::chrono_literals;

// A one-connection plain-HTTP server on 127.0.0.1 that records the request and plays back a
// scripted answer.
class OneShotServer {
 public:
  // kSilent keeps the connection open without a reply until the destructor sets done_; any other
  // mode sends answer_ exactly as given.
  enum class Mode { kAnswer, kSilent, kCutBody };

  // The listener is bound before the thread starts, so url() has the port as soon as the
  // constructor returns. A client that connects before accept() runs waits in the listen queue.
  OneShotServer(Mode mode, std::string answer) : mode_(mode), answer_(std::move(answer)) {
    auto listener = test_support::listen_on_loopback(1);
    EXPECT_TRUE(listener.fd.valid()) << "no loopback listener";
    listener_ = std::move(listener.fd);
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters. done_ is set under the mutex and notified so that a silent serve() leaves
  // its wait. The shutdown then makes an accept() that never got a client return, as when
  // post_json failed before connecting. Only after both can join() finish instead of blocking.
  ~OneShotServer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string request() const { return request_; }

 private:
  // Reads until the whole request is in. Once the blank line ending the head arrives, body_needed
  // becomes the head length plus the Content-Length value. For example, a head whose \r\n\r\n
  // starts at offset 96 with "Content-Length: 42" needs 96 + 4 + 42 = 142 bytes. A missing header
  // counts as an empty body.
  void serve() {
    const int connection = ::accept(listener_.get(), nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    std::size_t body_needed = std::string::npos;
    while (true) {
      const auto head_end = request_.find("\r\n\r\n");
      if (head_end != std::string::npos && body_needed == std::string::npos) {
        const auto at = request_.find("Content-Length: ");
        // 16 is the length of "Content-Length: "; stoul reads the digits and stops at the
        // following \r.
        body_needed = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
        body_needed += head_end + 4;
      }
      // body_needed stays npos until the head is complete, so this cannot break early. A peer that
      // closes, or a failing recv, ends the read below with whatever has arrived.
      if (body_needed != std::string::npos && request_.size() >= body_needed) break;
      const auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
    }
    if (mode_ == Mode::kSilent) {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [this] { return done_; });
    } else {
      // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return instead of a SIGPIPE that would kill the test process.
      for (std::size_t sent = 0; sent < answer_.size();) {
        const auto n =
            ::send(connection, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(connection);
  }

  Mode mode_;
  std::string answer_;
  base::UniqueFd listener_;
  int port_ = 0;
  // Written only by the server thread; request() returns a copy.
  std::string request_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

// Builds a complete HTTP/1.1 reply whose Content-Length counts the body bytes: status "200 OK"
// with body "{}" gives "Content-Length: 2".
std::string answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The request must start with the POST line. The apikey, Authorization and Content-Type headers
// must appear in that order, the first two carrying the anonymous key. The body is compact with
// keys sorted at every depth, so zeta, alpha, mid{b,a} is sent as alpha, mid{a,b}, zeta.
TEST(PostJson, SendsTheBackendHeadersInOrderAndACompactSortedBody) {
  std::string request;
  // Starting as an error means the ok() assertion can only pass if post_json assigned the result
  // inside the lambda.
  base::Result<base::Json> result = base::error("unset");
  const auto lines = diag_lines([&] {
    OneShotServer server(OneShotServer::Mode::kAnswer, answer("200 OK", R"({"ok": [1, 2]})"));
    result =
        signin::post_json(server.url("/auth/v1/token?grant_type=pkce"),
                          base::Json{{"zeta", "z"}, {"alpha", 1}, {"mid", {{"b", 2}, {"a", 1}}}});
    // Copied out while the server is alive; the server leaves scope, and its thread is joined, at
    // the end of the lambda, still inside the stderr capture.
    request = server.request();
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, (base::Json{{"ok", {1, 2}}}));

  // rfind with position 0 returns 0 only when the request begins with this line, so it works as a
  // prefix test.
  EXPECT_EQ(request.rfind("POST /auth/v1/token?grant_type=pkce HTTP/1.1\r\n", 0), 0u) << request;
  const std::string key = settings::kBackendAnonKey;
  const auto apikey = request.find("\r\napikey: " + key + "\r\n");
  const auto authorization = request.find("\r\nAuthorization: Bearer " + key + "\r\n");
  const auto content_type = request.find("\r\nContent-Type: application/json\r\n");
  ASSERT_NE(apikey, std::string::npos) << request;
  ASSERT_NE(authorization, std::string::npos) << request;
  ASSERT_NE(content_type, std::string::npos) << request;
  EXPECT_LT(apikey, authorization);
  EXPECT_LT(authorization, content_type);
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4),
            R"({"alpha":1,"mid":{"a":1,"b":2},"zeta":"z"})");
  // Nothing of the exchange, the anonymous key least of all, reaches the output.
  EXPECT_TRUE(lines.empty());
}

// Any non-2xx status becomes "HTTP <code>" whatever its body, and a 302 is not followed. A 2xx
// whose body is not exactly one JSON value, is empty or is 100000 levels deep is "unreadable
// answer". A body of kMaxAnswerBytes + 2 bytes, or a 500 that promises 100 bytes and closes after
// 11, is "network": the body is read in full before the status decides.
TEST(PostJson, AnswersBecomeErrorTexts) {
  struct Case {
    const char* name;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"401 with a JSON body", answer("401 Unauthorized", R"({"message":"bad key"})"), "HTTP 401"},
      {"500", answer("500 Internal Server Error", "oops"), "HTTP 500"},
      {"302 is not followed into success", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
       "HTTP 302"},
      {"200 with an empty body", answer("200 OK", ""), "unreadable answer"},
      {"204 without a body", "HTTP/1.1 204 No Content\r\n\r\n", "unreadable answer"},
      {"200 with text", answer("200 OK", "<html>"), "unreadable answer"},
      {"200 with trailing text after JSON", answer("200 OK", "{} {}"), "unreadable answer"},
      {"200 with JSON nested past the bound",
       answer("200 OK", std::string(100000, '[') + std::string(100000, ']')), "unreadable answer"},
      {"200 with a body past the size bound",
       answer("200 OK", "\"" + std::string(signin::kMaxAnswerBytes, 'a') + "\""), "network"},
      {"error answer cut while its body is read",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\n{\"partial\":", "network"},
  };
  for (const auto& c : cases) {
    OneShotServer server(OneShotServer::Mode::kAnswer, c.answer);
    // The 5-second limit keeps a case that hangs from stalling the whole suite.
    const auto result = signin::post_json(server.url("/x"), base::Json::object(), 5s);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// kMaxAnswerBytes - 2 letters plus two quotes make a body of exactly kMaxAnswerBytes bytes, which
// is accepted; the case above, two bytes longer, is not, so the bound is inclusive.
TEST(PostJson, AnAnswerAtTheSizeBoundIsRead) {
  const std::string text(signin::kMaxAnswerBytes - 2, 'a');
  OneShotServer server(OneShotServer::Mode::kAnswer, answer("200 OK", "\"" + text + "\""));
  const auto result = signin::post_json(server.url("/x"), base::Json::object(), 5s);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, base::Json(text));
}

// The server reads the request and never answers, so only the 300 ms limit ends the call, and that
// is reported as "network".
TEST(PostJson, ASilentServerRunsOutOfTime) {
  OneShotServer server(OneShotServer::Mode::kSilent, "");
  const auto result = signin::post_json(server.url("/x"), base::Json::object(), 300ms);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "network");
}

// Nothing is expected to listen on loopback port 1, and "not a url" does not parse; both map to
// the same "network" text.
TEST(PostJson, UnreachableOrUnparsableAddressesAreNetworkFailures) {
  for (const std::string address : {"http://127.0.0.1:1/x", "not a url"}) {
    const auto result = signin::post_json(address, base::Json::object(), 2s);
    ASSERT_FALSE(result.ok()) << address;
    EXPECT_EQ(result.error(), "network") << address;
  }
}

}  // namespace
}  // namespace zanvo::program_test
