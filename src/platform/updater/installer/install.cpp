// Unpacking and installing an update archive; the system calls the installer makes through
// InstallSystem are in system.cpp.
#include "platform/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "base/json.h"
#include "platform/updater/installer/io_error.h"
#include "platform/updater/staging.h"
#include "platform/updater/texts.h"

namespace zanvo::platform::updater {
namespace fs = std::filesystem;
using installer::io_error;

const char* const kElevatedReplaceScript =
    "bundle=\"$1\"; new=\"$2\"; keep=\"$3\"\n"
    "chown -R --reference=\"$bundle\" -- \"$new\" || exit 3\n"
    "mv -T -- \"$bundle\" \"$keep/current_app\" || exit 3\n"
    "if ! mv -T -- \"$new\" \"$bundle\"; then\n"
    "  mv -T -- \"$keep/current_app\" \"$bundle\" && exit 1\n"
    "  exit 2\n"
    "fi\n"
    "touch -c -- \"$bundle\"\n"
    "rm -rf -- \"$keep/current_app\"\n"
    "exit 0\n";

namespace {

constexpr int kMaxLinkExpansions = 40;
// pkexec's statuses for a refused or dismissed authentication.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecCannotAuthorize = 127;

base::Error refused(std::string_view path, std::string_view why) {
  return io_error("unsafe entry in the update archive: " + std::string(path) + " (" +
                  std::string(why) + ")");
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

constexpr const char* kNotOneFolder =
    "the update archive does not hold exactly one top-level folder";

// The entry's path inside the new bundle: its first component dropped. Nothing for the
// top-level folder itself.
base::Result<std::optional<std::string>> bundle_relative(std::string_view entry_path) {
  if (!entry_path.empty() && entry_path.front() == '/') {
    return refused(entry_path, "absolute path");
  }
  std::vector<std::string> parts = split_path(entry_path);
  for (const auto& part : parts) {
    if (part == "..") return refused(entry_path, "parent folder component");
  }
  if (parts.size() <= 1) return std::optional<std::string>();
  parts.erase(parts.begin());
  return std::optional<std::string>(join(parts, parts.size()));
}

// Whether a link at `link` (relative to root) resolves inside root, following the links
// already in the tree. Missing components count as plain folders, so a target that would
// escape once they exist is refused too.
bool link_stays_inside(const fs::path& root, const std::string& link, std::string_view target) {
  if (!target.empty() && target.front() == '/') return false;
  std::vector<std::string> current = split_path(link);
  current.pop_back();  // the folder holding the link
  std::deque<std::string> pending;
  for (auto& part : split_path(target)) pending.push_back(std::move(part));
  int expansions = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (current.empty()) return false;
      current.pop_back();
      continue;
    }
    fs::path candidate = root / join(current, current.size()) / part;
    struct stat st {};
    if (lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++expansions > kMaxLinkExpansions) return false;
      std::error_code ec;
      fs::path next = fs::read_symlink(candidate, ec);
      if (ec || next.is_absolute()) return false;
      std::vector<std::string> parts = split_path(next.native());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    current.push_back(std::move(part));
  }
  return true;
}

// Checks every link of the finished tree: a link can be made to escape by a later entry
// (a link that it passes through), so each is judged against the whole tree.
base::Result<void> check_links(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::string link = it->path().lexically_relative(root).native();
    fs::path target = fs::read_symlink(it->path(), ec);
    if (ec) break;
    if (!link_stays_inside(root, link, target.native())) {
      return refused(link, "link pointing outside the bundle");
    }
  }
  if (ec) return io_error(ec.message());
  return {};
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

base::Result<void> copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return io_error(archive_error_string(in));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
      return io_error(archive_error_string(out));
    }
  }
}

// The staging folders: each locked while the installation runs, so that the clean-up of a
// start running meanwhile passes it by, and removed when the installation ends unless told to
// keep one.
class TempFolders {
 public:
  ~TempFolders() {
    for (const Folder& folder : folders_) {
      if (!folder.kept) {
        std::error_code ec;
        fs::remove_all(folder.path, ec);
      }
      close(folder.lock);
    }
  }
  base::Result<fs::path> create(const fs::path& base, std::string_view prefix) {
    std::string templ = (base / (std::string(prefix) + "XXXXXX")).native();
    if (mkdtemp(templ.data()) == nullptr) {
      return base::error("failed to create temporary directory");
    }
    const int lock = open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) return base::error("failed to create temporary directory");
    // A clean-up that took the lock first removes the folder: the name is then left alone.
    struct stat held {};
    struct stat named {};
    if (flock(lock, LOCK_EX | LOCK_NB) != 0 || fstat(lock, &held) != 0 ||
        lstat(templ.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      close(lock);
      return base::error("failed to create temporary directory");
    }
    folders_.push_back({templ, lock});
    return folders_.back().path;
  }
  void keep(const fs::path& folder) {
    for (Folder& held : folders_) held.kept = held.kept || held.path == folder;
  }

 private:
  struct Folder {
    fs::path path;
    int lock;
    bool kept = false;
  };
  std::vector<Folder> folders_;
};

base::Result<fs::path> staging_base(const InstallPaths& paths, const InstallSystem& system) {
  auto bundle_dev = system.device_of(paths.bundle);
  if (!bundle_dev) return base::error_of(bundle_dev);
  auto temp_dev = system.device_of(paths.system_temp);
  if (temp_dev && *temp_dev == *bundle_dev) return paths.system_temp;
  fs::path parent = paths.bundle.parent_path();
  auto parent_dev = system.device_of(parent);
  if (parent_dev && *parent_dev == *bundle_dev) return parent;
  return base::error("temp directory is not on the same mount point as the app");
}

// Flushes the whole new tree to disk, so the swap never exposes a half-written bundle.
base::Result<void> sync_tree(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  int status = syncfs(fd);
  int err = errno;
  close(fd);
  if (status != 0) return io_error(err);
  return {};
}

void sync_folder(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

base::Result<void> replace_elevated(const InstallPaths& paths, const fs::path& new_bundle,
                                    const fs::path& keep, const InstallSystem& system,
                                    TempFolders& temp) {
  int status = system.run({"pkexec", "/bin/sh", "-c", kElevatedReplaceScript, "zanvo-update",
                           paths.bundle.native(), new_bundle.native(), keep.native()});
  switch (status) {
    case 0:
      return {};
    case 1:
      return base::error("Failed to move the new app into place");
    case 2:
      temp.keep(keep);
      return base::error(
          "failed to install the update and to restore the previous app, which was left at " +
          (keep / "current_app").native());
    case kPkexecNotAuthorized:
    case kPkexecCannotAuthorize:
      return base::error("Authentication failed or was cancelled");
    case -1:
      return io_error("could not run pkexec to replace the app");
    default:
      return io_error("the elevated replacement failed with status " + std::to_string(status));
  }
}

base::Result<void> replace(const InstallPaths& paths, const fs::path& new_bundle,
                           const fs::path& keep, const InstallSystem& system, TempFolders& temp) {
  if (system.exchange(new_bundle, paths.bundle) == 0) return {};
  // The exchange was refused (an older kernel, a filesystem without it): move one at a time.
  fs::path kept = keep / "current_app";
  if (int err = system.rename(paths.bundle, kept); err != 0) return io_error(err);
  if (system.rename(new_bundle, paths.bundle) == 0) return {};
  if (system.rename(kept, paths.bundle) == 0) {
    return base::error("Failed to move the new app into place");
  }
  temp.keep(keep);  // it holds the only copy of the installed bundle now
  return base::error(
      "failed to install the update and to restore the previous app, which was left at " +
      kept.native());
}

// Why an entry of a scanned archive is refused, or nothing; counts it into `summary`.
base::Result<void> scan_entry(archive_entry* entry, const UnpackLimits& limits,
                              std::optional<std::string>& top, ArchiveSummary& summary) {
  const char* name = archive_entry_pathname(entry);
  const std::string entry_path = name != nullptr ? name : "";
  auto relative = bundle_relative(entry_path);
  if (!relative) return base::error_of(relative);
  const std::vector<std::string> parts = split_path(entry_path);
  if (parts.empty()) return base::error(kNotOneFolder);
  if (!top) top = parts.front();
  // A second top-level name, or a top-level entry that is not a folder, would be merged
  // into the bundle or lost: the archive must be one folder.
  if (parts.front() != *top) return base::error(kNotOneFolder);
  const auto type = archive_entry_filetype(entry);
  if (parts.size() == 1 && type != AE_IFDIR) return base::error(kNotOneFolder);
  if (++summary.entries > limits.max_entries) {
    return base::error("the update archive holds more than " + std::to_string(limits.max_entries) +
                       " entries");
  }
  if (parts.size() - 1 > limits.max_depth) {
    return base::error("the update archive nests deeper than " + std::to_string(limits.max_depth) +
                       " levels");
  }
  if (type == AE_IFREG) {
    const la_int64_t size = archive_entry_size(entry);
    if (size > 0) summary.bytes += static_cast<std::uint64_t>(size);
    if (summary.bytes > limits.max_bytes) {
      return base::error("the update archive unpacks to more than " +
                         describe_bytes(limits.max_bytes));
    }
  }
  return {};
}

std::unique_ptr<archive, ReadDeleter> open_archive(std::string_view bytes) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  if (!in) return in;
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return nullptr;
  }
  return in;
}

}  // namespace

base::Result<ArchiveSummary> scan_bundle_archive(std::string_view archive_bytes,
                                                 const UnpackLimits& limits) {
  auto in = open_archive(archive_bytes);
  if (!in) return io_error("the update archive cannot be read");
  ArchiveSummary summary;
  std::optional<std::string> top;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return io_error(archive_error_string(in.get()));
    if (auto scanned = scan_entry(entry, limits, top, summary); !scanned) {
      return base::error_of(scanned);
    }
    if (archive_read_data_skip(in.get()) < ARCHIVE_WARN) {
      return io_error(archive_error_string(in.get()));
    }
  }
  if (!top) return base::error(kNotOneFolder);
  return summary;
}

base::Result<void> unpack_bundle(std::string_view archive_bytes, const fs::path& root,
                                 const UnpackLimits& limits) {
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);  // no links above the entries' absolute paths
  if (ec) return io_error(ec.message());

  auto in = open_archive(archive_bytes);
  if (!in) return io_error("the update archive cannot be read");
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!out) return io_error(ENOMEM);
  // The entries' paths are made absolute under `base` after our own checks, so the
  // absolute-path refusal of the library would refuse them all; ours runs before.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  std::set<std::string> links;
  std::optional<std::string> top;
  ArchiveSummary summary;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return io_error(archive_error_string(in.get()));
    if (auto scanned = scan_entry(entry, limits, top, summary); !scanned) return scanned;
    const char* name = archive_entry_pathname(entry);
    std::string entry_path = name != nullptr ? name : "";
    auto relative = bundle_relative(entry_path);
    if (!relative) return base::error_of(relative);
    if (!*relative) continue;  // the top-level folder: the new bundle's root is ours
    const std::string& rel = **relative;

    if (archive_entry_hardlink(entry) != nullptr) return refused(entry_path, "hard link");
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || target[0] == '/') {
        return refused(entry_path, "link pointing outside the bundle");
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refused(entry_path, "special file");
    }
    // Nothing may be written at or through a link an earlier entry made.
    std::vector<std::string> parts = split_path(rel);
    for (std::size_t n = 1; n <= parts.size(); ++n) {
      if (links.count(join(parts, n)) != 0) return refused(entry_path, "write through a link");
    }
    if (type == AE_IFLNK) links.insert(rel);

    archive_entry_set_pathname(entry, (base / rel).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return io_error(archive_error_string(out.get()));
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return io_error(archive_error_string(out.get()));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return io_error(archive_error_string(out.get()));
  return check_links(base);
}

base::Result<void> installer::install_bundle(std::string_view archive_bytes,
                                             const InstallPaths& given,
                                             const InstallSystem& system) {
  // "/opt/Zanvo/" names the same folder as "/opt/Zanvo"; the name matters for the staging.
  InstallPaths paths = given;
  paths.bundle = given.bundle.lexically_normal();
  if (!paths.bundle.has_filename()) paths.bundle = paths.bundle.parent_path();
  struct stat bundle_st {};
  if (lstat(paths.bundle.c_str(), &bundle_st) != 0) return io_error(errno);
  if (!S_ISDIR(bundle_st.st_mode)) return io_error(ENOTDIR);
  // Only a bundle is replaced: never a build folder or a folder shared with other programs.
  if (!check_bundle(paths.bundle, paths.identity)) return base::error(kNotABundle);

  // Everything about the archive is known before a byte is written.
  auto summary = scan_bundle_archive(archive_bytes, paths.limits);
  if (!summary) return base::error_of(summary);
  auto base = staging_base(paths, system);
  if (!base) return base::error_of(base);
  TempFolders temp;
  auto staging = temp.create(*base, kNewBundlePrefix);
  if (!staging) return base::error_of(staging);
  auto keep = temp.create(*base, kOldBundlePrefix);
  if (!keep) return base::error_of(keep);
  // Room for the files, a block per entry and a margin for the filesystem's own needs.
  const std::uint64_t needed = summary->bytes + summary->entries * 4096ULL + (16ULL << 20);
  auto free = system.free_space(*staging);
  if (!free) return base::error_of(free);
  if (*free < needed) {
    return base::error("not enough free space to unpack the update: it needs " +
                       std::to_string((needed + (1ULL << 20) - 1) >> 20) + " MiB and " +
                       std::to_string(*free >> 20) + " MiB are free");
  }

  fs::path new_bundle = *staging / paths.bundle.filename();
  if (mkdir(new_bundle.c_str(), 0700) != 0) return io_error(errno);
  if (auto unpacked = unpack_bundle(archive_bytes, new_bundle, paths.limits); !unpacked) {
    return unpacked;
  }
  if (auto complete = check_bundle(new_bundle, paths.identity); !complete) {
    return base::error("the update archive does not hold a bundle of " + paths.identity.product +
                       ": " + complete.error());
  }
  // The new bundle takes the installed one's permissions (its folder is ours, not the
  // archive's).
  if (chmod(new_bundle.c_str(), bundle_st.st_mode & 07777) != 0) return io_error(errno);
  if (auto synced = sync_tree(new_bundle); !synced) return synced;

  fs::path parent = paths.bundle.parent_path();
  bool direct = system.writable(parent) && system.writable(paths.bundle);
  auto replaced = direct ? replace(paths, new_bundle, *keep, system, temp)
                         : replace_elevated(paths, new_bundle, *keep, system, temp);
  if (!replaced) return replaced;
  sync_folder(parent);
  // Tell the system the bundle changed (desktop caches look at its time).
  if (direct) utimensat(AT_FDCWD, paths.bundle.c_str(), nullptr, 0);
  return {};
}

}  // namespace zanvo::platform::updater
