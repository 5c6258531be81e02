// The updater: checks the release manifest, downloads, verifies and installs signed updates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"
#include "platform/app.h"
#include "platform/http.h"

namespace zanvo::platform::updater {

// One update that a check found: everything needed to download, verify and install it.
struct Update {
  base::Version current_version;
  base::Version version;     // the announced version
  std::string version_text;  // as the manifest wrote it
  std::string download_url;
  std::string signature;                // base64 text of the minisign signature file
  std::string target;                   // the platform key that supplied url and signature
  http::Headers headers;                // the configured request headers
  std::string pubkey;                   // base64 text of the minisign public-key file
  base::Json raw;                       // the manifest
  std::string bundle_path;              // the installed bundle folder that the update replaces
  bool require_signed_version = false;  // refuse a signature that names no version
};

using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  // Fetches the manifest: an update strictly newer than the running version, or nothing.
  base::Result<std::optional<Update>> check() const;

  struct Settings;
  explicit Updater(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}

 private:
  std::shared_ptr<const Settings> settings_;
};

// Builds an updater from the "updater" settings of AppConfig (errors: the build texts).
base::Result<Updater> build_updater(const App& app);

// Downloads the update, verifies its signature with its public key, installs it in place of
// the running bundle. Nothing is unpacked before the signature has been verified.
base::Result<void> download_and_install(const App& app, const Update& update,
                                        const ChunkCallback& on_chunk,
                                        const FinishCallback& on_finish);

}  // namespace zanvo::platform::updater
