#include "support/private_tmp.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zanvo::test_support {

bool make_private_tmp(const std::string& keep) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // Held open across the new /tmp, so that the folder can be bound back even if it is hidden.
  // Opened in the new namespace: a bind's source must be one of its mounts.
  int kept = -1;
  if (!keep.empty()) {
    kept = ::open(keep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (kept < 0) return false;
  }
  if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return false;
  if (kept < 0) return true;
  std::error_code error;
  const bool hidden = !std::filesystem::is_directory(keep, error);
  bool bound = true;
  if (hidden) {
    std::filesystem::create_directories(keep, error);
    const std::string source = "/proc/self/fd/" + std::to_string(kept);
    bound =
        !error && ::mount(source.c_str(), keep.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  ::close(kept);
  return bound;
}

}  // namespace zanvo::test_support
