/*
 * Assembles the application's whole configuration from the build settings. role_hosts picks the
 * start, CRM and backend hosts out of the host table (the maker's address is optional), and those
 * values feed the main window's start address, the package description and the updater endpoint.
 * The notification capability is built separately from every application-kind host and resolved
 * against the permission catalogue. build_app_config stops at the first failure: a missing role
 * host, an unparsable version or start address, or a capability that does not resolve.
 * deep_link_scheme reads back the first scheme stored under "deep-link".
 */
#include "config/app_config.h"

#include <utility>

#include "config/embedded.h"
#include "zanvo/build_settings.h"

namespace zanvo::config {
namespace {

constexpr std::string_view kProductName = "Zanvo";
constexpr std::string_view kVersion = settings::kVersion;
constexpr std::string_view kIdentifier = "ai.zanvo.desktop";
constexpr std::string_view kDeepLinkScheme = "zanvoai";
constexpr std::string_view kCapability = "remote-notify";
constexpr std::string_view kManifestPath =
    "/storage/v1/object/public/desktop-releases/Zanvo/latest.json";

// The host settings the configuration uses by their role (the capability takes every
// application host of the table, whatever its name).
constexpr std::string_view kStartHost = "AppHost";
constexpr std::string_view kCrmHost = "CrmHost";
constexpr std::string_view kBackendHost = "BackendHost";
constexpr std::string_view kMakerUrl = "MakerUrl";

// The settings of the roles above, or an error naming the first one the build lacks; the
// maker's address alone may be missing (About then shows no web address).
struct RoleHosts {
  std::string start;
  std::string crm;
  std::string backend;
  std::string maker_url;
};

// The three required roles are checked in the order start, CRM, backend, so the error names the
// first missing one. A missing maker address becomes an empty string, not an error.
base::Result<RoleHosts> role_hosts(const BuildSettings& settings) {
  RoleHosts roles;
  const std::pair<std::string_view, std::string*> wanted[] = {
      {kStartHost, &roles.start}, {kCrmHost, &roles.crm}, {kBackendHost, &roles.backend}};
  for (const auto& [name, value] : wanted) {
    // When the table holds a name twice, host() returns the first entry's value.
    std::optional<std::string> found = settings.host(name);
    if (!found) return base::error("the build settings have no host setting " + std::string(name));
    *value = std::move(*found);
  }
  roles.maker_url = settings.host(kMakerUrl).value_or("");
  return roles;
}

base::Result<WindowConfig> main_window(const RoleHosts& hosts) {
  // The start host gets a trailing "/" so that the URL has a root path. A host the URL parser
  // rejects, such as an empty one, turns into an error here rather than a broken window.
  const std::string start = "https://" + hosts.start + "/";
  std::optional<base::Url> url = base::Url::parse(start);
  if (!url) return base::error("the start address \"" + start + "\" is not a valid URL");

  WindowConfig window;
  window.label = "main";
  window.create = false;  // setup_main_window builds it
  window.url = ExternalUrl{std::move(*url)};
  window.title = std::string(kProductName);
  window.width = 1320.0;
  window.height = 860.0;
  window.min_width = 960.0;
  window.min_height = 620.0;
  window.center = true;
  // Files dropped on the window reach the page as ordinary web drag events.
  window.drag_drop_enabled = false;
  window.background_color = Color{13, 14, 13, 255};  // #0D0E0D, as the fallback page
  return window;
}

std::map<std::string, base::Json> facility_settings(const BuildSettings& settings,
                                                    const RoleHosts& hosts) {
  std::map<std::string, base::Json> map;
  // Produces {"desktop":{"schemes":["zanvoai"]}}; deep_link_scheme reads this shape through the
  // pointer "/desktop/schemes/0", so both must change together.
  map["deep-link"] = base::Json{{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}};
  map["updater"] = base::Json{
      {"endpoints", {"https://" + hosts.backend + std::string(kManifestPath)}},
      {"pubkey", settings.update_pubkey},
      {"windows", {{"installMode", "passive"}}},
  };
  return map;
}

BundleSettings bundle_settings() {
  BundleSettings bundle;
  bundle.icons = {"icons/app/32x32.png", "icons/app/128x128.png", "icons/app/128x128@2x.png",
                  "icons/app/icon.icns", "icons/app/icon.ico"};
  bundle.executable_name = std::string(kProductName);
  bundle.minimum_macos_version = "10.13";
  bundle.dmg_window_width = 660;
  bundle.dmg_window_height = 400;
  bundle.dmg_app_x = 180;
  bundle.dmg_app_y = 170;
  bundle.dmg_applications_x = 480;
  bundle.dmg_applications_y = 170;
  bundle.minimum_ios_version = "15.0";
  bundle.rpm_release = "1";
  bundle.android_min_sdk = 24;
  bundle.windows_install_mode = "passive";
  bundle.url_schemes = {std::string(kDeepLinkScheme)};
  return bundle;
}

Image default_window_icon() {
  const embedded::IconPixels pixels = embedded::default_window_icon();
  return Image{pixels.width, pixels.height,
               std::vector<std::uint8_t>(pixels.rgba.begin(), pixels.rgba.end())};
}

// The one capability: the window "main" may call the notification commands from local content
// and from every first-party application of the host table.
Capability remote_notify(const BuildSettings& settings) {
  Capability capability;
  capability.identifier = std::string(kCapability);
  capability.windows = {"main"};
  capability.local = true;
  for (const HostEntry& host : settings.hosts) {
    if (host.kind == settings::HostKind::kApplication) {
      capability.remote_urls.push_back("https://" + host.value + "/*");
    }
  }
  capability.permissions = {"notification:default"};
  return capability;
}

}  // namespace

// Copies the compiled-in host table in its order, which decides the winner when host() meets
// duplicate names.
BuildSettings BuildSettings::from_build() {
  BuildSettings built;
  for (const settings::HostSetting& host : settings::kHostSettings) {
    built.hosts.push_back(HostEntry{host.name, host.value, host.kind});
  }
  built.update_pubkey = settings::kUpdatePubkey;
  return built;
}

// Linear scan in table order; nullopt when no entry has the name.
std::optional<std::string> BuildSettings::host(std::string_view name) const {
  for (const HostEntry& host : hosts) {
    if (host.name == name) return host.value;
  }
  return std::nullopt;
}

// The pointer refers into the windows vector and is invalidated if that vector later grows and
// reallocates.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

base::Result<AppConfig> build_app_config(EmbeddedAssets assets, const BuildSettings& settings) {
  // Role hosts are resolved first, so a build lacking one fails before any other part is built.
  base::Result<RoleHosts> hosts = role_hosts(settings);
  if (!hosts) return base::error_of(hosts);

  AppConfig config;
  config.identity =
      Identity{std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};

  base::Result<base::Version> version = base::Version::parse(kVersion);
  // Identity keeps the raw version text, while the package needs it parsed. A version the parser
  // rejects fails the whole configuration.
  if (!version)
    return base::error("the package version is not a semantic version: " + version.error());
  config.package = PackageInfo{
      std::string(kProductName),
      std::move(version).value(),
      "Zanvo",
      "Zanvo desktop shell: " + hosts->start + " and " + hosts->crm + " in a native window",
      "zanvo-desktop",
  };

  base::Result<WindowConfig> window = main_window(*hosts);
  if (!window) return base::error_of(window);
  config.windows.push_back(std::move(window).value());

  config.facility_settings = facility_settings(settings, *hosts);
  config.security = Security{{std::string(kCapability)}, std::nullopt};
  config.bundle = bundle_settings();
  config.frontend_dist = "../dist";
  config.default_window_icon = default_window_icon();
  config.assets = std::move(assets);

  // The catalogue must be stored before resolving, because the capability's permission names are
  // looked up in it.
  config.permission_catalogue = build_permission_catalogue();
  base::Result<PagePermissions> permissions =
      resolve_capabilities({remote_notify(settings)}, config.permission_catalogue);
  if (!permissions) return base::error_of(permissions);
  config.page_permissions = std::move(permissions).value();

  config.maker_url = hosts->maker_url;
  return config;
}

std::string deep_link_scheme(const AppConfig& config) {
  const auto settings = config.facility_settings.find("deep-link");
  // An empty string stands for "no scheme" in every failing case: no "deep-link" entry, a missing
  // or empty schemes array, or a non-string first element.
  if (settings == config.facility_settings.end()) return "";
  static const base::Json::json_pointer kFirstScheme("/desktop/schemes/0");
  const base::Json& value = settings->second;
  // contains() answers false for a path that runs into a non-container or past an array's end.
  if (!value.contains(kFirstScheme)) return "";
  const base::Json& scheme = value.at(kFirstScheme);
  return scheme.is_string() ? scheme.get<std::string>() : "";
}

}  // namespace zanvo::config
