/*
 * Tests the permission catalogue, the page permission table built from host settings, window-label
 * globs and capability resolution. The catalogue tests fix each module's permission count and
 * default set, the allow-/deny- naming rule with its listed exceptions, and that every default
 * member resolves. The fixture builds a configuration from four test hosts and checks the
 * notification grants and which page addresses they admit. The last tests cover glob matching of
 * labels and how `resolve_capabilities` expands sets and reports unknown names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/page_permissions.h"
#include "config/permission_catalogue.h"

namespace zanvo::config {
namespace {

using base::Result;

// Turns a command name into its permission spelling. For example, "emit_to" becomes "emit-to".
std::string hyphenated(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// The seventeen notification commands, kept in ascending order: the keys test compares them
// directly against the table's iteration order.
const std::vector<std::string> kNotificationCommands = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "remove_listener",
    "request_permission",
    "show",
};

TEST(PermissionCatalogue, ModulesCountsAndSets) {
  struct Row {
    const char* module;
    std::size_t permissions;
    std::size_t default_members;
  };
  // The rows are in the catalogue's iteration order. The walk below advances one iterator
  // alongside them, so a module out of place fails at the name check.
  const Row rows[] = {
      {"core", 0, 9},           {"core:app", 32, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
      {"core:window", 158, 28}, {"deep-link", 8, 1},   {"dialog", 10, 3},
      {"notification", 34, 17}, {"opener", 7, 3},      {"updater", 8, 4},
      {"window-state", 6, 3},
  };
  const PermissionCatalogue catalogue = build_permission_catalogue();
  ASSERT_EQ(catalogue.size(), std::size(rows));
  auto it = catalogue.begin();
  std::size_t permissions = 0;
  std::size_t sets = 0;
  for (const Row& row : rows) {
    ASSERT_EQ(it->first, row.module) << "module order";
    const ModuleManifest& m = it->second;
    EXPECT_EQ(m.permissions.size(), row.permissions) << row.module;
    ASSERT_TRUE(m.default_set.has_value()) << row.module;
    EXPECT_EQ(m.default_set->id, "default") << row.module;
    EXPECT_EQ(m.default_set->description, "") << row.module;
    EXPECT_EQ(m.default_set->members.size(), row.default_members) << row.module;
    EXPECT_TRUE(m.sets.empty()) << row.module;
    EXPECT_FALSE(m.scope_schema.has_value()) << row.module;
    permissions += m.permissions.size();
    sets += 1 + m.sets.size();
    ++it;
  }
  // 403 is the sum of the permission column. 16 counts one default set for each of the 16 modules,
  // since no module has other sets. Notification's 34 is the allow- and deny- permission for each
  // of its 17 commands.
  EXPECT_EQ(permissions, 403u);
  EXPECT_EQ(sets, 16u);
  EXPECT_EQ(catalogue.count("single-instance"), 0u);
  EXPECT_EQ(catalogue.count("core:notification"), 0u);
}

TEST(PermissionCatalogue, EveryPermissionFollowsTheNamingRuleOrIsAListedExtra) {
  // Permissions outside the allow-/deny- pair of one command, spelled out in full.
  struct Extra {
    const char* module;
    const char* id;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    const char* scope;  // dump of allowed_scope, or nullptr
  };
  const Extra extras[] = {
      {"dialog", "allow-ask", {"message"}, {}, nullptr},
      {"dialog", "allow-confirm", {"message"}, {}, nullptr},
      {"dialog", "deny-ask", {}, {"message"}, nullptr},
      {"dialog", "deny-confirm", {}, {"message"}, nullptr},
      {"opener",
       "allow-default-urls",
       {},
       {},
       R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"},
  };
  const PermissionCatalogue catalogue = build_permission_catalogue();
  std::size_t extras_seen = 0;
  for (const auto& [module, manifest] : catalogue) {
    for (const auto& [id, p] : manifest.permissions) {
      const std::string where = module + " " + id;
      EXPECT_EQ(p.id, id) << where << " is stored under another key";
      EXPECT_FALSE(p.description.has_value()) << where;
      EXPECT_FALSE(p.denied_scope.has_value()) << where;
      EXPECT_FALSE(p.target_platforms.has_value()) << where;
      EXPECT_FALSE(p.permission_version.has_value()) << where;

      // The (module, id) pairs are unique keys of the catalogue, so each extra is found at most
      // once. The count check at the end therefore means every extra exists.
      const auto extra = std::find_if(std::begin(extras), std::end(extras), [&](const Extra& e) {
        return module == e.module && id == e.id;
      });
      if (extra != std::end(extras)) {
        ++extras_seen;
        EXPECT_EQ(p.allowed_commands, extra->allowed) << where;
        EXPECT_EQ(p.denied_commands, extra->denied) << where;
        if (extra->scope == nullptr) {
          EXPECT_FALSE(p.allowed_scope.has_value()) << where;
        } else {
          ASSERT_TRUE(p.allowed_scope.has_value()) << where;
          EXPECT_EQ(base::Json(*p.allowed_scope).dump(), extra->scope) << where;
        }
        // Extras skip the naming rule below. For example, dialog allow-ask grants the command
        // "message", not "ask".
        continue;
      }
      EXPECT_FALSE(p.allowed_scope.has_value()) << where;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << where;
      const std::vector<std::string>& commands = allow ? p.allowed_commands : p.denied_commands;
      const std::vector<std::string>& others = allow ? p.denied_commands : p.allowed_commands;
      ASSERT_EQ(commands.size(), 1u) << where;
      EXPECT_TRUE(others.empty()) << where;
      const std::string& command = commands[0];
      EXPECT_EQ(command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos)
          << where;
      // The id must be the prefix plus the hyphenated command. For example, command "get_active"
      // gives "allow-get-active", and its twin "deny-get-active" must also exist.
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated(command)) << where;
      const std::string twin = (allow ? "deny-" : "allow-") + hyphenated(command);
      EXPECT_EQ(manifest.permissions.count(twin), 1u) << where << " has no " << twin;
    }
  }
  EXPECT_EQ(extras_seen, std::size(extras));
}

TEST(PermissionCatalogue, DefaultSetsInTheirStatedOrder) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  // Assumes every named module has a default set, which the first test asserts for all of them.
  auto members = [&](const char* module) { return catalogue.at(module).default_set->members; };
  EXPECT_EQ(members("core"),
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(
      members("core:app"),
      (std::vector<std::string>{"allow-version", "allow-name", "allow-platform-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(members("core:event"), (std::vector<std::string>{"allow-listen", "allow-unlisten",
                                                             "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(members("core:image"),
            (std::vector<std::string>{"allow-new", "allow-from-bytes", "allow-from-path",
                                      "allow-rgba", "allow-size"}));
  const std::vector<std::string> menu = members("core:menu");
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(menu[0], "allow-new");
  EXPECT_EQ(menu[1], "allow-append");
  EXPECT_EQ(menu.back(), "allow-set-icon");
  EXPECT_EQ(members("dialog"),
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(members("opener"),
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  EXPECT_EQ(members("updater"),
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
  EXPECT_EQ(members("window-state"),
            (std::vector<std::string>{"allow-filename", "allow-restore-state",
                                      "allow-save-window-state"}));
  EXPECT_EQ(members("deep-link"), std::vector<std::string>{"allow-get-current"});
  const std::vector<std::string> window = members("core:window");
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");

  // The notification default set lists the allow- permissions of exactly the granted commands.
  std::vector<std::string> notification = members("notification");
  EXPECT_EQ(notification.front(), "allow-is-permission-granted");
  EXPECT_EQ(notification.back(), "allow-permission-state");
  // Sorting both sides checks set equality. Only the first and last entries are pinned to their
  // stated order above.
  std::sort(notification.begin(), notification.end());
  std::vector<std::string> expected;
  for (const std::string& c : kNotificationCommands) expected.push_back("allow-" + hyphenated(c));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notification, expected);
}

TEST(PermissionCatalogue, EveryDefaultMemberNamesAnEntry) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  for (const auto& [module, manifest] : catalogue) {
    for (const std::string& member : manifest.default_set->members) {
      if (module == "core") {
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // Strips the 8-character ":default" suffix. For example, "core:path:default" becomes
        // "core:path", which must be a module of the catalogue.
        const std::string target = member.substr(0, member.size() - 8);
        EXPECT_TRUE(target.starts_with("core:")) << member << " names a facility";
        EXPECT_EQ(catalogue.count(target), 1u) << member;
      } else {
        // Outside "core", members are bare ids of the same module's own permissions, with no
        // module prefix.
        EXPECT_EQ(member.find(':'), std::string::npos) << module << " " << member;
        ASSERT_EQ(manifest.permissions.count(member), 1u) << module << " " << member;
        EXPECT_TRUE(member.starts_with("allow-")) << module << " " << member;
      }
    }
  }
  // These core:app permissions exist but are kept out of its default set.
  const auto& app = catalogue.at("core:app").default_set->members;
  for (const char* left_out :
       {"allow-app-hide", "allow-app-show", "allow-default-window-icon", "allow-exit",
        "allow-fetch-data-store-identifiers", "allow-remove-data-store", "allow-set-app-theme",
        "allow-set-dock-visibility"}) {
    EXPECT_EQ(std::count(app.begin(), app.end(), left_out), 0) << left_out;
  }
  // Same command name, different modules, different permissions.
  EXPECT_EQ(catalogue.at("core:image").permissions.at("allow-new").allowed_commands,
            std::vector<std::string>{"new"});
  EXPECT_EQ(catalogue.at("core:menu").permissions.at("deny-new").denied_commands,
            std::vector<std::string>{"new"});
}

// Builds a configuration from three application hosts and one backend host, and keeps only its
// page permission table for the tests.
class PagePermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSettings settings;
    settings.hosts = {{"AppHost", "app.zanvo.test", settings::HostKind::kApplication},
                      {"CrmHost", "crm.zanvo.test", settings::HostKind::kApplication},
                      {"AgencyHost", "agency.zanvo.test", settings::HostKind::kApplication},
                      {"BackendHost", "backend.zanvo.test", settings::HostKind::kBackend}};
    Result<AppConfig> config = build_app_config(EmbeddedAssets{}, settings);
    ASSERT_TRUE(config.ok()) << config.error();
    // The hosts keep their order here, which fixes the order of the remote grants: app, then crm,
    // then agency.
    table_ = std::move(config)->page_permissions;
  }

  // Which grant of a key admits the page, by position; -1 when none.
  int matching_grant(const std::string& key, const char* address) const {
    // An address that fails to parse is a test failure and yields -1.
    std::optional<base::Url> url = base::Url::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    if (!url) return -1;
    // Grants are searched in stored order, and only remote grants with a pattern can match. Index
    // 0, the local grant, is never returned.
    const std::vector<CommandGrant>& grants = table_.allowed.at(key);
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const CallContext& c = grants[i].context;
      if (c.kind == CallContext::Kind::kRemote && c.pattern->matches(*url)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  PagePermissions table_;
};

TEST_F(PagePermissionsTest, SeventeenNotificationKeysWithFourGrantsEach) {
  std::vector<std::string> keys;
  for (const auto& [key, grants] : table_.allowed) keys.push_back(key);
  std::vector<std::string> expected;
  for (const std::string& c : kNotificationCommands) expected.push_back("plugin:notification|" + c);
  EXPECT_EQ(keys, expected);

  std::size_t total = 0;
  // Grant 1 is the local one without a pattern; grants 2 to 4 are one https pattern for each
  // application host, in settings order.
  const char* patterns[] = {nullptr, "https://app.zanvo.test/*", "https://crm.zanvo.test/*",
                            "https://agency.zanvo.test/*"};
  for (const auto& [key, grants] : table_.allowed) {
    ASSERT_EQ(grants.size(), 4u) << key;
    total += grants.size();
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const CommandGrant& g = grants[i];
      const std::string where = key + " grant " + std::to_string(i + 1);
      if (patterns[i] == nullptr) {
        EXPECT_EQ(g.context.kind, CallContext::Kind::kLocal) << where;
        EXPECT_FALSE(g.context.pattern.has_value()) << where;
      } else {
        ASSERT_EQ(g.context.kind, CallContext::Kind::kRemote) << where;
        ASSERT_TRUE(g.context.pattern.has_value()) << where;
        EXPECT_EQ(g.context.pattern->text(), patterns[i]) << where;
      }
      ASSERT_EQ(g.window_patterns.size(), 1u) << where;
      EXPECT_EQ(g.window_patterns[0].text(), "main") << where;
      EXPECT_TRUE(g.webview_patterns.empty()) << where;
      EXPECT_FALSE(g.scope_ref.has_value()) << where;
    }
  }
  // 17 keys with 4 grants each give 68. Nothing is denied and no scopes are set.
  EXPECT_EQ(total, 68u);
  EXPECT_TRUE(table_.denied.empty());
  EXPECT_TRUE(table_.scopes.empty());
  EXPECT_TRUE(table_.module_scopes.empty());
}

TEST_F(PagePermissionsTest, RemotePatternsAdmitOnlyFirstPartyPages) {
  struct Case {
    const char* address;
    int grant;  // 1..3 for the three hosts, -1 for none
  };
  // Only https on the default port with an exact application host matches, and the host is matched
  // case-insensitively. Explicit :443 counts as the default port. Another scheme, another port, a
  // subdomain, a look-alike prefix or suffix, and the backend host all miss.
  const Case cases[] = {
      {"https://crm.zanvo.test/deals/7?tab=notes#top", 2},
      {"https://crm.zanvo.test/", 2},
      {"https://app.zanvo.test/", 1},
      {"https://agency.zanvo.test/clients", 3},
      {"https://app.zanvo.test:443/x", 1},
      {"https://APP.zanvo.test/x", 1},
      {"http://app.zanvo.test/", -1},
      {"https://app.zanvo.test:8443/", -1},
      {"https://eu.app.zanvo.test/", -1},
      {"https://evilapp.zanvo.test/", -1},
      {"https://backend.zanvo.test/", -1},
      {"https://app.zanvo.test.evil/", -1},
      {"wss://app.zanvo.test/", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matching_grant("plugin:notification|notify", c.address), c.grant) << c.address;
  }
}

TEST(LabelPattern, MatchesGlobsCaseSensitively) {
  struct Case {
    const char* glob;
    const char* label;
    bool matches;
  };
  // '*' matches any run of characters, including none, and '?' matches exactly one. So "m?in"
  // misses "min", and letter case must agree.
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false},     {"main", "main2", false},
      {"main", "", false},        {"ma*", "main", true},       {"*", "", true},
      {"*", "anything", true},    {"m?in", "main", true},      {"m?in", "min", false},
      {"*-view", "a-view", true}, {"*-view", "a-View", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LabelPattern(c.glob).matches(c.label), c.matches) << c.glob << " vs " << c.label;
  }
}

TEST(ResolveCapabilities, ExpandsSetsAcrossModulesAndReportsUnknownNames) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  Capability capability;
  capability.identifier = "test";
  capability.windows = {"main"};
  capability.local = true;
  // "core:default" expands through core's own default set into each core module's defaults, so
  // core:app's version command is granted while exit, left out of that set, is not.
  capability.permissions = {"core:default", "dialog:allow-ask", "dialog:allow-confirm",
                            "opener:default", "updater:deny-install"};
  Result<PagePermissions> table = resolve_capabilities({capability}, catalogue);
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(table->allowed.count("plugin:app|version"), 1u);
  EXPECT_EQ(table->allowed.count("plugin:event|emit_to"), 1u);
  EXPECT_EQ(table->allowed.count("plugin:app|exit"), 0u);
  EXPECT_EQ(table->allowed.count("plugin:opener|open_url"), 1u);
  ASSERT_EQ(table->allowed.count("plugin:dialog|message"), 1u);
  // dialog allow-ask and allow-confirm both allow the "message" command, yet it receives a single
  // grant.
  EXPECT_EQ(table->allowed.at("plugin:dialog|message").size(), 1u)
      << "a command reached twice is granted once";
  ASSERT_EQ(table->denied.count("plugin:updater|install"), 1u);
  ASSERT_EQ(table->module_scopes.count("opener"), 1u);
  // opener:default includes allow-default-urls, whose scope lists four URL entries; those become
  // the module scope's allow list.
  EXPECT_EQ(table->module_scopes.at("opener").allow.size(), 4u);

  // The three refusals are an unknown id in a known module, an unknown module and a name with no
  // module. Each error must name the capability identifier "test".
  for (const char* bad : {"notification:no-such", "nowhere:default", "default"}) {
    capability.permissions = {bad};
    Result<PagePermissions> refused = resolve_capabilities({capability}, catalogue);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.error().find("test"), std::string::npos) << refused.error();
  }
}

}  // namespace
}  // namespace zanvo::config
