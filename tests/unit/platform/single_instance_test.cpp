// The second-launch hand-over: message format, launch roles, the listener and its peer check.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/app.h"
#include "platform/process_info.h"
#include "support/test_app.h"

namespace zanvo::platform::single_instance {
namespace {

namespace fs = std::filesystem;
using Role = Claim::Role;
using Args = std::vector<std::string>;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zanvo-si-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a listener's serve() on a thread and collects what reaches the callback.
class Served {
 public:
  explicit Served(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {
    thread_ = std::thread([this] {
      listener_->serve([this](Args args, std::string cwd) {
        std::lock_guard lock(mutex_);
        received_.push_back({std::move(cwd), std::move(args)});
        changed_.notify_all();
      });
    });
  }
  ~Served() {
    listener_->stop();
    thread_.join();
  }
  // Waits until `count` hand-overs have arrived (or `limit` passed) and returns them all.
  std::vector<Handover> wait_for(std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
  }
  Listener& listener() { return *listener_; }

 private:
  std::unique_ptr<Listener> listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handover> received_;
  std::thread thread_;
};

TEST(SingleInstanceSocketPath, IdentifierDotsAndHyphensBecomeUnderscores) {
  EXPECT_EQ(socket_path("ai.zanvo.desktop"), "/tmp/ai_zanvo_desktop_si.sock");
  EXPECT_EQ(socket_path("com.my-app.x-y"), "/tmp/com_my_app_x_y_si.sock");
  EXPECT_EQ(socket_path("plain"), "/tmp/plain_si.sock");
}

TEST(SingleInstanceMessage, DecodeTable) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string message;
    std::string cwd;
    Args args;
  };
  const Case cases[] = {
      {"usual",
       "/home/u\0\0/usr/bin/Zanvo\0zanvoai://open?url=x"s,
       "/home/u",
       {"/usr/bin/Zanvo", "zanvoai://open?url=x"}},
      {"only the executable", "/w\0\0/bin/Z"s, "/w", {"/bin/Z"}},
      {"empty argument text gives one empty argument", "/w\0\0"s, "/w", {""}},
      {"empty pieces kept", "/w\0\0a\0\0b\0"s, "/w", {"a", "", "b", ""}},
      {"empty cwd", "\0\0a"s, "", {"a"}},
      {"no separator at all", "/w\0a"s, "", {""}},
      {"empty message", ""s, "", {""}},
      {"first double zero splits", "a\0\0\0\0b"s, "a", {"", "", "b"}},
      {"invalid UTF-8 replaced",
       "/h\xff\0\0a\xc3\0\xe2\x82\xac"s,
       "/h\xef\xbf\xbd",
       {"a\xef\xbf\xbd", "\xe2\x82\xac"}},
  };
  for (const auto& c : cases) {
    const Handover got = decode(c.message);
    EXPECT_EQ(got.cwd, c.cwd) << c.name;
    EXPECT_EQ(got.args, c.args) << c.name;
  }
}

TEST(SingleInstanceMessage, EncodeJoinsAndRepairs) {
  using namespace std::string_literals;
  EXPECT_EQ(encode("/w", {"/bin/Z", "", "x"}), "/w\0\0/bin/Z\0\0x"s);
  EXPECT_EQ(encode("", {}), "\0\0"s);
  EXPECT_EQ(encode("/\xfe", {"\xc0\xaf"}), "/\xef\xbf\xbd\0\0\xef\xbf\xbd\xef\xbf\xbd"s);
  const Args args = {"/bin/Z", "", "zanvoai://open?code=abc", "ü"};
  const Handover round = decode(encode("/home/ü", args));
  EXPECT_EQ(round.cwd, "/home/ü");
  EXPECT_EQ(round.args, args);
}

TEST(SingleInstanceClaim, FirstListensSecondHandsOverInOrder) {
  TempDir dir;
  const std::string path = dir.file("app_si.sock");
  Claim first = claim(path, "/cwd1", {"/bin/Z"});
  ASSERT_EQ(first.role, Role::kListening);
  ASSERT_TRUE(first.listener);
  Served served(std::move(first.listener));

  const std::string big(20000, 'q');  // more than one write buffer
  EXPECT_EQ(claim(path, "/second", {"/bin/Z", "", "zanvoai://open?url=a"}).role, Role::kHandedOver);
  EXPECT_EQ(claim(path, "/third\xff", {"/bin/Z", big}).role, Role::kHandedOver);

  const auto received = served.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].cwd, "/second");
  EXPECT_EQ(received[0].args, (Args{"/bin/Z", "", "zanvoai://open?url=a"}));
  EXPECT_EQ(received[1].cwd, "/third\xef\xbf\xbd");
  EXPECT_EQ(received[1].args, (Args{"/bin/Z", big}));
}

TEST(SingleInstanceClaim, SendHandoverReportsAMissingListener) {
  TempDir dir;
  const auto sent = send_handover(dir.file("nobody.sock"), "/w", {"/bin/Z"});
  ASSERT_FALSE(sent.ok());
  EXPECT_NE(sent.error().find("No such file"), std::string::npos) << sent.error();
}

TEST(SingleInstanceClaim, StaleSocketFileIsReplaced) {
  TempDir dir;
  const std::string path = dir.file("stale.sock");
  {
    // A copy that was killed: its socket file stays, nobody accepts on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(path));
  Claim claimed = claim(path, "/w", {"/bin/Z"});
  ASSERT_EQ(claimed.role, Role::kListening);
  Served served(std::move(claimed.listener));
  ASSERT_TRUE(send_handover(path, "/w2", {"/bin/Z", "x"}).ok());
  const auto received = served.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (Args{"/bin/Z", "x"}));
}

TEST(SingleInstanceClaim, OtherFailuresRunAlone) {
  TempDir dir;
  const std::string too_long = dir.path() + "/" + std::string(120, 'x') + ".sock";
  const std::string no_folder = dir.file("missing-folder/app.sock");
  for (const auto& path : {too_long, no_folder}) {
    const Claim claimed = claim(path, "/w", {"/bin/Z"});
    EXPECT_EQ(claimed.role, Role::kAlone) << path;
    EXPECT_FALSE(claimed.listener) << path;
  }
}

TEST(SingleInstanceListener, RemovesOnlyItsOwnSocketFile) {
  TempDir dir;
  const std::string path = dir.file("own.sock");
  auto first = Listener::bind(path);
  ASSERT_TRUE(first.ok()) << first.error();
  // Another copy took the path over: the first must leave the new file alone.
  auto second = Listener::bind(path);
  ASSERT_TRUE(second.ok()) << second.error();
  first.value()->remove_socket_file();
  EXPECT_TRUE(fs::exists(path));
  second.value()->remove_socket_file();
  EXPECT_FALSE(fs::exists(path));
}

TEST(SingleInstanceListener, StopEndsServeEvenDuringAnOpenConnection) {
  TempDir dir;
  const std::string path = dir.file("held.sock");
  auto listener = Listener::bind(path);
  ASSERT_TRUE(listener.ok());
  std::thread serving([&] { listener.value()->serve([](Args, std::string) {}); });
  // A client that connects and never closes holds up the listener until stop().
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener.value()->stop();
  serving.join();
  ::close(fd);
}

// Runs `child` in a forked process under the user "nobody"; returns its pid.
template <typename F>
pid_t fork_as_nobody(F child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(child());
  }
  return pid;
}

TEST(SingleInstancePeerCheck, ListenerClosesAnotherUsersConnectionUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir.file("peer.sock");
  Claim claimed = claim(path, "/w", {"/bin/Z"});
  ASSERT_EQ(claimed.role, Role::kListening);
  ::chmod(path.c_str(), 0777);  // let the other user reach the socket at all
  Served served(std::move(claimed.listener));

  const std::string message = encode("/intruder", {"/bin/Z", "zanvoai://open?code=evil"});
  const pid_t pid = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::close(fd);
    return 0;
  });
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client could not connect";

  // The listener goes on serving; only the same user's hand-over arrives.
  ASSERT_TRUE(send_handover(path, "/mine", {"/bin/Z"}).ok());
  (void)served.wait_for(1);
  const auto all = served.wait_for(2, std::chrono::milliseconds(200));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].cwd, "/mine");
}

TEST(SingleInstancePeerCheck, ListenerOfAnotherUserMeansRunningAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener under another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.file("foreign.sock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    if (::listen(fd, 4) != 0) return 1;
    (void)::write(ready[1], "r", 1);
    // Accept whatever comes and record whether anything was sent.
    const int connection = ::accept(fd, nullptr, nullptr);
    char byte;
    return ::read(connection, &byte, 1) > 0 ? 2 : 0;
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const Claim claimed = claim(path, "/w", {"/bin/Z", "secret-arg"});
  EXPECT_EQ(claimed.role, Role::kAlone);
  EXPECT_TRUE(fs::exists(path)) << "another user's socket must not be replaced";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the message reached a listener of another user";
  ::close(ready[0]);
  ::close(ready[1]);
}

// The facility end to end: the first copy listens; a second copy, a separate process, hands
// over its working directory and arguments and exits 0 during set-up; the exit removes the
// socket file and ends the listener.
TEST(SingleInstanceFacility, SecondCopyHandsOverAndExitsZero) {
  TempDir dir;
  const std::string path = dir.file("facility.sock");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Forked before this test starts any thread, so the child may build an application.
  const pid_t child = ::fork();
  if (child == 0) {
    char byte;
    if (::read(go[0], &byte, 1) != 1) ::_exit(91);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(92);
    auto second = testing::TestApp::make([&](Builder& builder) {
      builder.facility(facility_at(path, [](App&, Args, std::string) {}));
    });
    ::_exit(93);  // setup returned: the hand-over did not happen
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Handover> received;
  auto first = testing::TestApp::make([&](Builder& builder) {
    builder.facility(facility_at(path, [&](App& app, Args args, std::string cwd) {
      EXPECT_TRUE(app.window("main") == std::nullopt);  // a usable handle
      std::lock_guard lock(mutex);
      received = Handover{std::move(cwd), std::move(args)};
      changed.notify_all();
    }));
  });
  ASSERT_TRUE(fs::exists(path));
  ASSERT_EQ(first.backend->tasks.size(), 1u) << "one listening task";
  auto task = std::move(first.backend->tasks.front());
  first.backend->tasks.clear();
  std::thread listening(task);

  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return received.has_value(); });
  }
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->cwd, fs::canonical(dir.path()).string());
  EXPECT_EQ(received->args, process_arguments());

  first.app->exit(0);
  listening.join();
  EXPECT_FALSE(fs::exists(path));
  ::close(go[0]);
  ::close(go[1]);
}

}  // namespace
}  // namespace zanvo::platform::single_instance
