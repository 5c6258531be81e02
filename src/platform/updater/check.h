// The updater's insides that tests drive directly: settings read from JSON, and the check and
// the installation with the HTTP client and the paths passed in.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"
#include "platform/http.h"
#include "platform/updater.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"

namespace zanvo::platform::updater {

inline constexpr const char* kFacilityName = "updater";
// The updater's own user agent: its name and version.
inline constexpr const char* kUserAgent = "zanvo-updater/0.1.0";

struct Updater::Settings {
  std::vector<std::string> endpoints;  // with placeholders still in them
  std::string pubkey;
  http::Headers headers;
  bool insecure_transport = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  base::Version current_version;
  TargetWords target;
  std::filesystem::path bundle_path;
  BundleIdentity bundle;
  Limits limits;
};

// Reads the "updater" settings object (errors: the updater's build texts).
base::Result<Updater> build_updater_from(const base::Json& settings,
                                         const base::Version& current_version,
                                         const TargetWords& target,
                                         const std::filesystem::path& bundle_path,
                                         const BundleIdentity& bundle = {},
                                         const Limits& limits = {});

// The running executable.
base::Result<std::filesystem::path> running_executable();

using Send = std::function<http::Outcome(const http::Request&)>;

// The check's errors when a limit ended the manifest's transfer.
std::string check_limit_error(http::Limit limit, const Limits& limits);
// The installation's errors when a limit ended the download.
std::string download_limit_error(http::Limit limit, const Limits& limits);

// The check and the installation with the HTTP client passed in.
base::Result<std::optional<Update>> check_with(const Updater::Settings& settings, const Send& send);
base::Result<void> download_and_install_with(const Update& update, const Send& send,
                                             const InstallPaths& paths, const InstallSystem& system,
                                             const ChunkCallback& on_chunk,
                                             const FinishCallback& on_finish);

}  // namespace zanvo::platform::updater
