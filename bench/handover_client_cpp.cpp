// The same least second launch as handover_client.c, written as a small C++ program is and
// linked the usual way (`c++ -O2`, the system's shared C++ runtime): the like-for-like anchor
// for the shell's second launch, which also starts a C++ runtime before it can hand over.
//
//   handover_client_cpp <argument>...   writes what `handover_client <argument>...` writes.
// Exit status 0 when the whole message was written, 1 otherwise.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kSocketPath = "/tmp/ai_zanvo_desktop_si.sock";

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  std::string message = std::filesystem::current_path(ec).native();
  message.append(2, '\0');
  for (int i = 1; i < argc; ++i) {
    if (i > 1) message.push_back('\0');
    message += argv[i];
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  kSocketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::cerr << "handover_client_cpp: " << kSocketPath << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  if (!send_all(fd, message)) {
    std::cerr << "handover_client_cpp: send: " << std::strerror(errno) << '\n';
    return 1;
  }
  ::close(fd);
  return 0;
}
