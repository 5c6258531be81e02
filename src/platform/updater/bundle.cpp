/*
 * Decides whether a folder is a bundle of this program. The folder must be a real directory, and
 * it must contain a regular mark file within kMaxBundleMarkBytes. The mark's JSON must name the
 * expected product and identifier. An executable regular file with the expected name must also sit
 * beside it. Each step returns the first failing reason as the error.
 */
#include "platform/updater/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.h"
#include "base/unique_fd.h"
#include "platform/updater/texts.h"

namespace zanvo::platform::updater {
namespace fs = std::filesystem;

base::Result<void> check_bundle(const fs::path& folder, const BundleIdentity& identity) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a directory is rejected as the folder, and
  // the mark below is rejected the same way.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return base::error("no bundle folder");
  const fs::path mark = folder / kBundleMarkFile;
  if (lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return base::error(std::string("no bundle mark (") + kBundleMarkFile + ")");
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBundleMarkBytes) {
    return base::error("the bundle mark is larger than " + describe_bytes(kMaxBundleMarkBytes));
  }
  // The buffer is sized from the lstat result, and the mark must still be exactly that long when
  // it is read.
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  // O_NOFOLLOW makes the open fail if the mark has been replaced by a symbolic link since the
  // lstat.
  const base::UniqueFd fd(open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return base::error("the bundle mark cannot be read");
  // A single read must return every byte: a short read, or a file that shrank after the lstat,
  // counts as unreadable.
  const ssize_t got = read(fd.get(), text.data(), text.size());
  if (got != static_cast<ssize_t>(text.size()))
    return base::error("the bundle mark cannot be read");
  const base::Json json = base::read_json(text);
  // A missing key, a non-string value or a mark that is not an object all read as the empty
  // string.
  const auto field = [&json](const char* key) {
    auto it = json.is_object() ? json.find(key) : json.end();
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (field("product") != identity.product || field("identifier") != identity.identifier) {
    return base::error("the bundle mark does not name " + identity.product + " (" +
                       identity.identifier + ")");
  }
  const fs::path executable = folder / identity.executable;
  // The empty-name test comes first because folder / "" would name the folder itself. The
  // executable passes when any of the owner, group or other execute bits is set.
  if (identity.executable.empty() || lstat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & 0111) == 0) {
    return base::error("no executable " + identity.executable + " in the bundle");
  }
  return {};
}

}  // namespace zanvo::platform::updater
