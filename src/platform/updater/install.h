// Installs a verified update archive in place of the installed bundle folder: unpacks it next
// to the bundle, refusing any entry that could write or point outside the new bundle, then
// swaps the two folders in one atomic rename (or moves them one by one when the system
// refuses the exchange, putting the old bundle back when the new one cannot be moved in).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/updater/bundle.h"

namespace zanvo::platform::updater {

// The system calls the installer makes that tests need to steer. `real()` gives the
// system's own; a test replaces single members.
struct InstallSystem {
  // The mount a path lies on (its mount id, else its device), to keep the staging folder
  // where a rename can reach the bundle.
  std::function<base::Result<dev_t>(const std::filesystem::path&)> device_of;
  // Swaps two paths atomically. Returns 0 or the errno value.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  // Renames a path. Returns 0 or the errno value.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Whether this user may change the folder (rename entries in it).
  std::function<bool(const std::filesystem::path&)> writable;
  // Runs a program (argv[0] searched in PATH) and returns its exit status, or -1 when it
  // could not be started or did not exit normally.
  std::function<int(const std::vector<std::string>&)> run;
  // The bytes this user may still write on the filesystem of a path.
  std::function<base::Result<std::uint64_t>(const std::filesystem::path&)> free_space;

  static InstallSystem real();
};

// Bounds on what an archive may unpack to: a few megabytes of archive can otherwise fill
// the disk or take minutes. Far above any real bundle.
struct UnpackLimits {
  std::uint64_t max_bytes = std::uint64_t{2} * 1024 * 1024 * 1024;  // file contents
  std::size_t max_entries = 10000;
  std::size_t max_depth = 32;  // path components inside the bundle folder
};

struct InstallPaths {
  std::filesystem::path bundle;       // the installed bundle folder to replace
  std::filesystem::path system_temp;  // the system's temporary folder
  BundleIdentity identity;            // what both bundles must be
  UnpackLimits limits;
};

// What an archive holds, read before anything is written: the size of its files and its
// number of entries.
struct ArchiveSummary {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

// Reads the whole archive without writing: refuses what unpack_bundle refuses by entry, an
// archive that is not exactly one top-level folder, and one past the limits.
base::Result<ArchiveSummary> scan_bundle_archive(std::string_view archive,
                                                 const UnpackLimits& limits);

// Unpacks a gzip tar archive into `root` (an existing, empty folder), dropping the first
// component of every entry's path and creating missing parents. Refuses, with an error and
// before returning: absolute paths, ".." components, hard links, devices, fifos and sockets,
// entries written at or through an earlier link, and links whose target is absolute or
// resolves outside `root`. On error `root` may hold a partial tree; the caller removes it.
base::Result<void> unpack_bundle(std::string_view archive, const std::filesystem::path& root,
                                 const UnpackLimits& limits = {});

// The shell script run (elevated) when this user may not replace the bundle: it receives the
// bundle, the new bundle and the keep folder as arguments $1 $2 $3, never inside its text.
// Exit status: 0 installed, 1 the new bundle could not be moved in and the old one is back,
// 2 the old one could not be put back either (it is in "$3/current_app"), 3 nothing changed.
extern const char* const kElevatedReplaceScript;

// Installs the archive (already verified) in place of `paths.bundle`, which must be a bundle
// (kNotABundle otherwise); the archive is scanned first, the free space checked, and the
// unpacked folder must be a bundle too before it is swapped in. Errors: the
// installer's texts ("temp directory is not on the same mount point as the app", "failed to
// create temporary directory", "Failed to move the new app into place", "failed to install
// the update and to restore the previous app, which was left at {}", "Authentication failed
// or was cancelled", "I/O error: {}"). Whatever happens, the bundle path holds either the old
// bundle or the new, complete one; the temporary folders are removed unless they hold the
// only copy of the old bundle.
base::Result<void> install_bundle(std::string_view archive, const InstallPaths& paths,
                                  const InstallSystem& system = InstallSystem::real());

// The installer itself, in the desktop module under names of its own (with libarchive): the
// executable's install_bundle and InstallSystem::real reach it through the module's table
// (module/desktop_module.h), so that no name is defined on both sides.
namespace installer {
base::Result<void> install_bundle(std::string_view archive, const InstallPaths& paths,
                                  const InstallSystem& system);
InstallSystem real_system();
}  // namespace installer

}  // namespace zanvo::platform::updater
