/*
 * Builds the permission catalogue from one constant table of modules. For each module,
 * build_module derives an allow- and a deny- permission per command, a default set listing the
 * stated members in order, and then any extra permissions, which may carry URL scope entries.
 * build_permission_catalogue keys each resulting manifest by the module's key; nothing here grants
 * a call, since resolve_capabilities later expands references into this catalogue.
 */
#include "config/permission_catalogue.h"

#include <initializer_list>
#include <string_view>

namespace zanvo::config {
namespace {

using Names = std::initializer_list<std::string_view>;

// A permission outside the allow-/deny- pair that every command gets.
struct ExtraPermission {
  // Permission id, used verbatim, e.g. "allow-ask".
  std::string_view id;
  // Commands the permission allows; "allow-ask" and "allow-confirm" both allow "message".
  Names allowed;
  // Commands it denies, as the deny-ask and deny-confirm entries of dialog do.
  Names denied;
  std::initializer_list<std::string_view> allowed_urls;  // scope entries {"url": ...}
};

// One module of the catalogue as the table states it; build_module turns it into a ModuleManifest.
struct ModuleData {
  // Catalogue key; core modules keep their "core:" prefix here, which command_key strips when
  // forming call keys.
  std::string_view key;
  // Raw command names with underscores; each yields an allow- and a deny- permission.
  Names commands;
  Names default_members;  // in the order the default set lists them
  // Empty for most modules; only dialog and opener add permissions beyond the generated pairs.
  std::initializer_list<ExtraPermission> extras = {};
};

// The platform-version command of core:app; it reports the platform's own version.
constexpr std::string_view kPlatformVersion = "platform_version";

// Bare default members such as "allow-version" resolve inside their own module, while the "core"
// entry has no commands and its default set only points at the other core modules' default sets
// through full "module:id" references.
const ModuleData kModules[] = {
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
      "fetch_data_store_identifiers", "identifier", "name", "register_listener",
      "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "version", kPlatformVersion},
     {"allow-version", "allow-name", "allow-platform-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
      "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
      "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_fullscreen_on_monitor",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-activity-name",
      "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
    {"deep-link",
     {"get_current", "is_registered", "register", "unregister"},
     {"allow-get-current"}},
    {"dialog",
     {"message", "open", "save"},
     {"allow-message", "allow-save", "allow-open"},
     {{"allow-ask", {"message"}, {}, {}},
      {"allow-confirm", {"message"}, {}, {}},
      {"deny-ask", {}, {"message"}, {}},
      {"deny-confirm", {}, {"message"}, {}}}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"},
     {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
      "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
      "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
      "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
      "allow-delete-channel", "allow-create-channel", "allow-permission-state"}},
    {"opener",
     {"open_path", "open_url", "reveal_item_in_dir"},
     {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
     {{"allow-default-urls", {}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}}}},
    {"updater",
     {"check", "download", "download_and_install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    {"window-state",
     {"filename", "restore_state", "save_window_state"},
     {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
};

// Maps command names to permission ids: "platform_version" becomes "platform-version", giving
// "allow-platform-version" as core:app's default set lists it.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Copies the view list into owned strings, keeping order.
std::vector<std::string> to_strings(Names names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// Keys the permission by its id; emplace leaves an existing entry in place, so a later permission
// reusing an id is dropped.
void add(ModuleManifest& module, Permission permission) {
  // The id is copied first because permission is moved into the map in the same call, and argument
  // evaluation order is unspecified.
  std::string id = permission.id;
  module.permissions.emplace(std::move(id), std::move(permission));
}

// Named sets and the scope schema stay empty, so references resolve only to the default set or a
// permission.
ModuleManifest build_module(const ModuleData& data) {
  ModuleManifest module;
  // The default set always exists, with id "default" and the members in table order, which is the
  // order expand grants them.
  module.default_set = PermissionSet{"default", "", to_strings(data.default_members)};
  for (std::string_view command : data.commands) {
    // The permission keeps the raw command name, while its id uses the hyphenated form: "set_icon"
    // gives "allow-set-icon" allowing "set_icon".
    const std::string name = hyphenated(command);
    Permission allow;
    allow.id = "allow-" + name;
    allow.allowed_commands = {std::string(command)};
    add(module, std::move(allow));
    // The deny- permission mirrors allow- and is in no default set, so it only takes effect when a
    // capability names it.
    Permission deny;
    deny.id = "deny-" + name;
    deny.denied_commands = {std::string(command)};
    add(module, std::move(deny));
  }
  // Extras are added after the generated pairs, so a generated id wins over an extra with the same
  // id.
  for (const ExtraPermission& extra : data.extras) {
    Permission permission;
    permission.id = std::string(extra.id);
    permission.allowed_commands = to_strings(extra.allowed);
    permission.denied_commands = to_strings(extra.denied);
    // Scope is set only when URLs are given; dialog's extras stay scope-free.
    if (extra.allowed_urls.size() > 0) {
      std::vector<base::Json> scope;
      for (std::string_view url : extra.allowed_urls) {
        // Each URL becomes an object {"url": pattern}; opener's allow-default-urls gets four, and
        // since it has no commands the resolver files them under the module's scope rather than
        // any command.
        scope.push_back(base::Json{{"url", std::string(url)}});
      }
      permission.allowed_scope = std::move(scope);
    }
    add(module, std::move(permission));
  }
  return module;
}

}  // namespace

// Each module key appears once in the table, so emplace adds every manifest; the map orders
// modules by key, not by table order.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const ModuleData& data : kModules) {
    catalogue.emplace(std::string(data.key), build_module(data));
  }
  return catalogue;
}

}  // namespace zanvo::config
