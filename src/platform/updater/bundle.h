// The mark that makes a folder a bundle of this program, and the check for it. The update
// check reads it before offering anything and the installer before replacing anything, so it
// lives apart from the installer's unpacking and swapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/updater.h"

namespace zanvo::platform::updater {

// What makes a folder a bundle of this program: the mark file that scripts/release.sh
// writes, a small JSON object naming the product and its identifier, beside the executable.
// Only such a folder is ever replaced, so a copy run from a build folder or a shared folder
// of programs cannot update (and so cannot move or delete) what lies around it.
inline constexpr const char* kBundleMarkFile = "bundle.json";
inline constexpr std::uint64_t kMaxBundleMarkBytes = 4096;

// Whether `folder` is a bundle of this program; the error says what is missing.
base::Result<void> check_bundle(const std::filesystem::path& folder,
                                const BundleIdentity& identity);

}  // namespace zanvo::platform::updater
