// The updater: the settings, the check and the installation with the HTTP client passed in
// (check.h), the calls of the platform API on top of them (updater.h) and the facility.
#include "platform/updater/check.h"

#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/url.h"
#include "platform/core/process_info.h"
#include "platform/facilities.h"
#include "platform/updater.h"
#include "platform/updater/minisign.h"
#include "platform/updater/staging.h"
#include "platform/updater/texts.h"

namespace zanvo::platform::updater {
namespace {

// Keeps the "updater" settings from the configuration; each check builds an updater from them.
class UpdaterFacility final : public Facility {
 public:
  std::string_view name() const override { return kFacilityName; }
  // Without an "updater" entry the facility keeps a default-constructed Json, which
  // build_updater_from treats as an empty object.
  base::Result<void> setup(App& app) override {
    const auto& all = app.config().facility_settings;
    auto it = all.find(kFacilityName);
    settings_ = it != all.end() ? it->second : base::Json();
    return {};
  }
  const base::Json& settings() const { return settings_; }

 private:
  base::Json settings_;
};

// A setting by its camel-case name or its lower-case hyphenated one; only `true` is true.
bool flag(const base::Json& settings, const char* camel, const char* hyphenated) {
  // The camel-case key is tried first, and either spelling being true is enough. A string "true"
  // or the number 1 does not count.
  for (const char* key : {camel, hyphenated}) {
    auto it = settings.find(key);
    if (it != settings.end() && it->is_boolean() && it->get<bool>()) return true;
  }
  return false;
}

// The comparison ignores ASCII case, so a configured "accept" header also suppresses the default
// Accept.
bool has_header(const http::Headers& headers, const char* name) {
  for (const auto& [key, value] : headers) {
    if (base::equals_ignoring_ascii_case(key, name)) return true;
  }
  return false;
}

http::Request get_request(std::string url, const http::Headers& headers, const char* accept) {
  http::Request request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers = headers;
  // The configured headers are copied first, and the default Accept is appended only when none of
  // them is one.
  if (!has_header(headers, "Accept")) request.headers.emplace_back("Accept", accept);
  request.user_agent = kUserAgent;
  return request;
}

// Where the installer may stage, and where the check looks for what it left.
std::filesystem::path system_temp() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // When the standard library cannot determine a temporary directory, "/tmp" is used instead of
  // failing.
  return ec ? std::filesystem::path("/tmp") : temp;
}

std::string transport_error(const http::Outcome& outcome) {
  if (!outcome.detail.empty()) return outcome.detail;
  // The client's own detail text wins, and only without it does the failure kind choose a generic
  // word.
  return outcome.failure == http::Failure::kNoClient ? "no HTTP client" : "network";
}

}  // namespace

// The check sets only a total timeout and a body cap, so every limit other than kTooLarge and
// kNone is reported as running out of check_time.
std::string check_limit_error(http::Limit limit, const Limits& limits) {
  switch (limit) {
    case http::Limit::kTooLarge:
      return "the manifest is larger than " + describe_bytes(limits.max_manifest_bytes);
    case http::Limit::kNone:
      return "";
    default:
      return "the update server did not answer within " + describe_duration(limits.check_time);
  }
}

// The download's own limits each name their bound, and kNone or any other limit gives an empty
// text.
std::string download_limit_error(http::Limit limit, const Limits& limits) {
  switch (limit) {
    case http::Limit::kConnectTime:
      return "the download server could not be reached within " +
             describe_duration(limits.download_connect_time);
    case http::Limit::kStalled:
      return "the download stalled: less than " + describe_bytes(limits.stall_bytes) +
             " arrived in " + describe_duration(limits.stall_time);
    case http::Limit::kTooLarge:
      return "the download is larger than " + describe_bytes(limits.max_download_bytes);
    default:
      return "";
  }
}

base::Result<std::filesystem::path> running_executable() {
  // The path the process started from: after an update has replaced the bundle, the link
  // in /proc names the old, moved file instead of the installed bundle.
  const std::filesystem::path exe = process_executable();
  // Both parts are required because build_updater takes the bundle folder from the parent path and
  // the executable's name from the file name.
  if (exe.empty() || !exe.has_parent_path() || !exe.has_filename()) {
    return base::error("Failed to determine updater package extract path.");
  }
  return exe;
}

base::Result<Updater> build_updater_from(const base::Json& json,
                                         const base::Version& current_version,
                                         const TargetWords& target,
                                         const std::filesystem::path& bundle_path,
                                         const BundleIdentity& bundle, const Limits& limits) {
  auto settings = std::make_shared<Updater::Settings>();
  const base::Json empty = base::Json::object();
  // A non-object setting is read as an empty object, which ends at the missing-endpoints error.
  const base::Json& object = json.is_object() ? json : empty;
  // The insecure flag is read before the endpoints because the loop below uses it to accept
  // non-https URLs.
  settings->insecure_transport =
      flag(object, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol");
  settings->require_signed_version = flag(object, "requireSignedVersion", "require-signed-version");
  settings->allow_downgrades = flag(object, "allowDowngrades", "allow-downgrades");

  auto endpoints = object.find("endpoints");
  if (endpoints == object.end() || !endpoints->is_array() || endpoints->empty()) {
    return base::error("Updater does not have any endpoints set.");
  }
  // Every endpoint must be a valid string URL. One bad entry fails the whole build instead of
  // being skipped.
  for (const auto& endpoint : *endpoints) {
    std::optional<base::Url> url;
    if (endpoint.is_string()) url = base::Url::parse(endpoint.get<std::string>());
    if (!url) return base::error("The configured updater endpoint is not a valid URL.");
    if (url->scheme() != "https" && !settings->insecure_transport) {
      return base::error(
          "The configured updater endpoint must use a secure protocol like `https`.");
    }
    // The parsed URL's href is stored, not the configured text.
    settings->endpoints.push_back(url->href());
  }
  auto pubkey = object.find("pubkey");
  // A missing or non-string pubkey leaves the settings' default.
  if (pubkey != object.end() && pubkey->is_string()) settings->pubkey = pubkey->get<std::string>();
  settings->current_version = current_version;
  settings->target = target;
  settings->bundle_path = bundle_path;
  settings->bundle = bundle;
  settings->limits = limits;
  return Updater(std::move(settings));
}

// Endpoints are tried in order. A transport or size failure is remembered and the next endpoint is
// tried, while any decided answer ends the loop. When every endpoint fails, the last remembered
// failure is reported; for example, endpoint A times out and B returns an unreadable manifest, so
// the error is A's timeout text.
base::Result<std::optional<Update>> check_with(const Updater::Settings& settings,
                                               const Send& send) {
  const std::string current = settings.current_version.to_string();
  std::optional<std::string> transport_failure;
  for (const auto& endpoint : settings.endpoints) {
    std::string url = fill_endpoint(endpoint, current, settings.target);
    http::Request request = get_request(url, settings.headers, "application/json");
    request.total_timeout = settings.limits.check_time;
    request.max_body = settings.limits.max_manifest_bytes;
    http::Outcome outcome = send(request);
    if (!outcome.response) {
      transport_failure = outcome.limit != http::Limit::kNone
                              ? check_limit_error(outcome.limit, settings.limits)
                              : transport_error(outcome);
      continue;
    }
    // A response whose body exceeds the cap is refused even when the client handed it back, and it
    // is reported the same way as the client's own size limit.
    if (outcome.response->body.size() > settings.limits.max_manifest_bytes) {
      transport_failure = check_limit_error(http::Limit::kTooLarge, settings.limits);
      continue;
    }
    auto answer = read_manifest_answer(outcome.response->status, outcome.response->body);
    // An unreadable answer records no failure, so if no endpoint failed in transport the result is
    // kNoValidRelease.
    if (!answer) continue;                         // the next endpoint may have it
    if (!*answer) return std::optional<Update>();  // 204: nothing new
    const Manifest& manifest = **answer;
    // A manifest that is not newer, or not a permitted downgrade, ends the check with no update
    // and no further endpoints.
    if (!is_update(settings.current_version, manifest.version, settings.allow_downgrades)) {
      return std::optional<Update>();
    }
    const TargetWords& words = settings.target;
    auto release = select_release(manifest, platform_keys(words.os, words.arch, words.bundle_type));
    // A manifest without a release for this platform is an error, and no later endpoint is asked.
    if (!release) return base::error_of(release);
    // An update that could not be installed is not offered: only a bundle is replaced.
    if (!check_bundle(settings.bundle_path, settings.bundle)) return base::error(kNotABundle);
    Update update;
    update.current_version = settings.current_version;
    update.version = manifest.version;
    update.version_text = manifest.version_text;
    update.download_url = release->url;
    update.signature = release->signature;
    update.target = release->target;
    update.headers = settings.headers;
    update.pubkey = settings.pubkey;
    update.bundle_path = settings.bundle_path.native();
    update.bundle = settings.bundle;
    update.limits = settings.limits;
    update.require_signed_version = settings.require_signed_version;
    return std::optional<Update>(std::move(update));
  }
  if (transport_failure) return base::error(*transport_failure);
  return base::error(kNoValidRelease);
}

base::Result<void> download_and_install_with(const Update& update, const Send& send,
                                             const InstallPaths& paths, const InstallSystem& system,
                                             const ChunkCallback& on_chunk,
                                             const FinishCallback& on_finish) {
  http::Request request =
      get_request(update.download_url, update.headers, "application/octet-stream");
  // The chunk callback is only set when given, so an empty function leaves the request's own
  // default.
  if (on_chunk) request.on_chunk = on_chunk;
  const Limits& limits = update.limits;
  request.connect_timeout = limits.download_connect_time;
  // The download sets no total timeout: only connecting, pauses and size are bounded, as Limits
  // describes.
  request.stall_limit = http::Request::StallLimit{limits.stall_time, limits.stall_bytes};
  request.max_body = limits.max_download_bytes;
  http::Outcome outcome = send(request);
  if (!outcome.response) {
    if (outcome.limit != http::Limit::kNone) {
      return base::error(download_limit_error(outcome.limit, limits));
    }
    return base::error(transport_error(outcome));
  }
  // The size cap is checked again on the returned body, as in check_with.
  if (outcome.response->body.size() > limits.max_download_bytes) {
    return base::error(download_limit_error(http::Limit::kTooLarge, limits));
  }
  http::Response& response = *outcome.response;
  if (response.status < 200 || response.status > 299) {
    // An empty reason from the server falls back to the standard phrase. When both are empty, only
    // the number is shown, for example "Download request failed with status: 599".
    std::string reason =
        response.reason.empty() ? http::reason_phrase(response.status) : response.reason;
    // A status without a standard phrase is shown by its number alone.
    std::string status = std::to_string(response.status);
    if (!reason.empty()) status += " " + reason;
    return base::error("Download request failed with status: " + status);
  }
  // on_finish runs once the whole body has arrived with a 2xx status, before the signature is
  // checked, so a finished download can still fail below.
  if (on_finish) on_finish();

  // Nothing touches the disk before the signature and its version binding have been checked.
  auto comment = minisign::verify(response.body, update.signature, update.pubkey);
  // verify yields the signature's comment text, which the version binding is then checked against.
  if (!comment) return base::error_of(comment);
  auto bound =
      minisign::check_signed_version(*comment, update.version_text, update.require_signed_version);
  if (!bound) return bound;
  return install_bundle(response.body, paths, system);
}

base::Result<std::optional<Update>> Updater::check() const {
  // The check runs at every start: the time to clear what a cut-short installation left.
  remove_leftover_staging(settings_->bundle_path, settings_->bundle, system_temp());
  return check_with(*settings_, [](const http::Request& request) { return http::send(request); });
}

base::Result<Updater> build_updater(const App& app) {
  const config::AppConfig& config = app.config();
  base::Json settings;
  // The facility's settings are preferred, and the configuration is read directly when the
  // facility is not registered, so both paths see the same "updater" entry.
  if (const auto* facility = app.facility<UpdaterFacility>()) {
    settings = facility->settings();
  } else if (auto it = config.facility_settings.find(kFacilityName);
             it != config.facility_settings.end()) {
    settings = it->second;
  }
  auto target = build_target();
  if (!target) return base::error_of(target);
  auto executable = running_executable();
  if (!executable) return base::error_of(executable);
  // The executable's file name and its parent folder come from running_executable, which has
  // already ensured both exist.
  const BundleIdentity bundle{config.identity.product_name, config.identity.identifier,
                              executable->filename().native()};
  return build_updater_from(settings, config.package.version, *target, executable->parent_path(),
                            bundle);
}

base::Result<void> download_and_install(const App& app, const Update& update,
                                        const ChunkCallback& on_chunk,
                                        const FinishCallback& on_finish) {
  (void)app;
  // The installer stages in the same temporary directory where Updater::check looks for leftovers.
  return download_and_install_with(
      update, [](const http::Request& request) { return http::send(request); },
      InstallPaths{update.bundle_path, system_temp(), update.bundle, {}}, InstallSystem::real(),
      on_chunk, on_finish);
}

}  // namespace zanvo::platform::updater

namespace zanvo::platform {

// Each call makes a fresh facility, which holds no settings until its setup runs.
std::unique_ptr<Facility> updater_facility() {
  return std::make_unique<updater::UpdaterFacility>();
}

}  // namespace zanvo::platform
