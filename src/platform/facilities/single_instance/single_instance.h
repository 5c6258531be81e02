// One running copy per user: a later launch hands its working directory and arguments over a
// Unix-domain socket to the running copy and ends. The pieces are exposed for the tests; the
// program uses single_instance_facility() from facilities.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/facilities.h"

namespace zanvo::platform::single_instance {

// "/tmp/{}_si.sock" with every "." and "-" of the identifier replaced by "_".
std::string socket_path(std::string_view identifier);

// The place to fall back on when another local user holds the stated path (a file, a folder,
// a link or a listener of their own there): "{}_si.sock" in `runtime_dir` when that is a
// folder of this user's that nobody else may enter; else in the folder `private_dir`, which
// is created (mode 0700) when missing and used only when it passes the same check. Empty
// when neither serves or the path does not fit a socket address.
std::string private_socket_path(std::string_view identifier, const char* runtime_dir,
                                const std::string& private_dir);

// Where this user's copies meet, in the order both ends try them: the stated path, then the
// private one ($XDG_RUNTIME_DIR, else a private folder under the user's cache folder).
std::vector<std::string> socket_paths(std::string_view identifier);

struct Handover {
  std::string cwd;
  std::vector<std::string> args;
};

// The message: cwd, two zero bytes, the arguments joined by single zero bytes; every text
// with ill-formed UTF-8 replaced by U+FFFD.
std::string encode(std::string_view cwd, const std::vector<std::string>& args);
// Splits at the first two zero bytes (none: empty cwd and empty argument text), then the
// argument text at every zero byte, keeping empty pieces.
Handover decode(std::string_view message);

// The largest message the running copy reads: more than any launch can send. The kernel
// takes at most 6 MiB of argument and environment strings together (a quarter of the stack
// limit, never more than three quarters of 8 MiB), and a working directory has at most
// PATH_MAX (4096) bytes; repairing ill-formed UTF-8 turns a byte into at most the three bytes
// of U+FFFD. 3 * (6 MiB + 4096) + 2 = 18,886,658 bytes.
inline constexpr std::size_t kMaxMessage = 3 * ((std::size_t{6} << 20) + 4096) + 2;
// How long one connection may take to deliver its whole message. A launch writes its message
// at once; a peer that keeps its connection open without ending the message holds up every
// later launch, so it is cut off after this.
inline constexpr std::chrono::milliseconds kMessageLimit{5000};

// How many connections are read at once. Each is read side by side with the others, under
// its own time limit, so a launch's message is taken within kMessageLimit of its connect
// whatever else is connected. A connection that comes while this many wait pushes the one
// that has waited longest out (a launch writes its message at once; one that has waited is a
// peer that holds its connection open). Buffers grow only as bytes arrive, so the memory
// held is at most this many times kMaxMessage, about 151 MB, and only while peers send that
// much.
inline constexpr std::size_t kMaxWaiting = 8;

// The bounds of each connection, and how many are read at once.
struct Bounds {
  std::size_t max_message = kMaxMessage;
  std::chrono::milliseconds time_limit = kMessageLimit;
  std::size_t max_waiting = kMaxWaiting;
};

enum class ReadOutcome {
  kWhole,     // the peer ended the message within the bounds
  kTooLarge,  // it sent more than max_message bytes
  kTimedOut,  // it had not ended the message when the time limit passed
  kNoMemory,  // no memory could be had for the message
  kStopped,   // `stop_fd` became readable first
};

// The bytes of one message, in memory mapped for it alone and unmapped whole when it is
// dropped. Kept off the allocator on purpose: freed, a block of several MiB would stay
// resident in this thread's arena for the rest of the run.
class MessageBuffer {
 public:
  MessageBuffer() = default;
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  std::string_view view() const { return {data_, size_}; }
  // Gives the memory back; the buffer is empty again.
  void clear();

 private:
  friend ReadOutcome read_message(int fd, int stop_fd, const Bounds& bounds, MessageBuffer& out);
  friend class Listener;
  enum class Step { kMore, kEnded, kTooLarge, kNoMemory };
  // Takes what `fd` holds now, without waiting: kMore when the message goes on.
  Step receive(int fd, std::size_t max_message);
  // Room for at least `capacity` bytes, keeping the content; false when no memory is left.
  bool reserve(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads one message from the connection `fd` into `out` (emptied first), within `bounds`,
// counting the time from the call. `out` holds the message only for kWhole; otherwise it is
// empty and its memory given back. `stop_fd` (ignored when negative) ends the read when it
// becomes readable. A reset connection ends the message where it broke off.
ReadOutcome read_message(int fd, int stop_fd, const Bounds& bounds, MessageBuffer& out);

// Serves the listening socket of the running copy, reading up to Bounds::max_waiting
// connections side by side.
class Listener {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Deletes whatever is at `path` (ignoring failure), binds and listens there.
  static base::Result<std::unique_ptr<Listener>> bind(const std::string& path, Bounds bounds = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Accepts and hands over connections until stop(); only peers of this process's user are
  // read, the others are closed unread. A connection whose message breaks the bounds, or
  // that is pushed out by a newer one, is closed and handed nothing; the lines that say so
  // are limited to a few a minute, since a local peer can make any number of them.
  void serve(const Callback& callback);
  // Makes serve() return soon, from any thread. Safe to call more than once.
  void stop();
  // Deletes the socket file when it is still the one this listener bound.
  void remove_socket_file();

  const std::string& path() const { return path_; }

 private:
  Listener(std::string path, base::UniqueFd listen_fd, base::UniqueFd wake_fd, unsigned long device,
           unsigned long inode, Bounds bounds);

  std::string path_;
  base::UniqueFd listen_fd_;
  base::UniqueFd wake_fd_;  // an eventfd that stop() signals
  unsigned long device_;
  unsigned long inode_;
  Bounds bounds_;
};

// The outcome of trying to reach a running copy at `path`.
struct Claim {
  enum class Role { kHandedOver, kListening, kAlone };
  Role role = Role::kAlone;
  std::unique_ptr<Listener> listener;  // for kListening
};

// Connects to `path`; when a copy of this user listens there, sends it the message. When no
// socket file exists or nobody accepts on it, becomes the listener. Any other failure, or a
// listener of another user: alone.
Claim claim(const std::string& path, std::string_view cwd, const std::vector<std::string>& args);

// How long a connection may wait for a listener that does not take it (its backlog full).
inline constexpr std::chrono::milliseconds kConnectLimit{3000};

// The same over several paths in order: first hands over to a copy of this user at any of
// them; else listens at the first path that is free or stale and can be bound. A path held by
// something this user cannot use or remove (another user's listener or file, a folder, a
// listener that takes no connection within `connect_limit`) is passed over; when every path
// fails that way or otherwise: alone.
Claim claim(const std::vector<std::string>& paths, std::string_view cwd,
            const std::vector<std::string>& args,
            std::chrono::milliseconds connect_limit = kConnectLimit);

// Sends the hand-over message to the copy listening at `path` (same user only).
base::Result<void> send_handover(const std::string& path, std::string_view cwd,
                                 const std::vector<std::string>& args);

// The facility with an explicit socket path (the tests' own, so they never meet a real copy).
std::unique_ptr<Facility> facility_at(std::string path, SecondInstanceCallback on_second_instance);

}  // namespace zanvo::platform::single_instance
