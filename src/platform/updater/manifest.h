// The update manifest and the platform words: pure functions over the server's answer, so
// the check's decisions can be tested without a network.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"

namespace zanvo::platform::updater {

// The words that name this build's platform in endpoints and manifests.
struct TargetWords {
  std::string os;           // "linux", "darwin" or "windows"
  std::string arch;         // "x86_64", "x86", "arm" or "aarch64"
  std::string bundle_type;  // the bundle kind: "app" for a bundle that is one folder
};

// Validate the system and architecture words (errors: the updater's build texts).
base::Result<std::string> os_word(std::string_view os);
base::Result<std::string> arch_word(std::string_view arch);

// The words of the running build. On Linux the bundle is one folder replaced as a whole,
// which is what macOS calls an "app" bundle, so it uses the same kind word.
base::Result<TargetWords> build_target();

// The manifest keys to try, in order: "<os>-<arch>-<bundle>", then "<os>-<arch>".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       std::string_view bundle_type);

// Writes the keys as a bracketed list of quoted names: ["a", "b"].
std::string format_key_list(const std::vector<std::string>& keys);

// Replaces "{{current_version}}", "{{target}}" (the system word), "{{arch}}" and
// "{{bundle_type}}", and their percent-encoded forms, in an endpoint address.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          const TargetWords& words);

// True for an RFC 3339 date-time ("2024-05-01T12:00:00Z", "...T12:00:00.5+02:00").
bool is_rfc3339_date_time(std::string_view text);

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  base::Version version;
  std::string version_text;  // as written, "v" prefix included
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;        // top level, for a single-platform manifest
  std::optional<std::string> signature;  // top level, for a single-platform manifest
};

// The longest version text a manifest may announce; a longer one makes it invalid.
inline constexpr std::size_t kMaxVersionTextBytes = 256;

// Reads the manifest from a body. Any fault (not JSON, no valid version, a bad pub_date, a
// platform entry without a URL or signature) makes it invalid, with the check's error text.
base::Result<Manifest> parse_manifest(std::string_view body);

// Reads the endpoint's answer: nothing for 204 (no update), the manifest for another 2xx
// status, else the check's error.
base::Result<std::optional<Manifest>> read_manifest_answer(long status, std::string_view body);

// Whether the release is an update: strictly newer by precedence; with downgrades allowed,
// any other version.
bool is_update(const base::Version& current, const base::Version& offered,
               bool allow_downgrades = false);

struct Release {
  std::string target;  // the platform key that supplied url and signature; empty for top level
  std::string url;
  std::string signature;
};

// Picks the download for these keys from the platforms object (first key present wins), or
// the top-level url and signature when the manifest has no platforms object.
base::Result<Release> select_release(const Manifest& manifest,
                                     const std::vector<std::string>& keys);

inline constexpr const char* kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

}  // namespace zanvo::platform::updater
