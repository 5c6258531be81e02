#include "platform/core/process_info.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace zanvo::platform {
namespace {

std::string read_executable_link() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// Read while the process starts, before any code of the program runs, so no update can have
// replaced the bundle yet.
[[maybe_unused]] const std::string& g_read_at_start = process_executable();

}  // namespace

const std::string& process_executable() {
  static const std::string path = read_executable_link();
  return path;
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return {};
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    // Every argument, the last included, ends with a zero byte.
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

std::string current_directory() {
  std::string buffer(256, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zanvo::platform
