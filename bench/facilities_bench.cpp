// Costs of the platform facilities that sit on a user-visible path: the second launch's
// hand-over (how soon the running copy hears of a link), the window-state file at start and
// exit, and one HTTP request with a fresh client against a local server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/facilities/single_instance/single_instance.h"
#include "platform/facilities/window_state/window_state.h"
#include "platform/http.h"

namespace {

using namespace zanvo::platform;

// Each iteration sends one hand-over to a socket named after this process's id, then waits until
// the listener's callback has counted it, so the time covers delivery to the running side and not
// just the write.
void BM_HandoverRoundTrip(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zanvo-bench-" + std::to_string(::getpid()) + ".sock"))
                               .string();
  auto listener = single_instance::Listener::bind(path);
  if (!listener) {
    state.SkipWithError(listener.error().c_str());
    return;
  }
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t count = 0;
  // The callback's arguments are ignored; it only bumps the shared count under the mutex and wakes
  // the waiting loop.
  std::thread serving([&] {
    listener.value()->serve([&](std::vector<std::string>, std::string) {
      std::lock_guard lock(mutex);
      ++count;
      arrived.notify_all();
    });
  });
  const std::vector<std::string> args = {"/opt/Zanvo/Zanvo",
                                         "zanvoai://open?url=https%3A%2F%2Fapp.zanvo.test%2Fx"};
  // Counting sends in expected and waiting for count >= expected makes a notification that lands
  // before the wait begins harmless, since the predicate is checked before sleeping.
  std::size_t expected = 0;
  for (auto _ : state) {
    if (!single_instance::send_handover(path, "/home/user", args).ok()) {
      state.SkipWithError("hand-over failed");
      break;
    }
    ++expected;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return count >= expected; });
  }
  // Stop, then join, then remove the socket file: the serving thread still holds the listener
  // until its serve call returns.
  listener.value()->stop();
  serving.join();
  listener.value()->remove_socket_file();
}
// Real time, because the main thread spends most of each iteration blocked on another thread,
// which CPU time would not show.
BENCHMARK(BM_HandoverRoundTrip)->UseRealTime();

window_state::StateMap sample_states() {
  // The parse benchmark reads what serialize produced from this one "main" entry, so it always
  // times a valid document.
  return {{"main", {1320, 860, 300, 110, 290, 100, false, true, true, false}}};
}

void BM_WindowStateParse(benchmark::State& state) {
  const std::string text = window_state::serialize(sample_states());
  for (auto _ : state) benchmark::DoNotOptimize(window_state::parse(text));
}
BENCHMARK(BM_WindowStateParse);

void BM_WindowStateSerialize(benchmark::State& state) {
  const auto states = sample_states();
  for (auto _ : state) benchmark::DoNotOptimize(window_state::serialize(states));
}
BENCHMARK(BM_WindowStateSerialize);

// The folder name carries the process id so runs in parallel do not share a file; remove_all
// clears it afterwards whether or not a write failed.
void BM_WindowStateWriteFile(benchmark::State& state) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("zanvo-bench-ws-" + std::to_string(::getpid()));
  const std::string text = window_state::serialize(sample_states());
  for (auto _ : state) {
    if (!window_state::write_file(folder / ".window-state.json", text).ok()) {
      state.SkipWithError("write failed");
      break;
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WindowStateWriteFile)->UseRealTime();

// A local server that answers every request on a new connection with a small JSON body.
void BM_HttpSendFreshClient(benchmark::State& state) {
  const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port zero from the zeroed address lets the kernel pick a free loopback port; getsockname then
  // writes the chosen port, say 40123, back into address for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 64) != 0 ||
      ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no local server");
    ::close(listen_fd);
    return;
  }
  std::atomic<bool> stop{false};
  std::thread server([&] {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
        "Connection: close\r\n\r\n{\"ok\":true}";
    // Polling with a 50 ms timeout instead of a blocking accept lets the thread see stop within
    // about 50 ms and end.
    while (!stop) {
      pollfd waiting{listen_fd, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      // The answer waits for the blank line ending the request headers; a closed or failing read
      // stops waiting and still answers.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  });
  http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  request.total_timeout = std::chrono::seconds(5);
  for (auto _ : state) {
    const auto outcome = http::send(request);
    if (!outcome.response) {
      state.SkipWithError(outcome.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(outcome.response->body.size());
  }
  // Setting stop before join is required: the server loop only exits on its next poll check.
  stop = true;
  server.join();
  ::close(listen_fd);
}
BENCHMARK(BM_HttpSendFreshClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
