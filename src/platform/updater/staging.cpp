#include "platform/updater/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/unique_fd.h"
#include "platform/updater/bundle.h"

namespace zanvo::platform::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTemplateLetters = 6;

bool staging_name(std::string_view name) {
  for (std::string_view prefix : {kNewBundlePrefix, kOldBundlePrefix}) {
    if (name.size() == prefix.size() + kTemplateLetters && name.starts_with(prefix)) {
      const std::string_view letters = name.substr(prefix.size());
      return std::all_of(letters.begin(), letters.end(), base::is_ascii_alphanumeric);
    }
  }
  return false;
}

// Removes `folder` when it is a real folder and no installation holds its lock. The lock is
// taken on the folder itself and the name checked to still lead to it, so a folder that an
// installation makes and locks meanwhile is never the one removed.
void remove_if_unheld(const fs::path& folder) {
  base::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return;                              // a link, a file, or not this user's
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // an installation is running
  struct stat held {};
  struct stat named {};
  if (fstat(fd.get(), &held) != 0 || lstat(folder.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino || held.st_uid != geteuid()) {
    return;  // gone or replaced meanwhile, or another user's under this naming
  }
  std::error_code ec;
  fs::remove_all(folder, ec);  // removes links inside, never what they point to
}

void remove_in(const fs::path& parent) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (staging_name(it->path().filename().native())) found.push_back(it->path());
  }
  for (const fs::path& folder : found) remove_if_unheld(folder);
}

}  // namespace

void remove_leftover_staging(const fs::path& bundle, const BundleIdentity& identity,
                             const fs::path& temp) {
  if (!check_bundle(bundle, identity)) return;
  remove_in(temp);
  const fs::path parent = bundle.lexically_normal().parent_path();
  if (parent != temp) remove_in(parent);
}

}  // namespace zanvo::platform::updater
