/*
 * Turns the update server's answer into a checked Manifest and picks the download that fits this
 * build. read_manifest_answer sorts the answer by HTTP status, and parse_manifest then checks each
 * field: the version, the optional texts, pub_date through the Cursor-based RFC 3339 check, and
 * every URL through base::Url. A caller compares versions with is_update, then calls
 * select_release with the ordered keys from platform_keys. build_target turns the compile-time
 * system and architecture words into TargetWords, which fill_endpoint also uses to fill the
 * endpoint address.
 */
#include "platform/updater/manifest.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/url.h"

namespace zanvo::platform::updater {
namespace {

// The system and architecture this program was compiled for.
#if defined(__linux__)
constexpr std::string_view kBuildOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kBuildOs = "darwin";
#elif defined(_WIN32)
constexpr std::string_view kBuildOs = "windows";
#else
constexpr std::string_view kBuildOs = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view kBuildArch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
constexpr std::string_view kBuildArch = "arm";
#else
constexpr std::string_view kBuildArch = "unknown";
#endif

// build_target passes this word unchanged, so the bundle kind is "app" on every system.
constexpr std::string_view kBundleType = "app";

// Scanning resumes just past the inserted text, so a replacement that itself contains `from` is
// never replaced again; "{{arch}}/{{arch}}" with "x86_64" becomes "x86_64/x86_64".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Removes every leading 'v', not just one, so "vv1.0" becomes "1.0".
std::string_view strip_v(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return version;
}

// --- RFC 3339 ------------------------------------------------------------------------------

class Cursor {
 public:
  // Reads left to right. take and take_any move only on a match, but digits may stop partway
  // through a failed read; this is harmless because every failure rejects the whole text.
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  // At the end this yields '\0', which matches no character that take or digits looks for, so
  // reads never go past the text.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool take_any(std::string_view chars) {
    if (done() || chars.find(peek()) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits.
  std::optional<int> digits(int count) {
    // Accumulates in base ten, so digits(4) on "0705" gives 705 and consumes all four characters.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = peek();
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// month must be 1 to 12, which the caller checks first. Leap rule: 2024 gives 29 for February,
// 1900 gives 28 (divisible by 100), and 2000 gives 29 (divisible by 400).
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// --- Manifest fields -----------------------------------------------------------------------

// An optional text member: absent or null gives nothing; another type is a fault.
bool optional_text(const base::Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  // A null member counts as absent, and `out` stays as it was.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A URL counts as valid exactly when base::Url::parse accepts it.
bool is_url(const std::string& text) { return base::Url::parse(text).has_value(); }

}  // namespace

// A build for an unlisted system has kBuildOs "unknown", so build_target fails there with this
// error.
base::Result<std::string> os_word(std::string_view os) {
  if (os == "linux" || os == "darwin" || os == "windows") return std::string(os);
  return base::error("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
}

base::Result<std::string> arch_word(std::string_view arch) {
  if (arch == "x86_64" || arch == "x86" || arch == "arm" || arch == "aarch64") {
    return std::string(arch);
  }
  return base::error(
      "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
      "`aarch64`.");
}

// Fails when either compile-time word is "unknown", returning the error of the first word that
// fails.
base::Result<TargetWords> build_target() {
  auto os = os_word(kBuildOs);
  if (!os) return base::error_of(os);
  auto arch = arch_word(kBuildArch);
  if (!arch) return base::error_of(arch);
  return TargetWords{*os, *arch, std::string(kBundleType)};
}

// Example: ("linux", "x86_64", "app") gives {"linux-x86_64-app", "linux-x86_64"}, most specific
// first, so select_release prefers the bundle-specific entry.
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       std::string_view bundle_type) {
  std::string base = std::string(os) + "-" + std::string(arch);
  return {base + "-" + std::string(bundle_type), base};
}

std::string format_key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

// Each placeholder is replaced in both its brace form and its percent-encoded form. Example:
// "/{{target}}/%7B%7Barch%7D%7D/{{current_version}}" with linux, x86_64 and "1.2.0" gives
// "/linux/x86_64/1.2.0".
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          const TargetWords& words) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> fields = {{
      {"current_version", current_version},
      {"target", words.os},
      {"arch", words.arch},
      {"bundle_type", words.bundle_type},
  }};
  std::string out(endpoint);
  for (const auto& [name, value] : fields) {
    replace_all(out, "{{" + std::string(name) + "}}", value);
    replace_all(out, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return out;
}

// Example trace: "2024-05-01T12:00:00.5+02:00" passes date, 'T', time, fraction ".5" and offset,
// and ends exactly at the end of the text. Lowercase 't' and 'z' are accepted too.
bool is_rfc3339_date_time(std::string_view text) {
  Cursor in(text);
  auto year = in.digits(4);
  if (!year || !in.take('-')) return false;
  auto month = in.digits(2);
  if (!month || *month < 1 || *month > 12 || !in.take('-')) return false;
  auto day = in.digits(2);
  // The day is checked against its own month and year, so "2023-02-29" fails and "2024-02-29"
  // passes.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
  if (!in.take_any("Tt")) return false;
  auto hour = in.digits(2);
  if (!hour || *hour > 23 || !in.take(':')) return false;
  auto minute = in.digits(2);
  if (!minute || *minute > 59 || !in.take(':')) return false;
  auto second = in.digits(2);
  if (!second || *second > 60) return false;  // 60: a leap second
  // A '.' must be followed by at least one digit; any number of further digits is then consumed.
  if (in.take('.')) {
    if (!in.digits(1)) return false;
    while (in.digits(1)) {
    }
  }
  // With 'Z' there is no offset, and nothing may follow it.
  if (in.take_any("Zz")) return in.done();
  if (!in.take_any("+-")) return false;
  auto offset_hour = in.digits(2);
  if (!offset_hour || *offset_hour > 23 || !in.take(':')) return false;
  auto offset_minute = in.digits(2);
  return offset_minute && *offset_minute <= 59 && in.done();
}

// Every fault gives the same kNoValidRelease text, so a caller cannot tell which field was wrong.
base::Result<Manifest> parse_manifest(std::string_view body) {
  base::Json json = base::read_json(body);
  if (json.is_discarded() || !json.is_object()) return base::error(kNoValidRelease);

  Manifest manifest;
  auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return base::error(kNoValidRelease);
  manifest.version_text = version->get<std::string>();
  // The length cap is checked on the text as written, before the 'v' is stripped and before
  // parsing.
  if (manifest.version_text.size() > kMaxVersionTextBytes) return base::error(kNoValidRelease);
  auto parsed = base::Version::parse(strip_v(manifest.version_text));
  if (!parsed) return base::error(kNoValidRelease);
  manifest.version = std::move(*parsed);

  // Each call fails only when its member is present and is neither a string nor null.
  if (!optional_text(json, "notes", manifest.notes) ||
      !optional_text(json, "pub_date", manifest.pub_date) ||
      !optional_text(json, "url", manifest.url) ||
      !optional_text(json, "signature", manifest.signature)) {
    return base::error(kNoValidRelease);
  }
  if (manifest.pub_date && !is_rfc3339_date_time(*manifest.pub_date)) {
    return base::error(kNoValidRelease);
  }
  if (manifest.url && !is_url(*manifest.url)) return base::error(kNoValidRelease);

  auto platforms = json.find("platforms");
  // A null "platforms" counts as absent. An empty object still sets an empty map, so
  // select_release then fails instead of falling back to the top-level url.
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return base::error(kNoValidRelease);
    manifest.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) return base::error(kNoValidRelease);
      auto url = entry.find("url");
      auto signature = entry.find("signature");
      if (url == entry.end() || !url->is_string() || signature == entry.end() ||
          !signature->is_string()) {
        return base::error(kNoValidRelease);
      }
      PlatformEntry platform{url->get<std::string>(), signature->get<std::string>()};
      if (!is_url(platform.url)) return base::error(kNoValidRelease);
      manifest.platforms->emplace(key, std::move(platform));
    }
  }
  return manifest;
}

base::Result<std::optional<Manifest>> read_manifest_answer(long status, std::string_view body) {
  // 204 is a success with no manifest, meaning no update is offered.
  if (status == 204) return std::optional<Manifest>();
  // Every status outside 200 to 299, redirects included, is an error here.
  if (status < 200 || status > 299) return base::error(kNoValidRelease);
  auto manifest = parse_manifest(body);
  if (!manifest) return base::error_of(manifest);
  return std::optional<Manifest>(std::move(*manifest));
}

bool is_update(const base::Version& current, const base::Version& offered, bool allow_downgrades) {
  // With current 1.2.0 and offered 1.1.0, the result is false by default and true with downgrades
  // allowed; an equal version is never an update.
  return allow_downgrades ? offered != current : offered > current;
}

base::Result<Release> select_release(const Manifest& manifest,
                                     const std::vector<std::string>& keys) {
  // When a platforms object exists, the top-level url and signature are never used, even if none
  // of the keys is found.
  if (manifest.platforms) {
    for (const auto& key : keys) {
      auto it = manifest.platforms->find(key);
      if (it != manifest.platforms->end()) {
        return Release{key, it->second.url, it->second.signature};
      }
    }
    return base::error("None of the fallback platforms `" + format_key_list(keys) +
                       "` were found in the response `platforms` object");
  }
  if (!manifest.url) return base::error("the `url` field was not set on the updater response");
  if (!manifest.signature) {
    return base::error("the `signature` field was not set on the updater response");
  }
  // An empty target marks a release taken from the top-level fields.
  return Release{"", *manifest.url, *manifest.signature};
}

}  // namespace zanvo::platform::updater
