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

base::Result<WindowConfig> main_window(const BuildSettings& settings) {
  const std::string start = "https://" + settings.app_host + "/";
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

std::map<std::string, base::Json> facility_settings(const BuildSettings& settings) {
  std::map<std::string, base::Json> map;
  map["deep-link"] = base::Json{{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}};
  map["updater"] = base::Json{
      {"endpoints", {"https://" + settings.backend_host + std::string(kManifestPath)}},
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
// and from the three first-party applications.
Capability remote_notify(const BuildSettings& settings) {
  Capability capability;
  capability.identifier = std::string(kCapability);
  capability.windows = {"main"};
  capability.local = true;
  capability.remote_urls = {"https://" + settings.app_host + "/*",
                            "https://" + settings.crm_host + "/*",
                            "https://" + settings.agency_host + "/*"};
  capability.permissions = {"notification:default"};
  return capability;
}

}  // namespace

BuildSettings BuildSettings::from_build() {
  return BuildSettings{settings::kAppHost,     settings::kCrmHost,      settings::kAgencyHost,
                       settings::kBackendHost, settings::kUpdatePubkey, settings::kMakerUrl};
}

const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

base::Result<AppConfig> build_app_config(EmbeddedAssets assets, const BuildSettings& settings) {
  AppConfig config;
  config.identity =
      Identity{std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};

  base::Result<base::Version> version = base::Version::parse(kVersion);
  if (!version)
    return base::error("the package version is not a semantic version: " + version.error());
  config.package = PackageInfo{
      std::string(kProductName),
      std::move(version).value(),
      "Zanvo",
      "Zanvo desktop shell: " + settings.app_host + " and " + settings.crm_host +
          " in a native window",
      "zanvo-desktop",
  };

  base::Result<WindowConfig> window = main_window(settings);
  if (!window) return base::error_of(window);
  config.windows.push_back(std::move(window).value());

  config.facility_settings = facility_settings(settings);
  config.security = Security{{std::string(kCapability)}, std::nullopt};
  config.bundle = bundle_settings();
  config.frontend_dist = "../dist";
  config.default_window_icon = default_window_icon();
  config.assets = std::move(assets);

  config.permission_catalogue = build_permission_catalogue();
  base::Result<PagePermissions> permissions =
      resolve_capabilities({remote_notify(settings)}, config.permission_catalogue);
  if (!permissions) return base::error_of(permissions);
  config.page_permissions = std::move(permissions).value();

  config.maker_url = settings.maker_url;
  return config;
}

std::string deep_link_scheme(const AppConfig& config) {
  const auto settings = config.facility_settings.find("deep-link");
  if (settings == config.facility_settings.end()) return "";
  static const base::Json::json_pointer kFirstScheme("/desktop/schemes/0");
  const base::Json& value = settings->second;
  // contains() answers false for a path that runs into a non-container or past an array's end.
  if (!value.contains(kFirstScheme)) return "";
  const base::Json& scheme = value.at(kFirstScheme);
  return scheme.is_string() ? scheme.get<std::string>() : "";
}

}  // namespace zanvo::config
