// The mark that makes a folder a bundle of this program, and the check for it. The update
// check reads it before offering anything and the installer before replacing anything, so it
// lives apart from the installer's unpacking and swapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zanvo::platform::updater {

// What makes a folder a bundle of this program: the mark file that scripts/release.sh
// writes, a small JSON object naming the product and its identifier, beside the executable.
// Only such a folder is ever replaced, so a copy run from a build folder or a shared folder
// of programs cannot update (and so cannot move or delete) what lies around it.
inline constexpr const char* kBundleMarkFile = "bundle.json";
inline constexpr std::uint64_t kMaxBundleMarkBytes = 4096;
struct BundleIdentity {
  std::string product;     // "Zanvo"
  std::string identifier;  // "ai.zanvo.desktop"
  std::string executable;  // the executable's file name inside the bundle
};

// Whether `folder` is a bundle of this program; the error says what is missing.
base::Result<void> check_bundle(const std::filesystem::path& folder,
                                const BundleIdentity& identity);

// The check's and the installer's error when the running copy is not in a bundle.
inline constexpr const char* kNotABundle =
    "this copy was not installed from a release bundle, so it cannot update itself";

}  // namespace zanvo::platform::updater
