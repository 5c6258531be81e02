// The updater: checks the release manifest, downloads, verifies and installs signed updates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/semver.h"
#include "platform/app.h"
#include "platform/http.h"

namespace zanvo::platform::updater {

// The bounds on what the update server can make the updater wait for or hold.
struct Limits {
  // The whole check, connecting to the last byte of the manifest: a manifest is small.
  std::chrono::milliseconds check_time{30'000};
  std::uint64_t max_manifest_bytes = 1024 * 1024;
  // The download has no total deadline (a large release on a slow line is fine while it
  // moves): connecting is bounded, and so is a pause, as less than `stall_bytes` arriving
  // within `stall_time`.
  std::chrono::milliseconds download_connect_time{30'000};
  std::chrono::milliseconds stall_time{30'000};
  std::uint64_t stall_bytes = 16 * 1024;
  std::uint64_t max_download_bytes = std::uint64_t{1024} * 1024 * 1024;
};

// What makes a folder a bundle of this program (the mark's names and the executable).
struct BundleIdentity {
  std::string product;     // "Zanvo"
  std::string identifier;  // "ai.zanvo.desktop"
  std::string executable;  // the executable's file name inside the bundle
};

// The check's and the installer's error when the running copy is not in a bundle.
inline constexpr const char* kNotABundle =
    "this copy was not installed from a release bundle, so it cannot update itself";

// One update that a check found: everything needed to download, verify and install it.
struct Update {
  base::Version current_version;
  base::Version version;     // the announced version
  std::string version_text;  // as the manifest wrote it
  std::string download_url;
  std::string signature;    // base64 text of the minisign signature file
  std::string target;       // the platform key that supplied url and signature
  http::Headers headers;    // the configured request headers
  std::string pubkey;       // base64 text of the minisign public-key file
  std::string bundle_path;  // the installed bundle folder that the update replaces
  BundleIdentity bundle;    // what the installed and the new bundle must be
  Limits limits;
  bool require_signed_version = false;  // refuse a signature that names no version
};

using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  // Fetches the manifest: an update strictly newer than the running version, or nothing.
  // Threads: any but the main thread in practice: it blocks the caller for the whole check.
  base::Result<std::optional<Update>> check() const;

  struct Settings;
  // Threads: any.
  explicit Updater(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}

 private:
  std::shared_ptr<const Settings> settings_;
};

// Builds an updater from the "updater" settings of AppConfig (errors: the build texts).
// Threads: any.
base::Result<Updater> build_updater(const App& app);

// Downloads the update, verifies its signature with its public key, installs it in place of
// the running bundle. Nothing is unpacked before the signature has been verified.
// Threads: any but the main thread in practice: it blocks the caller for the whole download;
// `on_chunk` and `on_finish` run on the calling thread.
base::Result<void> download_and_install(const App& app, const Update& update,
                                        const ChunkCallback& on_chunk,
                                        const FinishCallback& on_finish);

}  // namespace zanvo::platform::updater
