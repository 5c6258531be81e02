#include "platform/facilities/single_instance/single_instance.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/diag.h"
#include "base/line_limit.h"
#include "base/percent_encoding.h"

namespace zanvo::platform::single_instance {
namespace {

constexpr std::size_t kWriteBuffer = 8192;
// errno-like code of our own for a listener that belongs to another user.
constexpr int kOtherUser = -1;

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid();
}

// Writes through a buffer of kWriteBuffer bytes: each send carries at most one buffer-full.
// MSG_NOSIGNAL: a peer that went away gives EPIPE instead of the broken-pipe signal.
int send_all(int fd, std::string_view message) {
  while (!message.empty()) {
    const std::size_t piece = std::min(message.size(), kWriteBuffer);
    const ssize_t sent = ::send(fd, message.data(), piece, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    message.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

// 0 when the message went to a running copy of this user; otherwise errno or kOtherUser.
bool set_send_timeout(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

int try_handover(const std::string& path, std::string_view cwd,
                 const std::vector<std::string>& args, std::chrono::milliseconds connect_limit) {
  sockaddr_un address;
  if (!fill_address(path, address)) return ENAMETOOLONG;
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno;
  // A listener that never accepts (its backlog full) would hold connect() for good; the send
  // timeout bounds that wait (EAGAIN). It is lifted again for the hand-over itself, which a
  // running copy of this user reads whole.
  if (!set_send_timeout(fd.get(), connect_limit)) return errno;
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  if (!set_send_timeout(fd.get(), std::chrono::milliseconds(0))) return errno;
  if (!peer_is_same_user(fd.get())) return kOtherUser;
  return send_all(fd.get(), encode(cwd, args));
}

std::string error_text(int code) {
  if (code == kOtherUser) return "the socket's listener runs under another user";
  return std::strerror(code);
}

}  // namespace

std::string socket_path(std::string_view identifier) {
  std::string name(identifier);
  std::replace(name.begin(), name.end(), '.', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return "/tmp/" + name + "_si.sock";
}

namespace {

// A folder only this user may enter: a real folder (not a link), owned by this user, with no
// rights for the group or others.
bool private_folder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string socket_name(std::string_view identifier) {
  std::string name(identifier);
  std::replace(name.begin(), name.end(), '.', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return name + "_si.sock";
}

std::string fitting(std::string path) {
  return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

}  // namespace

std::string private_socket_path(std::string_view identifier, const char* runtime_dir,
                                const std::string& private_dir) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && private_folder(runtime_dir)) {
    if (std::string path = fitting(std::string(runtime_dir) + "/" + socket_name(identifier));
        !path.empty()) {
      return path;
    }
  }
  if (private_dir.empty() || private_dir[0] != '/') return {};
  // The parents are the user's own folders; only the last one must be private.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(private_dir).parent_path(), ignored);
  ::mkdir(private_dir.c_str(), 0700);
  if (!private_folder(private_dir)) return {};
  return fitting(private_dir + "/" + socket_name(identifier));
}

std::vector<std::string> socket_paths(std::string_view identifier) {
  std::vector<std::string> paths{socket_path(identifier)};
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  }
  const std::string private_dir =
      cache.empty() ? std::string() : cache + "/" + std::string(identifier) + "/single-instance";
  if (std::string fallback =
          private_socket_path(identifier, std::getenv("XDG_RUNTIME_DIR"), private_dir);
      !fallback.empty()) {
    paths.push_back(std::move(fallback));
  }
  return paths;
}

std::string encode(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message = base::percent::repair_utf8(cwd);
  message.append(2, '\0');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += base::percent::repair_utf8(args[i]);
  }
  return message;
}

Handover decode(std::string_view message) {
  // Split first, then repair each piece: a zero byte is never part of an ill-formed sequence
  // and repairing never makes one, so this equals splitting the repaired text, without a
  // copy of the whole message.
  Handover handover;
  const auto separator = message.find(std::string_view("\0\0", 2));
  std::string_view arg_text;
  if (separator != std::string_view::npos) {
    handover.cwd = base::percent::repair_utf8(message.substr(0, separator));
    arg_text = message.substr(separator + 2);
  }
  while (true) {
    const auto zero = arg_text.find('\0');
    handover.args.push_back(base::percent::repair_utf8(arg_text.substr(0, zero)));
    if (zero == std::string_view::npos) break;
    arg_text.remove_prefix(zero + 1);
  }
  return handover;
}

base::Result<void> send_handover(const std::string& path, std::string_view cwd,
                                 const std::vector<std::string>& args) {
  const int code = try_handover(path, cwd, args, kConnectLimit);
  if (code != 0) return base::error("hand-over to " + path + " failed: " + error_text(code));
  return {};
}

// --- Reading one connection ---

namespace {

constexpr std::size_t kFirstMapping = std::size_t{64} << 10;
// After a message larger than this, the allocator is asked to give back what it holds free.
constexpr std::size_t kSmallMessage = std::size_t{1} << 20;

std::size_t page_rounded(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

MessageBuffer::~MessageBuffer() { clear(); }

void MessageBuffer::clear() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool MessageBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  const std::size_t mapped = page_rounded(capacity);
  void* memory = data_ == nullptr ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, capacity_, mapped, MREMAP_MAYMOVE);
  if (memory == MAP_FAILED) return false;
  data_ = static_cast<char*>(memory);
  capacity_ = mapped;
  return true;
}

MessageBuffer::Step MessageBuffer::receive(int fd, std::size_t max_message) {
  // One byte more than the bound is read, so a message that goes past it is seen.
  const std::size_t limit = max_message + 1;
  while (true) {
    // The mapping grows by doubling, never much past the bound.
    if (size_ == capacity_ && !reserve(std::min(limit, std::max(capacity_ * 2, kFirstMapping)))) {
      return Step::kNoMemory;
    }
    const std::size_t room = std::min(capacity_, limit) - size_;
    const ssize_t got = ::recv(fd, data_ + size_, room, MSG_DONTWAIT);
    if (got == 0) return Step::kEnded;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::kMore;
      return Step::kEnded;  // a reset connection ends the message where it broke off
    }
    size_ += static_cast<std::size_t>(got);
    if (size_ > max_message) return Step::kTooLarge;
  }
}

ReadOutcome read_message(int fd, int stop_fd, const Bounds& bounds, MessageBuffer& out) {
  out.clear();
  const auto deadline = std::chrono::steady_clock::now() + bounds.time_limit;
  const auto fail = [&](ReadOutcome outcome) {
    out.clear();
    return outcome;
  };
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(ReadOutcome::kTimedOut);
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(ReadOutcome::kStopped);
    }
    if (fds[1].revents != 0) return fail(ReadOutcome::kStopped);
    if (ready == 0) continue;  // the deadline is checked at the top
    switch (out.receive(fd, bounds.max_message)) {
      case MessageBuffer::Step::kMore:
        continue;
      case MessageBuffer::Step::kEnded:
        return ReadOutcome::kWhole;
      case MessageBuffer::Step::kTooLarge:
        return fail(ReadOutcome::kTooLarge);
      case MessageBuffer::Step::kNoMemory:
        return fail(ReadOutcome::kNoMemory);
    }
  }
}

// --- Listener ---

Listener::Listener(std::string path, base::UniqueFd listen_fd, base::UniqueFd wake_fd,
                   unsigned long device, unsigned long inode, Bounds bounds)
    : path_(std::move(path)),
      listen_fd_(std::move(listen_fd)),
      wake_fd_(std::move(wake_fd)),
      device_(device),
      inode_(inode),
      bounds_(bounds) {}

Listener::~Listener() = default;

base::Result<std::unique_ptr<Listener>> Listener::bind(const std::string& path, Bounds bounds) {
  sockaddr_un address;
  if (!fill_address(path, address)) return base::error("socket path too long: " + path);
  ::unlink(path.c_str());  // a stale file of a copy that did not exit normally
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return base::error(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return base::error("bind " + path + ": " + std::strerror(errno));
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    return base::error("listen " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return base::error("stat " + path + ": " + std::strerror(errno));
  }
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return base::error(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<Listener>(
      new Listener(path, std::move(fd), std::move(wake), info.st_dev, info.st_ino, bounds));
}

void Listener::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_.get(), &one, sizeof one);
}

void Listener::remove_socket_file() {
  // Only our own file: a copy that replaced it (after finding it stale) keeps its socket.
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// A connection being read: its own deadline and buffer.
struct Waiting {
  base::UniqueFd fd;
  Clock::time_point deadline;
  std::unique_ptr<MessageBuffer> message = std::make_unique<MessageBuffer>();
};

// The lines about connections closed unserved: a few a minute for each kind.
class ClosedLines {
 public:
  void note(std::string_view kind, const std::string& line) {
    if (auto limited = lines_.line(kind, line, Clock::now())) base::diag(*limited);
  }

 private:
  base::LineLimiter lines_{3, {"closed", "of any kind"}};
};

// Hands a whole message over. The decoded copies of a large message come from the allocator:
// what it can give back is given back after the call.
void hand_over(MessageBuffer& message, const Listener::Callback& callback) {
  const bool large = message.view().size() > kSmallMessage;
  {
    Handover handover = decode(message.view());
    message.clear();
    callback(std::move(handover.args), std::move(handover.cwd));
  }
  if (large) ::malloc_trim(0);
}

}  // namespace

void Listener::serve(const Callback& callback) {
  ClosedLines lines;
  const std::string too_large = "hand-over refused: the message is larger than " +
                                std::to_string(bounds_.max_message) + " bytes";
  const std::string timed_out = "hand-over connection closed: the message did not end within " +
                                duration_text(bounds_.time_limit);
  const std::string pushed_out =
      "hand-over connection closed before its message ended: a newer one came while " +
      std::to_string(bounds_.max_waiting) + " were waiting, and it had waited longest";
  const std::size_t max_waiting = std::max<std::size_t>(bounds_.max_waiting, 1);
  std::vector<Waiting> waiting;  // in the order accepted, so the longest waiting first
  std::vector<pollfd> fds;
  while (true) {
    // Connections past their time are closed first: their deadlines bound the wait below.
    const auto now = Clock::now();
    std::erase_if(waiting, [&](const Waiting& w) {
      if (w.deadline > now) return false;
      lines.note("that did not end in time", timed_out);
      return true;
    });
    int timeout = -1;
    for (const Waiting& w : waiting) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    fds.assign({{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}});
    for (const Waiting& w : waiting) fds.push_back({w.fd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;

    // The waiting connections are read before a new one is taken, each as far as it has sent,
    // so that one accepted is read before newer ones can push it out.
    std::vector<bool> done(waiting.size(), false);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (fds[i + 2].revents == 0) continue;
      Waiting& w = waiting[i];
      const MessageBuffer::Step step = w.message->receive(w.fd.get(), bounds_.max_message);
      if (step == MessageBuffer::Step::kMore) continue;
      done[i] = true;
      w.fd.reset();  // closed before anything else: the peer waits for nothing more
      switch (step) {
        case MessageBuffer::Step::kTooLarge:
          lines.note("too large", too_large);
          break;
        case MessageBuffer::Step::kNoMemory:
          lines.note("without memory", "hand-over refused: no memory for the message");
          break;
        case MessageBuffer::Step::kEnded:
          hand_over(*w.message, callback);
          break;
        case MessageBuffer::Step::kMore:
          break;
      }
      w.message->clear();
    }
    for (std::size_t i = waiting.size(); i-- > 0;) {
      if (done[i]) waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if ((fds[0].revents & POLLIN) == 0) continue;
    base::UniqueFd connection(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      // Out of descriptors or memory: wait a little rather than spin, then go on serving.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!peer_is_same_user(connection.get())) continue;  // closed unread
    if (waiting.size() >= max_waiting) {
      waiting.erase(waiting.begin());
      lines.note("pushed out by newer ones", pushed_out);
    }
    waiting.push_back({std::move(connection), Clock::now() + bounds_.time_limit});
  }
}

// --- Launch decision ---

Claim claim(const std::string& path, std::string_view cwd, const std::vector<std::string>& args) {
  return claim(std::vector<std::string>{path}, cwd, args);
}

Claim claim(const std::vector<std::string>& paths, std::string_view cwd,
            const std::vector<std::string>& args, std::chrono::milliseconds connect_limit) {
  Claim result;
  // Every path is tried for a running copy before any is taken over: a copy that had to fall
  // back must still be found after the stated path has become free again.
  std::vector<int> codes;
  for (const std::string& path : paths) {
    const int code = try_handover(path, cwd, args, connect_limit);
    if (code == 0) {
      result.role = Claim::Role::kHandedOver;
      return result;
    }
    codes.push_back(code);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (codes[i] != ENOENT && codes[i] != ECONNREFUSED) continue;  // not ours to take
    auto listener = Listener::bind(paths[i]);
    if (!listener) continue;  // e.g. another user's file or a folder that cannot be removed
    result.role = Claim::Role::kListening;
    result.listener = std::move(listener).value();
    return result;
  }
  return result;  // alone, silently
}

}  // namespace zanvo::platform::single_instance
