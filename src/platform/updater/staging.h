// The installer's staging folders, made in the temporary folder or beside the bundle: their
// names, and the lock an installation holds on each while it runs. An installation that was
// cut short (a crash, a power cut) leaves them behind, often with a whole bundle inside; a
// later start removes them, but never one that a running installation still holds.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/updater.h"

namespace zanvo::platform::updater {

// Each is followed by the six letters or digits that mkdtemp chose. The installer holds an
// exclusive flock on each folder it made until it has removed it (or kept it).
inline constexpr std::string_view kNewBundlePrefix = "zanvo-update-new-";
inline constexpr std::string_view kOldBundlePrefix = "zanvo-update-old-";

// Removes the staging folders that no installation holds from `temp` and from the folder
// holding `bundle`: only real folders of the installer's own naming, and nothing past a link.
// Does nothing unless `bundle` is a bundle of `identity`: a staging folder may then hold the
// only copy of the installed program. Failures are skipped; the next start tries again.
void remove_leftover_staging(const std::filesystem::path& bundle, const BundleIdentity& identity,
                             const std::filesystem::path& temp);

}  // namespace zanvo::platform::updater
