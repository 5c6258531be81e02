// The second-launch hand-over: message format, launch roles, the listener and its peer check.
#include "platform/facilities/single_instance/single_instance.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/app.h"
#include "platform/core/process_info.h"
#include "support/test_app.h"

namespace zanvo::platform::single_instance {
namespace {

// The address of a Unix socket at `path` (short enough for sun_path in every test).
sockaddr_un unix_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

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
    returned_ = returned_promise_.get_future();
    thread_ = std::thread([this] {
      listener_->serve([this](Args args, std::string cwd) {
        std::lock_guard lock(mutex_);
        received_.push_back({std::move(cwd), std::move(args)});
        changed_.notify_all();
      });
      returned_promise_.set_value();
    });
  }
  ~Served() {
    listener_->stop();
    if (thread_.joinable()) thread_.join();
  }
  // Whether serve() returns within `limit` (the thread is joined when it does).
  bool join_within(std::chrono::milliseconds limit) {
    if (returned_.wait_for(limit) != std::future_status::ready) return false;
    thread_.join();
    return true;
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
  std::promise<void> returned_promise_;
  std::future<void> returned_;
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
    sockaddr_un address = unix_address(path);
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
  auto bound = Listener::bind(path);
  ASSERT_TRUE(bound.ok());
  Served served(std::move(bound).value());
  // The listener serves: a whole hand-over arrives.
  ASSERT_TRUE(send_handover(path, "/first", {"/bin/Z"}).ok());
  ASSERT_EQ(served.wait_for(1).size(), 1u);

  // A client that connects, writes part of a message and never closes holds up the listener.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = unix_address(path);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  // Wait until the listener has accepted the connection and read the byte: nothing is left
  // unread in the client's send queue.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int unread = 1;
  while (std::chrono::steady_clock::now() < limit) {
    ASSERT_EQ(::ioctl(fd, SIOCOUTQ, &unread), 0);
    if (unread == 0) break;
    std::this_thread::yield();
  }
  ASSERT_EQ(unread, 0) << "the listener never read the held connection";

  // stop() ends serve() although the connection is still open; the partial message is not
  // handed to the callback.
  served.listener().stop();
  EXPECT_TRUE(served.join_within(std::chrono::seconds(5))) << "serve() did not return";
  EXPECT_EQ(served.wait_for(2, std::chrono::milliseconds(0)).size(), 1u);
  ::close(fd);
}

// --- The bounds of one connection ---

// A connected client socket at `path`, or -1.
int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = unix_address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the listener closed `fd` from its end within `limit` (recv sees the end or a reset).
bool closed_by_listener(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  char byte;
  const ssize_t got = ::recv(fd, &byte, 1, 0);
  return got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE));
}

TEST(SingleInstanceBounds, APeerThatDoesNotEndItsMessageIsCutOffAndTheNextLaunchServed) {
  struct Case {
    const char* name;
    std::function<void(int fd, const std::atomic<bool>& done)> behave;
  };
  const Case cases[] = {
      {"silent", [](int, const std::atomic<bool>&) {}},
      {"part of a message, then silent",
       [](int fd, const std::atomic<bool>&) { ASSERT_EQ(::write(fd, "/w\0\0/bin", 8), 8); }},
      // Never idle for long, so only a limit on the whole message ends it.
      {"trickling",
       [](int fd, const std::atomic<bool>& done) {
         while (!done && ::send(fd, "a", 1, MSG_NOSIGNAL) == 1) {
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("bounded.sock");
    auto bound = Listener::bind(path, Bounds{kMaxMessage, std::chrono::milliseconds(300)});
    ASSERT_TRUE(bound.ok()) << bound.error();
    Served served(std::move(bound).value());

    const int holder = connect_to(path);
    ASSERT_GE(holder, 0);
    std::atomic<bool> done = false;
    std::thread peer([&] { c.behave(holder, done); });
    // The launch after it connects while the holder is served, writes its message and ends.
    ASSERT_TRUE(send_handover(path, "/later", {"/bin/Z", "zanvoai://open?url=x"}).ok());
    const auto received = served.wait_for(1, std::chrono::seconds(10));
    done = true;
    peer.join();
    ASSERT_EQ(received.size(), 1u) << "the later launch's hand-over was lost";
    EXPECT_EQ(received[0].cwd, "/later");
    EXPECT_EQ(received[0].args, (Args{"/bin/Z", "zanvoai://open?url=x"}));
    EXPECT_TRUE(closed_by_listener(holder, std::chrono::seconds(5)));
    ::close(holder);
  }
}

// Connections that a peer holds open are read side by side with a launch's, so the launch's
// message is taken while they still wait: with each allowed 30 s, one after the other would
// keep the launch for minutes.
TEST(SingleInstanceBounds, ConnectionsHeldOpenDoNotHoldUpALaunch) {
  TempDir dir;
  const std::string path = dir.file("held.sock");
  auto bound = Listener::bind(path, Bounds{kMaxMessage, std::chrono::seconds(30), 4});
  ASSERT_TRUE(bound.ok()) << bound.error();
  Served served(std::move(bound).value());

  // Three held connections: fewer than the listener reads at once, so none is pushed out.
  std::vector<int> holders;
  for (int i = 0; i < 3; ++i) {
    holders.push_back(connect_to(path));
    ASSERT_GE(holders.back(), 0);
    ASSERT_EQ(::write(holders.back(), "/w\0\0/bin", 8), 8);  // a part of a message
  }
  ASSERT_TRUE(send_handover(path, "/later", {"/bin/Z", "zanvoai://open?url=x"}).ok());
  const auto received = served.wait_for(1, std::chrono::seconds(10));
  ASSERT_EQ(received.size(), 1u) << "the launch waited behind the held connections";
  EXPECT_EQ(received[0].cwd, "/later");
  // The held ones wait on, and a held one that ends its message is handed over too.
  for (const int holder : holders)
    EXPECT_FALSE(closed_by_listener(holder, std::chrono::milliseconds(50)));
  ASSERT_EQ(::write(holders[1], "/Z", 2), 2);
  ASSERT_EQ(::shutdown(holders[1], SHUT_WR), 0);
  const auto both = served.wait_for(2, std::chrono::seconds(10));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].cwd, "/w");
  EXPECT_EQ(both[1].args, (Args{"/bin/Z"}));
  for (const int holder : holders) ::close(holder);
}

// Past the number read at once, a new connection pushes out the one that has waited longest:
// a launch that comes after any number of held connections is read, and the held ones are
// closed in the order they came.
TEST(SingleInstanceBounds, ANewConnectionPushesOutTheOneWaitingLongest) {
  TempDir dir;
  const std::string path = dir.file("pushed.sock");
  constexpr std::size_t kWaiting = 3;
  auto bound = Listener::bind(path, Bounds{kMaxMessage, std::chrono::seconds(30), kWaiting});
  ASSERT_TRUE(bound.ok()) << bound.error();
  Served served(std::move(bound).value());

  std::vector<int> holders;
  for (int i = 0; i < 10; ++i) {
    holders.push_back(connect_to(path));
    ASSERT_GE(holders.back(), 0);
  }
  // The first seven were pushed out by the three after them; the last three wait.
  for (std::size_t i = 0; i < holders.size() - kWaiting; ++i) {
    EXPECT_TRUE(closed_by_listener(holders[i], std::chrono::seconds(5))) << i;
  }
  for (std::size_t i = holders.size() - kWaiting; i < holders.size(); ++i) {
    EXPECT_FALSE(closed_by_listener(holders[i], std::chrono::milliseconds(50))) << i;
  }
  ASSERT_TRUE(send_handover(path, "/later", {"/bin/Z"}).ok());
  const auto received = served.wait_for(1, std::chrono::seconds(10));
  ASSERT_EQ(received.size(), 1u) << "the launch's hand-over was lost";
  EXPECT_EQ(received[0].cwd, "/later");
  // The launch pushed out the longest waiting of the three.
  EXPECT_TRUE(closed_by_listener(holders[holders.size() - kWaiting], std::chrono::seconds(5)));
  for (const int holder : holders) ::close(holder);
}

TEST(SingleInstanceBounds, AMessageOverTheCapIsRefusedAndTheNextServed) {
  constexpr std::size_t kCap = 1000;
  TempDir dir;
  const std::string path = dir.file("capped.sock");
  auto bound = Listener::bind(path, Bounds{kCap, std::chrono::seconds(5)});
  ASSERT_TRUE(bound.ok()) << bound.error();
  Served served(std::move(bound).value());

  // Messages of exactly the cap and one byte more: an empty cwd, the separator, one argument.
  const std::string at_cap(kCap - 2, 'c');
  const std::string over_cap(kCap - 1, 'o');
  ASSERT_EQ(encode("", {at_cap}).size(), kCap);
  ASSERT_TRUE(send_handover(path, "", {over_cap}).ok());
  ASSERT_TRUE(send_handover(path, "", {at_cap}).ok());
  ASSERT_TRUE(send_handover(path, "/next", {"/bin/Z"}).ok());
  const auto received = served.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].args, Args{at_cap});
  EXPECT_EQ(received[1].cwd, "/next");
  EXPECT_EQ(served.wait_for(3, std::chrono::milliseconds(200)).size(), 2u);

  // A peer that goes on writing past the cap is closed while it writes.
  const int writer = connect_to(path);
  ASSERT_GE(writer, 0);
  const std::string piece(64 * 1024, 'w');
  ssize_t sent = 0;
  for (int i = 0; i < 1000 && sent >= 0; ++i)
    sent = ::send(writer, piece.data(), piece.size(), MSG_NOSIGNAL);
  EXPECT_LT(sent, 0) << "the listener kept reading past the cap";
  ::close(writer);
}

TEST(SingleInstanceBounds, TheLargestMessageALaunchCanSendFitsTheCap) {
  // The kernel's bound on a launch's argument strings (6 MiB, each at most 128 KiB), all of
  // them and the longest working directory made of bytes that each become U+FFFD.
  constexpr std::size_t kArgumentBytes = std::size_t{6} << 20;
  constexpr std::size_t kLongestArgument = 128 * 1024 - 1;  // without its zero byte
  Args args;
  for (std::size_t total = 0; total + kLongestArgument + 1 <= kArgumentBytes;
       total += kLongestArgument + 1) {
    args.emplace_back(kLongestArgument, '\xff');
  }
  const std::string cwd = "/" + std::string(4094, '\xff');
  const std::string message = encode(cwd, args);
  EXPECT_LE(message.size(), kMaxMessage);
  EXPECT_GT(message.size(), kMaxMessage - 3 * (kLongestArgument + 1))
      << "the case is not the largest";

  TempDir dir;
  const std::string path = dir.file("largest.sock");
  auto bound = Listener::bind(path);
  ASSERT_TRUE(bound.ok()) << bound.error();
  Served served(std::move(bound).value());
  std::thread sender([&] { EXPECT_TRUE(send_handover(path, cwd, args).ok()); });
  const auto received = served.wait_for(1, std::chrono::seconds(30));
  sender.join();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd.size(), 1 + 3 * 4094u);
  ASSERT_EQ(received[0].args.size(), args.size());
  EXPECT_EQ(received[0].args.back().size(), 3 * kLongestArgument);
}

// --- The private fallback path ---

struct FallbackCase {
  const char* name;
  // Sets up the runtime folder (given its path) and returns the value of $XDG_RUNTIME_DIR.
  std::function<std::string(const std::string& runtime)> runtime;
  bool make_private_dir_public;  // the private folder exists already, open to others
  const char* expected;          // "runtime", "private" or "" (none)
};

TEST(SingleInstancePrivatePath, TakesTheRuntimeFolderOnlyWhenItIsPrivate) {
  const std::string name = "ai_zanvo_desktop_si.sock";
  const std::vector<FallbackCase> cases = {
      {"private runtime folder",
       [](const std::string& r) {
         ::mkdir(r.c_str(), 0700);
         return r;
       },
       false, "runtime"},
      {"runtime folder open to others",
       [](const std::string& r) {
         ::mkdir(r.c_str(), 0700);
         ::chmod(r.c_str(), 0755);
         return r;
       },
       false, "private"},
      {"runtime folder is a link to a private folder",
       [](const std::string& r) {
         ::mkdir((r + "-real").c_str(), 0700);
         (void)::symlink((r + "-real").c_str(), r.c_str());
         return r;
       },
       false, "private"},
      {"runtime variable unset", [](const std::string&) { return std::string(); }, false,
       "private"},
      {"runtime variable relative", [](const std::string&) { return std::string("rel/dir"); },
       false, "private"},
      {"runtime folder missing", [](const std::string& r) { return r; }, false, "private"},
      {"runtime path too long for a socket",
       [](const std::string& r) {
         const std::string deep = r + "/" + std::string(100, 'd');
         fs::create_directories(deep);
         ::chmod(deep.c_str(), 0700);
         return deep;
       },
       false, "private"},
      {"neither serves", [](const std::string&) { return std::string(); }, true, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string runtime = dir.file("runtime");
    const std::string private_dir = dir.file("cache/ai.zanvo.desktop/single-instance");
    const std::string value = c.runtime(runtime);
    if (c.make_private_dir_public) {
      fs::create_directories(private_dir);
      ::chmod(private_dir.c_str(), 0755);
    }
    const std::string got = private_socket_path(
        "ai.zanvo.desktop", value.empty() ? nullptr : value.c_str(), private_dir);
    const std::string expected = std::string(c.expected) == "runtime"   ? value + "/" + name
                                 : std::string(c.expected) == "private" ? private_dir + "/" + name
                                                                        : std::string();
    EXPECT_EQ(got, expected) << c.name;
    if (std::string(c.expected) == "private") {
      struct stat info {};
      ASSERT_EQ(::lstat(private_dir.c_str(), &info), 0) << c.name;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name << ": the folder is created private";
    }
  }
}

TEST(SingleInstancePrivatePath, AnotherUsersRuntimeFolderIsNotTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir dir;
  const std::string runtime = dir.file("runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
  const std::string private_dir = dir.file("private");
  EXPECT_EQ(private_socket_path("a.b", runtime.c_str(), private_dir), private_dir + "/a_b_si.sock");
}

// Runs `child` in a forked process under the user "nobody"; returns its pid.
template <typename F>
pid_t fork_as_nobody(F child);

// A listening socket of the user "nobody" at `path`, until the returned process is killed.
pid_t foreign_listener(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = fork_as_nobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = unix_address(path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    if (::listen(fd, 4) != 0) return 1;
    ::chmod(path.c_str(), 0777);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  });
  char byte = 0;
  const bool up = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  return up ? pid : -1;
}

struct HeldPathCase {
  const char* kind;
  // Puts something at the stated path; returns a process to end afterwards, or 0.
  std::function<pid_t(const std::string& stated)> hold;
  bool falls_back;  // false: this user can remove it, and the stated path is taken over
};

TEST(SingleInstanceClaim, AStatedPathHeldByAnotherUserFallsBackToThePrivateOne) {
  const bool root = ::geteuid() == 0;
  std::vector<HeldPathCase> cases = {
      {"a folder",
       [](const std::string& p) {
         fs::create_directories(p + "/inside");
         return pid_t{0};
       },
       true},
      {"a link to nowhere (removable)",
       [](const std::string& p) {
         (void)::symlink("/nonexistent/target", p.c_str());
         return pid_t{0};
       },
       false},
      {"a plain file (removable)",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "w");
         if (f != nullptr) std::fclose(f);
         return pid_t{0};
       },
       false},
  };
  if (root) {
    cases.push_back({"another user's listening socket", foreign_listener, true});
  }
  for (const auto& c : cases) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string stated = dir.file("stated.sock");
    const std::string fallback = dir.file("private.sock");
    const pid_t holder = c.hold(stated);
    ASSERT_GE(holder, 0) << c.kind;
    const std::vector<std::string> paths{stated, fallback};

    Claim first = claim(paths, "/w", {"/bin/Z"});
    ASSERT_EQ(first.role, Role::kListening) << c.kind;
    EXPECT_EQ(first.listener->path(), c.falls_back ? fallback : stated) << c.kind;
    Served served(std::move(first.listener));
    // A later launch tries the paths in the same order and finds the running copy.
    EXPECT_EQ(claim(paths, "/second", {"/bin/Z", "zanvoai://open?url=x"}).role, Role::kHandedOver)
        << c.kind;
    const auto received = served.wait_for(1);
    ASSERT_EQ(received.size(), 1u) << c.kind;
    EXPECT_EQ(received[0].args, (Args{"/bin/Z", "zanvoai://open?url=x"})) << c.kind;
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
  }
}

TEST(SingleInstanceClaim, ACopyOnThePrivatePathIsFoundAfterTheStatedPathIsFreed) {
  TempDir dir;
  const std::string stated = dir.file("stated.sock");
  const std::string fallback = dir.file("private.sock");
  fs::create_directories(stated + "/inside");  // held: a folder that cannot be unlinked
  const std::vector<std::string> paths{stated, fallback};
  Claim first = claim(paths, "/w", {"/bin/Z"});
  ASSERT_EQ(first.role, Role::kListening);
  ASSERT_EQ(first.listener->path(), fallback);
  Served served(std::move(first.listener));
  fs::remove_all(stated);  // the stated path is free again
  EXPECT_EQ(claim(paths, "/later", {"/bin/Z"}).role, Role::kHandedOver);
  ASSERT_EQ(served.wait_for(1).size(), 1u);
  EXPECT_FALSE(fs::exists(stated)) << "the later launch must not have started a second listener";
}

TEST(SingleInstanceClaim, AListenerThatTakesNoConnectionIsPassedOverInBoundedTime) {
  TempDir dir;
  const std::string stated = dir.file("stuck.sock");
  const std::string fallback = dir.file("private.sock");
  // A listener whose backlog is full and who never accepts: connect() would wait for good.
  const int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = unix_address(stated);
  ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(stuck, 0), 0);
  std::vector<int> fillers;
  for (;;) {
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      ::close(filler);
      break;
    }
    fillers.push_back(filler);
    ASSERT_LT(fillers.size(), 64u);
  }

  const auto limit = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  Claim claimed = claim(std::vector<std::string>{stated, fallback}, "/w", {"/bin/Z"}, limit);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(claimed.role, Role::kListening);
  EXPECT_EQ(claimed.listener->path(), fallback);
  EXPECT_TRUE(fs::exists(stated)) << "the stuck listener's socket is not ours to replace";
  EXPECT_GE(took, limit);
  EXPECT_LT(took, kConnectLimit) << "the given limit, not the default one, applies";
  EXPECT_LE(kConnectLimit, std::chrono::seconds(3));
  // A later launch passes over the stuck path the same way and reaches the running copy.
  Served served(std::move(claimed.listener));
  EXPECT_EQ(claim(std::vector<std::string>{stated, fallback}, "/later", {"/bin/Z"}, limit).role,
            Role::kHandedOver);
  EXPECT_EQ(served.wait_for(1).size(), 1u);
  for (const int filler : fillers) ::close(filler);
  ::close(stuck);
}

TEST(SingleInstanceClaim, EveryPathHeldMeansRunningAlone) {
  TempDir dir;
  const std::string stated = dir.file("stated.sock");
  const std::string fallback = dir.file("private.sock");
  fs::create_directories(stated + "/inside");
  fs::create_directories(fallback + "/inside");
  const Claim claimed = claim(std::vector<std::string>{stated, fallback}, "/w", {"/bin/Z"});
  EXPECT_EQ(claimed.role, Role::kAlone);
  EXPECT_FALSE(claimed.listener);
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
    sockaddr_un address = unix_address(path);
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
    sockaddr_un address = unix_address(path);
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
  ASSERT_EQ(first.executor->tasks.size(), 1u) << "one listening task";
  auto task = std::move(first.executor->tasks.front());
  first.executor->tasks.clear();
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
