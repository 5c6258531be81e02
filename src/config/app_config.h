// AppConfig: the program's whole built-in configuration, built once at start-up and
// read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"
#include "config/assets.h"
#include "config/page_permissions.h"
#include "config/permission_catalogue.h"
#include "zanvo/host_setting.h"

namespace zanvo::config {

// One host setting of a build, as a line of the table in zanvo/build_settings.h.
struct HostEntry {
  std::string name;   // "AppHost"
  std::string value;  // "app.zanvo.test"
  settings::HostKind kind = settings::HostKind::kApplication;
};

// The values a build chooses; the defaults come from the CMake cache (build_settings.h).
struct BuildSettings {
  // Every host setting, as the build's one table lists them. The start page is on "AppHost",
  // the update manifest on "BackendHost", About shows "MakerUrl"; the capability admits every
  // host of the kind kApplication.
  std::vector<HostEntry> hosts;
  std::string update_pubkey;

  static BuildSettings from_build();

  // The value of the host setting `name`; nothing when the table has no such entry.
  std::optional<std::string> host(std::string_view name) const;
};

struct Identity {
  std::string product_name;  // "Zanvo"
  std::string version;       // "0.1.0"
  std::string identifier;    // "ai.zanvo.desktop"
};

struct PackageInfo {
  std::string name;
  base::Version version;
  std::string authors;
  std::string description;
  std::string source_package_name;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// Where a window starts: an external address, or a path of the embedded assets.
struct ExternalUrl {
  base::Url url;
};
struct AppPath {
  std::string path;
};
using WindowUrl = std::variant<ExternalUrl, AppPath>;

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool drag_drop_enabled = true;
  std::optional<Color> background_color;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool transparent = false;
  bool content_protected = false;
  bool incognito = false;
  bool javascript = true;
  bool zoom_hotkeys = false;
  bool autofill = true;
};

struct Security {
  std::vector<std::string> capabilities;  // ["remote-notify"]
  std::optional<std::string> csp;         // none
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::string executable_name;
  std::string minimum_macos_version;
  std::uint32_t dmg_window_width = 0;
  std::uint32_t dmg_window_height = 0;
  std::uint32_t dmg_app_x = 0;
  std::uint32_t dmg_app_y = 0;
  std::uint32_t dmg_applications_x = 0;
  std::uint32_t dmg_applications_y = 0;
  std::string minimum_ios_version;
  std::string rpm_release;
  std::uint32_t android_min_sdk = 0;
  std::string windows_install_mode;
  std::vector<std::string> url_schemes;  // the schemes the bundle declares to the system
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct AppConfig {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::map<std::string, base::Json> facility_settings;  // "deep-link", "updater"
  Security security;
  BundleSettings bundle;
  std::string frontend_dist;  // "../dist"
  Image default_window_icon;
  EmbeddedAssets assets;
  PagePermissions page_permissions;
  PermissionCatalogue permission_catalogue;
  std::string maker_url;  // shown in the About panel

  const WindowConfig* window(std::string_view label) const;
};

// Builds the record from constants and the build settings. Fails, with a message, only when
// a build setting makes the start address, a version or a pattern unparsable.
base::Result<AppConfig> build_app_config(
    EmbeddedAssets assets, const BuildSettings& settings = BuildSettings::from_build());

// The program's own URL scheme: "/desktop/schemes/0" of the "deep-link" settings when it is
// a string, else empty text.
std::string deep_link_scheme(const AppConfig& config);

}  // namespace zanvo::config
