// Building a window's widgets (the toplevel, its menu bar and the web view with its scripts),
// showing it once its creation is complete, and releasing the widgets again.
#include <cmath>
#include <memory>
#include <thread>

#include "base/random.h"
#include "platform/backend/backend_core.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/unserved_filter.h"
#include "platform/gtk/website_data.h"
#include "platform/gtk/window_internal.h"
#include "platform/internal_urls.h"
#include "platform/webview/css_colour.h"

namespace zanvo::platform::gtk {
namespace {

std::string start_address(const config::WindowUrl& url) {
  if (const auto* external = std::get_if<config::ExternalUrl>(&url)) return external->url.href();
  std::string path = std::get<config::AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(kAppScheme) + "://localhost/" + path;
}

gint pixels(double length) { return static_cast<gint>(std::lround(length)); }

void add_style(GtkWidget* widget, const std::string& rule) {
  GObjectPtr<GtkCssProvider> css{gtk_css_provider_new()};
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  UserScriptPtr script{webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr)};
  webkit_user_content_manager_add_script(content, script.get());
}

// Scripts: the bridge first, then the dialog guard (so a facility may still replace a dialog
// in the main frame) with the input helper in its own world, the window's own, the
// facilities'; last the frame helper, in its own world.
WebKitUserContentManager* new_content_manager(WebWindow* self, const std::string& channel_key,
                                              const std::vector<std::string>& window_scripts,
                                              const std::vector<std::string>& page_scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  connect_page_bridge(content, self);
  add_top_frame_script(content, bridge_script(channel_key));
  guard_engine_prompts(content, self);
  for (const std::string& source : window_scripts) add_top_frame_script(content, source);
  for (const std::string& source : page_scripts) add_top_frame_script(content, source);
  watch_frames(content, self);
  return content;
}

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            bool javascript) {
  GObjectPtr<WebKitSettings> settings{webkit_settings_new()};
  webkit_settings_set_enable_javascript(settings.get(), javascript);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, "settings", settings.get(),
                                      nullptr));
}

void set_size_limits(GtkWindow* window, const config::WindowConfig& def) {
  GdkGeometry geometry{};
  unsigned hints = 0;
  if (def.min_width || def.min_height) {
    geometry.min_width = pixels(def.min_width.value_or(0));
    geometry.min_height = pixels(def.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (def.max_width || def.max_height) {
    geometry.max_width = pixels(def.max_width.value_or(G_MAXSHORT));
    geometry.max_height = pixels(def.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

// The toplevel as the window's definition describes it; not shown yet.
GtkWidget* new_toplevel(const config::WindowConfig& def) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, def.title.c_str());
  gtk_window_set_default_size(window, pixels(def.width), pixels(def.height));
  set_size_limits(window, def);
  if (def.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (def.x && def.y) {
    gtk_window_move(window, pixels(*def.x), pixels(*def.y));
  }
  gtk_window_set_resizable(window, def.resizable);
  gtk_window_set_decorated(window, def.decorations);
  gtk_window_set_deletable(window, def.closable);
  gtk_window_set_keep_above(window, def.always_on_top);
  gtk_window_set_keep_below(window, def.always_on_bottom);
  if (def.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_focus_on_map(window, def.focus);
  if (def.fullscreen) gtk_window_fullscreen(window);
  if (def.maximized) gtk_window_maximize(window);
  return widget;
}

// The window and the web view both show the colour, so nothing else flashes before or behind
// the page.
void paint_background(GtkWidget* window, WebKitWebView* view, const config::Color& colour) {
  add_style(window, "window { background-color: " + webview::css_rgba(colour) + "; }");
  GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
}

void set_icon(GtkWindow* window, const config::Image& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != 4ull * icon.width * icon.height) {
    return;
  }
  GBytesPtr bytes{g_bytes_new(icon.rgba.data(), icon.rgba.size())};
  GObjectPtr<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4))};
  gtk_window_set_icon(window, pixbuf.get());
}

GtkWidget* new_menu_bar(GtkWindow* window, const Menu& menu, MenuActions& actions) {
  GObjectPtr<GtkAccelGroup> accels{gtk_accel_group_new()};
  gtk_window_add_accel_group(window, accels.get());
  GtkWidget* bar = build_menu_bar(menu, actions, accels.get());
  // The bar is transparent by default; it keeps the theme's own background so its text
  // stays readable whatever colour the window has.
  add_style(bar, "menubar { background-color: @theme_bg_color; }");
  return bar;
}

// The toolkit's objects of a window, released together on the main thread.
struct Widgets {
  GtkWidget* window;
  GObjectPtr<WebKitUserContentManager> content;
};

gboolean release_widgets(gpointer data) {
  auto* widgets = static_cast<Widgets*>(data);
  if (widgets->window != nullptr) gtk_widget_destroy(widgets->window);
  delete widgets;  // the content manager with it
  return G_SOURCE_REMOVE;
}

}  // namespace

WebWindow::WebWindow(BackendCore& core, const WindowSpec& spec)
    : WindowImpl(spec.definition.label),
      core_(core),
      spec_(spec),
      load_order_(start_address(spec.definition.url)),
      channel_key_(base::uuid_v4_simple()),
      trusted_(core.config().page_permissions, spec.definition.label),
      dialog_key_(base::uuid_v4_simple()),
      main_thread_(std::this_thread::get_id()) {}

WebWindow::~WebWindow() {
  if (content_ != nullptr) g_signal_handlers_disconnect_by_data(content_, this);
  if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  auto* widgets = new Widgets{window_, GObjectPtr<WebKitUserContentManager>(content_)};
  // A handle kept by a worker thread can be the last owner; the toolkit is not thread-safe.
  if (std::this_thread::get_id() == main_thread_) {
    release_widgets(widgets);
  } else {
    g_idle_add(release_widgets, widgets);
  }
}

base::Result<void> WebWindow::open(WebKitWebContext* context,
                                   const std::vector<std::string>& page_scripts,
                                   const std::optional<Menu>& menu) {
  const config::WindowConfig& def = spec_.definition;
  content_ = new_content_manager(this, channel_key_, spec_.initialization_scripts, page_scripts);
  web_view_ = new_web_view(context, content_, def.javascript);
  window_ = new_toplevel(def);
  if (def.background_color) paint_background(window_, web_view_, *def.background_color);
  set_icon(GTK_WINDOW(window_), core_.config().default_window_icon);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menu) {
    gtk_box_pack_start(GTK_BOX(box), new_menu_bar(GTK_WINDOW(window_), *menu, *this), FALSE, FALSE,
                       0);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);

  connect_window_events(window_, this);
  connect_navigation(web_view_, this);
  connect_engine_prompts(web_view_, this);

  // Nothing loads before the rule that closes the local host name to pages is in place.
  std::string filters =
      cache_folder(context, core_.config().identity.identifier) + "/content-filters";
  with_unserved_filter(filters, [weak = weak_from_this()](WebKitUserContentFilter* filter) {
    if (auto self = weak.lock()) self->filter_ready(filter);
  });

  // Shown and loaded once the window's creation has run its course, so the saved state
  // (applied by the window-state facility when the window is created) is in place before
  // the first frame and before the start address begins to load.
  auto* later = new std::weak_ptr<WebWindow>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<WebWindow>*>(data)->lock()) self->first_show();
        return G_SOURCE_REMOVE;
      },
      later, [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
  return {};
}

void WebWindow::filter_ready(WebKitUserContentFilter* filter) {
  if (content_ != nullptr && filter != nullptr) {
    webkit_user_content_manager_add_filter(content_, filter);
  }
  if (std::optional<std::string> url = load_order_.rule_ready()) load_now(*url);
}

void WebWindow::first_show() {
  if (require_window().ok() == false) return;
  if (spec_.definition.visible) gtk_widget_show(window_);
  if (std::optional<std::string> url = load_order_.window_shown()) load_now(*url);
}

void WebWindow::start_load_answered() {
  std::optional<std::string> next = load_order_.start_answered();
  if (!next) return;
  // Not from inside the engine's signal that reported the answer.
  struct Later {
    std::weak_ptr<WebWindow> window;
    std::string url;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        if (auto self = later->window.lock()) self->load_now(later->url);
        return G_SOURCE_REMOVE;
      },
      new Later{weak_from_this(), std::move(*next)},
      [](gpointer data) { delete static_cast<Later*>(data); });
}

}  // namespace zanvo::platform::gtk
