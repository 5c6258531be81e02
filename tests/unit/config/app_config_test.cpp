#include "config/app_config.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace zanvo::config {
namespace {

using base::Result;

// The local build profile, spelled out so the test does not depend on the CMake cache.
BuildSettings test_settings() {
  BuildSettings s;
  s.hosts = {{"AppHost", "app.zanvo.test", settings::HostKind::kApplication},
             {"CrmHost", "crm.zanvo.test", settings::HostKind::kApplication},
             {"AgencyHost", "agency.zanvo.test", settings::HostKind::kApplication},
             {"BackendHost", "backend.zanvo.test", settings::HostKind::kBackend},
             {"MakerUrl", "https://zanvo.test/", settings::HostKind::kAddress}};
  s.update_pubkey = "RWQfakepublickeyforthetest==";
  return s;
}

void set_host(BuildSettings& settings, std::string_view name, const std::string& value) {
  for (HostEntry& host : settings.hosts) {
    if (host.name == name) host.value = value;
  }
}

AppConfig built(const BuildSettings& settings = test_settings()) {
  Result<AppConfig> config = build_app_config(EmbeddedAssets{}, settings);
  if (!config) ADD_FAILURE() << config.error();
  return config.ok() ? std::move(config).value() : AppConfig{};
}

TEST(AppConfig, IdentityAndPackage) {
  const AppConfig config = built();
  EXPECT_EQ(config.identity.product_name, "Zanvo");
  EXPECT_EQ(config.identity.version, "0.1.0");
  EXPECT_EQ(config.identity.identifier, "ai.zanvo.desktop");
  EXPECT_EQ(config.package.name, "Zanvo");
  EXPECT_EQ(config.package.version.major, 0u);
  EXPECT_EQ(config.package.version.minor, 1u);
  EXPECT_EQ(config.package.version.patch, 0u);
  EXPECT_EQ(config.package.version.pre, "");
  EXPECT_EQ(config.package.version.build, "");
  EXPECT_EQ(config.package.version.to_string(), "0.1.0");
  EXPECT_EQ(config.package.authors, "Zanvo");
  EXPECT_EQ(config.package.description,
            "Zanvo desktop shell: app.zanvo.test and crm.zanvo.test in a native window");
  EXPECT_EQ(config.package.source_package_name, "zanvo-desktop");
  EXPECT_EQ(config.maker_url, "https://zanvo.test/");
}

TEST(AppConfig, TheOneMainWindow) {
  const AppConfig config = built();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig* w = config.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w, &config.windows[0]);
  EXPECT_EQ(config.window("Main"), nullptr);
  EXPECT_EQ(config.window("main "), nullptr);
  EXPECT_EQ(config.window(""), nullptr);

  EXPECT_EQ(w->label, "main");
  EXPECT_FALSE(w->create);
  EXPECT_EQ(w->title, "Zanvo");
  EXPECT_EQ(w->width, 1320.0);
  EXPECT_EQ(w->height, 860.0);
  EXPECT_EQ(w->min_width, 960.0);
  EXPECT_EQ(w->min_height, 620.0);
  EXPECT_FALSE(w->max_width.has_value());
  EXPECT_FALSE(w->max_height.has_value());
  EXPECT_FALSE(w->x.has_value());
  EXPECT_FALSE(w->y.has_value());
  EXPECT_TRUE(w->center);
  EXPECT_FALSE(w->drag_drop_enabled);
  ASSERT_TRUE(w->background_color.has_value());
  EXPECT_EQ(w->background_color->red, 13);
  EXPECT_EQ(w->background_color->green, 14);
  EXPECT_EQ(w->background_color->blue, 13);
  EXPECT_EQ(w->background_color->alpha, 255);
  // Every other setting is the platform's default.
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_FALSE(w->fullscreen || w->maximized);
  EXPECT_TRUE(w->visible && w->focus && w->decorations && w->shadow);
  EXPECT_FALSE(w->always_on_top || w->always_on_bottom || w->visible_on_all_workspaces);
  EXPECT_FALSE(w->transparent || w->content_protected || w->incognito);
  EXPECT_TRUE(w->javascript);
  EXPECT_FALSE(w->zoom_hotkeys);
  EXPECT_TRUE(w->autofill);
}

TEST(AppConfig, StartAddressIsTheRootOfTheMainApplication) {
  const AppConfig config = built();
  const WindowConfig* w = config.window("main");
  ASSERT_NE(w, nullptr);
  const auto* external = std::get_if<ExternalUrl>(&w->url);
  ASSERT_NE(external, nullptr) << "the start page must be an external address";
  EXPECT_EQ(external->url.href(), "https://app.zanvo.test/");
  EXPECT_EQ(external->url.scheme(), "https");
  EXPECT_EQ(external->url.host(), "app.zanvo.test");
  EXPECT_FALSE(external->url.port().has_value());
  EXPECT_EQ(external->url.path(), "/");
  EXPECT_FALSE(external->url.query().has_value());
  EXPECT_FALSE(external->url.fragment().has_value());
}

TEST(AppConfig, FacilitySettingsHoldExactlyDeepLinkAndUpdater) {
  const AppConfig config = built();
  ASSERT_EQ(config.facility_settings.size(), 2u);
  ASSERT_EQ(config.facility_settings.count("deep-link"), 1u);
  ASSERT_EQ(config.facility_settings.count("updater"), 1u);
  EXPECT_EQ(config.facility_settings.at("deep-link").dump(),
            R"({"desktop":{"schemes":["zanvoai"]}})");
  EXPECT_EQ(config.facility_settings.at("updater").dump(),
            R"({"endpoints":["https://backend.zanvo.test/storage/v1/object/public/)"
            R"(desktop-releases/Zanvo/latest.json"],"pubkey":"RWQfakepublickeyforthetest==",)"
            R"("windows":{"installMode":"passive"}})");
  EXPECT_EQ(deep_link_scheme(config), "zanvoai");
}

TEST(AppConfig, DeepLinkSchemeIsEmptyUnlessTheFirstEntryIsText) {
  struct Case {
    const char* name;
    const char* settings;  // JSON for "deep-link"; nullptr: no entry at all
    const char* scheme;
  };
  const Case cases[] = {
      {"no entry", nullptr, ""},
      {"first entry", R"({"desktop":{"schemes":["other","zanvoai"]}})", "other"},
      {"first entry not text", R"({"desktop":{"schemes":[7,"zanvoai"]}})", ""},
      {"first entry null", R"({"desktop":{"schemes":[null]}})", ""},
      {"empty list", R"({"desktop":{"schemes":[]}})", ""},
      {"no desktop object", R"({"mobile":{"schemes":["zanvoai"]}})", ""},
      {"desktop not an object", R"({"desktop":"zanvoai"})", ""},
      {"schemes not a list", R"({"desktop":{"schemes":"zanvoai"}})", ""},
      {"settings not an object", R"(["zanvoai"])", ""},
      {"settings null", "null", ""},
      {"empty text", R"({"desktop":{"schemes":[""]}})", ""},
  };
  for (const Case& c : cases) {
    AppConfig config = built();
    config.facility_settings.erase("deep-link");
    if (c.settings != nullptr)
      config.facility_settings["deep-link"] = base::Json::parse(c.settings);
    EXPECT_EQ(deep_link_scheme(config), c.scheme) << c.name;
  }
}

TEST(AppConfig, SecurityBundleAndFrontEnd) {
  const AppConfig config = built();
  EXPECT_EQ(config.security.capabilities, std::vector<std::string>{"remote-notify"});
  EXPECT_FALSE(config.security.csp.has_value());

  const BundleSettings& b = config.bundle;
  EXPECT_EQ(b.icons, (std::vector<std::string>{"icons/app/32x32.png", "icons/app/128x128.png",
                                               "icons/app/128x128@2x.png", "icons/app/icon.icns",
                                               "icons/app/icon.ico"}));
  EXPECT_EQ(b.executable_name, "Zanvo");
  EXPECT_EQ(b.minimum_macos_version, "10.13");
  EXPECT_EQ(b.dmg_window_width, 660u);
  EXPECT_EQ(b.dmg_window_height, 400u);
  EXPECT_EQ(b.dmg_app_x, 180u);
  EXPECT_EQ(b.dmg_app_y, 170u);
  EXPECT_EQ(b.dmg_applications_x, 480u);
  EXPECT_EQ(b.dmg_applications_y, 170u);
  EXPECT_EQ(b.minimum_ios_version, "15.0");
  EXPECT_EQ(b.rpm_release, "1");
  EXPECT_EQ(b.android_min_sdk, 24u);
  EXPECT_EQ(b.windows_install_mode, "passive");
  EXPECT_EQ(b.url_schemes, std::vector<std::string>{"zanvoai"});
  EXPECT_EQ(config.frontend_dist, "../dist");
}

TEST(AppConfig, KeepsTheAssetTableItIsGiven) {
  static constexpr std::string_view kBytes = "compressed page";
  Result<AppConfig> config =
      build_app_config(EmbeddedAssets({{"/index.html", kBytes}}), test_settings());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->assets.size(), 1u);
  EXPECT_EQ(config->assets.compressed("/index.html"), kBytes);
}

TEST(AppConfig, BuildSettingsComeFromTheBuild) {
  const BuildSettings s = BuildSettings::from_build();
  ASSERT_TRUE(s.host("AppHost").has_value());
  for (const char* name : {"AppHost", "CrmHost", "AgencyHost", "BackendHost", "MakerUrl"}) {
    EXPECT_FALSE(s.host(name).value_or("").empty()) << name;
  }
  EXPECT_FALSE(s.update_pubkey.empty());
  Result<AppConfig> config = build_app_config(EmbeddedAssets::built_in());
  ASSERT_TRUE(config.ok()) << config.error();
  const auto* start = std::get_if<ExternalUrl>(&config->window("main")->url);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->url.href(), "https://" + *s.host("AppHost") + "/");
  EXPECT_EQ(config->maker_url, *s.host("MakerUrl"));
}

TEST(AppConfig, UnparsableHostFailsWithAMessage) {
  struct Case {
    const char* name;
    const char* setting;
    const char* value;
    const char* message_part;
  };
  const Case cases[] = {
      {"app host with a space", "AppHost", "bad host", "bad host"},
      {"app host with a bad code point", "AppHost", "exa<mple", "exa<mple"},
      {"crm host with a space", "CrmHost", "exa mple", "exa mple"},
      {"agency host with a space", "AgencyHost", "exa mple", "exa mple"},
  };
  for (const Case& c : cases) {
    BuildSettings settings = test_settings();
    set_host(settings, c.setting, c.value);
    Result<AppConfig> config = build_app_config(EmbeddedAssets{}, settings);
    ASSERT_FALSE(config.ok()) << c.name;
    EXPECT_NE(config.error().find(c.message_part), std::string::npos)
        << c.name << ": " << config.error();
  }
}

}  // namespace
}  // namespace zanvo::config
