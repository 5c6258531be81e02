// The system calls the installer makes (InstallSystem::real, through the module's table):
// mount ids, the atomic exchange and renames, write access, running pkexec, free space. Kept
// apart from unpacking and installing, which take them as a value that tests replace.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/updater/install.h"
#include "platform/updater/installer/io_error.h"

extern char** environ;

namespace zanvo::platform::updater {
namespace {

namespace fs = std::filesystem;
using installer::io_error;

int errno_of(int status) { return status == 0 ? 0 : errno; }

}  // namespace

InstallSystem installer::real_system() {
  InstallSystem system;
  system.device_of = [](const fs::path& path) -> base::Result<dev_t> {
    // A rename works only within one mount, and two bind mounts of one filesystem share
    // st_dev; the mount's own id tells them apart where the kernel reports it.
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &stx) != 0) return io_error(errno);
    if ((stx.stx_mask & STATX_MNT_ID) != 0) return static_cast<dev_t>(stx.stx_mnt_id);
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
  };
  system.exchange = [](const fs::path& from, const fs::path& to) {
#if defined(SYS_renameat2)
    constexpr unsigned int kRenameExchange = 1U << 1;  // RENAME_EXCHANGE
    return errno_of(static_cast<int>(
        syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameExchange)));
#else
    (void)from;
    (void)to;
    return ENOSYS;
#endif
  };
  system.rename = [](const fs::path& from, const fs::path& to) {
    return errno_of(::rename(from.c_str(), to.c_str()));
  };
  system.writable = [](const fs::path& path) { return access(path.c_str(), W_OK) == 0; };
  system.run = [](const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  system.free_space = [](const fs::path& path) -> base::Result<std::uint64_t> {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return io_error(errno);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  };
  return system;
}

}  // namespace zanvo::platform::updater
