/*
 * Builds and drives one desktop window that holds a single web view on GTK and WebKit. open() sets
 * up the content manager (a bridge script carrying a per-window key, plus a frame watcher in an
 * isolated world), the settings, the geometry and the signal trampolines. Every load then waits
 * for the content filter, and the first show waits for an idle callback. The navigation policy
 * sorts each request into a main-frame or sub-frame load, using the program's own loads, frame
 * announcements, redirect state and an asynchronous frame probe. Only main-frame loads reach
 * spec_.on_navigation, and decided_main_ lets the load-failed and response stages reuse that
 * verdict. Page commands arrive on the IPC channel, are checked against channel_key_, and are
 * forwarded to the core while the reply stays alive until it is answered.
 */
#include "platform/gtk/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/diag.h"
#include "base/json.h"
#include "base/random.h"
#include "platform/core/core.h"
#include "platform/gtk/gtk_scripts.h"
#include "platform/gtk/unserved_filter.h"
#include "platform/internal_urls.h"
#include "platform/webview/hand_over_gate.h"
#include "platform/webview/page_origin.h"

namespace zanvo::platform::gtk {
namespace {

// Name of the reply-capable script message handler that carries page commands; it is registered in
// the page's default world.
constexpr const char* kIpcChannel = "zanvoIpc";
// Name of the plain message handler registered in kHelperWorld, on which the frame watcher script
// announces frame addresses.
constexpr const char* kFrameChannel = "zanvoFrame";
// The isolated script world of the frame helpers: pages cannot see or reach into it.
constexpr const char* kHelperWorld = "zanvo-frames";
// How long a held navigation decision waits for the frame probe script before it is settled with
// no frame report.
constexpr guint kProbeTimeoutMs = 1500;

// Every trampoline below receives the window as its data, passed as `this` by g_signal_connect in
// open().
WebWindow* self_of(gpointer data) { return static_cast<WebWindow*>(data); }

// Puts an address into the form href() gives, so that the sets keyed by href match what the policy
// stage sees; input that does not parse is kept unchanged.
std::string normalized(std::string_view uri) {
  std::optional<base::Url> url = base::Url::parse(uri);
  return url ? url->href() : std::string(uri);
}

// An external address is used as is. An app path loses its leading slashes and goes under the app
// scheme's localhost host, so "/index.html" becomes "<scheme>://localhost/index.html" and ""
// becomes the host's root.
std::string start_address(const config::WindowUrl& url) {
  if (const auto* external = std::get_if<config::ExternalUrl>(&url)) return external->url.href();
  std::string path = std::get<config::AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(kAppScheme) + "://localhost/" + path;
}

// Alpha arrives as 0–255 and is written as a fraction with four decimals: 128 gives 128/255 =
// 0.5020. The longest possible output fits easily in 64 bytes.
std::string css_colour(const config::Color& colour) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", colour.red, colour.green, colour.blue,
                colour.alpha / 255.0);
  return text;
}

// --- Signal trampolines ---

gboolean on_configure_event(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer data) {
  // The event carries logical coordinates; on_configure multiplies them by the scale factor.
  self_of(data)->on_configure(event->x, event->y, event->width, event->height);
  // FALSE lets the toolkit's own handlers see the event as well.
  return FALSE;
}

gboolean on_window_state_event(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
  self_of(data)->on_state_changed(event->new_window_state);
  return FALSE;
}

// Only reports the request. Returning FALSE lets the default handler destroy the window, which
// then leads to on_destroy.
gboolean on_delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  self_of(data)->on_close_requested();
  return FALSE;  // closing goes ahead
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) { self_of(data)->on_destroyed(); }

// The load event is passed on as an int because the member function takes an int.
void on_load_changed_signal(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  self_of(data)->on_load_changed(static_cast<int>(event));
}

gboolean on_load_failed_signal(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                               const gchar* failing_uri, GError* error, gpointer data) {
  // A null error is not a cancellation. Both a network cancel and a load interrupted by a policy
  // change (what ignoring a decision produces) count as cancelled.
  bool cancelled = error != nullptr &&
                   (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                    g_error_matches(error, WEBKIT_POLICY_ERROR,
                                    WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
  // TRUE tells the engine the failure is handled, so it shows no error page; a null failing
  // address is passed as "".
  return self_of(data)->on_load_failed(failing_uri != nullptr ? failing_uri : "", cancelled)
             ? TRUE
             : FALSE;
}

// Every decision is claimed by returning TRUE, so decide_policy must use or ignore each one,
// either at once or later through the frame probe.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  self_of(data)->decide_policy(decision, static_cast<int>(type));
  return TRUE;
}

// The request is only reported to the program; returning nullptr refuses the view.
GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  self_of(data)->on_window_requested(action);
  return nullptr;  // no window is ever created for a page
}

// If the message cannot be turned into JSON, json stays empty and the key check in on_page_message
// rejects the call.
gboolean on_ipc_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                        WebKitScriptMessageReply* reply, gpointer data) {
  std::string json;
  if (char* text = jsc_value_to_json(value, 0)) {
    json = text;
    g_free(text);
  }
  // The answer may come later (a command that waits on the desktop): the reply and the
  // page's script context are kept until then.
  webkit_script_message_reply_ref(reply);
  // The context reference lets jsc_value_new_from_json encode the answer in the page's context
  // after this handler has returned.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Each branch of the callback answers once and then drops both the reply and the context
  // references taken above. The answer text is JSON that gets parsed back into a page value.
  self_of(data)->on_page_message(json, [reply, context](base::Result<std::string> answer) {
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    } else if (JSCValue* encoded = jsc_value_new_from_json(context, answer->c_str())) {
      webkit_script_message_reply_return_value(reply, encoded);
      g_object_unref(encoded);
    } else {
      webkit_script_message_reply_return_error_message(reply, "the answer could not be encoded");
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  // TRUE tells the engine a reply will be given, possibly later.
  return TRUE;
}

// Only string values from the helper world's frame watcher are taken; any other value is dropped.
void on_frame_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A missing or non-string value is ignored, so no announcement is made for it.
  if (value == nullptr || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  self_of(data)->on_frame_announcement(text ? text : "");
  g_free(text);
}

// The about dialog is destroyed on any response, including close.
void on_about_response(GtkDialog* dialog, gint /*response*/, gpointer /*data*/) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A frame probe in flight: the held decision and a weak way back to the window.
struct Probe {
  // Weak, so a probe that outlives its window never reaches into a freed object.
  std::weak_ptr<WebWindow> window;
  // Reference taken in probe_frames and released only by the last holder, so the engine keeps the
  // decision alive while it waits.
  WebKitPolicyDecision* decision;  // referenced
  std::string uri;
  std::string referrer;
  bool gesture;
  // Source id of the pending timeout; it is set to zero once the source has been removed or has
  // fired.
  guint timeout = 0;
  // Ensures the decision is used or ignored exactly once, whichever of the two callbacks comes
  // first.
  bool answered = false;
  // Count of the two callbacks that may still touch the probe; the probe is freed when both are
  // done.
  int holders = 2;  // the evaluation callback and the timeout
};

// The last holder drops the decision reference and frees the probe, whichever callback that turns
// out to be.
void release_probe(Probe* probe) {
  if (--probe->holders == 0) {
    g_object_unref(probe->decision);
    delete probe;
  }
}

// The first caller settles the decision and later calls do nothing. With the window gone, the
// decision is ignored so the load does not go ahead unjudged.
void settle_probe(Probe* probe, const std::optional<webview::FrameReport>& frames) {
  if (probe->answered) return;
  probe->answered = true;
  if (auto window = probe->window.lock()) {
    window->finish_probe(probe->decision, probe->uri, probe->referrer, probe->gesture, frames);
  } else {
    webkit_policy_decision_ignore(probe->decision);  // the window is gone
  }
}

void on_probe_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::optional<webview::FrameReport> frames;
  if (value != nullptr && jsc_value_is_object(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      base::Json answer = base::read_json(json);
      g_free(json);
      if (answer.is_object() && answer.contains("count") && answer["count"].is_number_unsigned() &&
          answer.contains("addresses") && answer["addresses"].is_array()) {
        frames.emplace();
        frames->count = answer["count"].get<std::size_t>();
        for (const auto& entry : answer["addresses"]) {
          if (entry.is_string()) frames->addresses.push_back(entry.get<std::string>());
        }
      }
    }
  }
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  // While the timeout is still pending, it is removed and its hold dropped here, so
  // on_probe_timeout cannot later run on a freed probe. A timeout that has already fired has
  // zeroed the id and released its own hold.
  if (probe->timeout != 0 && !probe->answered) {
    g_source_remove(probe->timeout);
    probe->timeout = 0;
    release_probe(probe);  // the timeout's hold
  }
  settle_probe(probe, frames);
  // Drops the evaluation callback's own hold.
  release_probe(probe);
}

// Settles with no frame report. The id is zeroed first because returning G_SOURCE_REMOVE ends the
// source, and the evaluation callback must not remove it a second time.
gboolean on_probe_timeout(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->timeout = 0;
  settle_probe(probe, std::nullopt);
  release_probe(probe);
  return G_SOURCE_REMOVE;
}

// A MIME type the engine cannot show counts as a download. Otherwise a Content-Disposition header
// decides: lower-cased and stripped of leading spaces and tabs, "  Attachment; filename=a" is a
// download and "inline" is not. Missing headers mean no download.
bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  std::string value(disposition);
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  value.erase(0, value.find_first_not_of(" \t"));
  // rfind from position 0 is a prefix test.
  return value.rfind("attachment", 0) == 0;
}

}  // namespace

// A fresh key for each window lets on_page_message tell the bridge's calls apart. The constructing
// thread is recorded so the destructor knows where the toolkit may be used.
WebWindow::WebWindow(AppCore& core, const WindowSpec& spec)
    : WindowImpl(spec.definition.label),
      core_(core),
      spec_(spec),
      channel_key_(base::uuid_v4_simple()),
      main_thread_(std::this_thread::get_id()) {}

namespace {

// The toolkit's objects of a window, released together on the main thread.
struct Widgets {
  // Null once the widget has been destroyed (see on_destroyed), in which case it is skipped.
  GtkWidget* window;
  WebKitUserContentManager* content;
};

// Has the idle-callback signature so the destructor can either call it directly or queue it for
// the main loop; it frees the Widgets box in both cases.
gboolean release_widgets(gpointer data) {
  auto* widgets = static_cast<Widgets*>(data);
  if (widgets->window != nullptr) gtk_widget_destroy(widgets->window);
  if (widgets->content != nullptr) g_object_unref(widgets->content);
  delete widgets;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Signals are disconnected first so that none of them can call into this object while the widgets
// are being torn down; after on_destroyed only the content manager is still set.
WebWindow::~WebWindow() {
  if (content_ != nullptr) g_signal_handlers_disconnect_by_data(content_, this);
  if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  auto* widgets = new Widgets{window_, content_};
  // A handle kept by a worker thread can be the last owner; the toolkit is not thread-safe.
  if (std::this_thread::get_id() == main_thread_) {
    release_widgets(widgets);
  } else {
    // An idle source runs on the default main context, so the widgets die on the thread that owns
    // the toolkit.
    g_idle_add(release_widgets, widgets);
  }
}

base::Result<void> WebWindow::open(WebKitWebContext* context,
                                   const std::vector<std::string>& page_scripts,
                                   const std::optional<Menu>& menu) {
  const config::WindowConfig& def = spec_.definition;

  // Scripts: the bridge first, then the window's own, then the facilities'.
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_,
                   (std::string("script-message-with-reply-received::") + kIpcChannel).c_str(),
                   G_CALLBACK(on_ipc_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kIpcChannel,
                                                                         nullptr);
  g_signal_connect(content_, (std::string("script-message-received::") + kFrameChannel).c_str(),
                   G_CALLBACK(on_frame_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kFrameChannel,
                                                                       kHelperWorld);
  std::string bridge(gtk_script("bridge"));
  // Only the first "@KEY@" is replaced; 5 is the placeholder's length.
  if (std::size_t at = bridge.find("@KEY@"); at != std::string::npos) {
    bridge.replace(at, 5, channel_key_);
  }
  std::vector<std::string> scripts{bridge};
  scripts.insert(scripts.end(), spec_.initialization_scripts.begin(),
                 spec_.initialization_scripts.end());
  scripts.insert(scripts.end(), page_scripts.begin(), page_scripts.end());
  // These scripts are injected into the top frame only, at document start, so sub-frames never
  // receive the bridge or its key.
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  // The watcher runs in every frame but in the isolated world, so pages cannot see or fake it.
  std::string watch(gtk_script("frame_watch"));
  WebKitUserScript* watcher = webkit_user_script_new_for_world(
      watch.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kHelperWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, watcher);
  webkit_user_script_unref(watcher);

  // Clipboard access from script and developer tools are always off; only JavaScript itself
  // follows the window's config.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, def.javascript);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content_, "settings", settings,
                                           nullptr));
  // Only this function's reference to the settings is dropped here; the view was built with them.
  g_object_unref(settings);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, def.title.c_str());
  // Sizes in the config are fractional and rounded to whole logical pixels.
  gtk_window_set_default_size(window, static_cast<gint>(std::lround(def.width)),
                              static_cast<gint>(std::lround(def.height)));
  GdkGeometry geometry{};
  unsigned hints = 0;
  // When only one minimum is set, the other becomes 0.
  if (def.min_width || def.min_height) {
    geometry.min_width = static_cast<gint>(std::lround(def.min_width.value_or(0)));
    geometry.min_height = static_cast<gint>(std::lround(def.min_height.value_or(0)));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (def.max_width || def.max_height) {
    // A missing maximum becomes G_MAXSHORT, so setting only max_width leaves the height
    // effectively unbounded.
    geometry.max_width = static_cast<gint>(std::lround(def.max_width.value_or(G_MAXSHORT)));
    geometry.max_height = static_cast<gint>(std::lround(def.max_height.value_or(G_MAXSHORT)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  // Centring wins over an explicit position, and a position is applied only when both x and y are
  // given.
  if (def.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (def.x && def.y) {
    gtk_window_move(window, static_cast<gint>(std::lround(*def.x)),
                    static_cast<gint>(std::lround(*def.y)));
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

  // The colour goes into a CSS rule on the window and also becomes the web view's own background.
  if (def.background_color) {
    // The window and the web view both show the colour, so nothing else flashes before or
    // behind the page.
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + css_colour(*def.background_color) + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GdkRGBA rgba{def.background_color->red / 255.0, def.background_color->green / 255.0,
                 def.background_color->blue / 255.0, def.background_color->alpha / 255.0};
    webkit_web_view_set_background_color(web_view_, &rgba);
  }

  const config::Image& icon = core_.config().default_window_icon;
  // The icon is used only when the buffer is exactly width × height × 4 bytes; a 32×32 icon, for
  // example, needs 4096 bytes. Anything else leaves the window without an icon.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == 4ull * icon.width * icon.height) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menu) {
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accels);
    GtkWidget* bar = build_menu_bar(*menu, *this, accels);
    // Only this function's reference to the accel group is dropped; the window has been given the
    // group.
    g_object_unref(accels);
    // The bar is transparent by default; it keeps the theme's own background so its text
    // stays readable whatever colour the window has.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "menubar { background-color: @theme_bg_color; }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  }
  // The web view takes all the space below the optional menu bar.
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  // Only the contents are shown here; the window itself is shown in first_show.
  gtk_widget_show_all(box);

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state_event), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed_signal), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed_signal), this);

  // Nothing loads before the rule that closes the local host name to pages is in place.
  filter_pending_ = true;
  // The filter is stored under the user cache directory, in a folder named by the program's
  // identifier.
  std::string filters = std::string(g_get_user_cache_dir()) + "/" +
                        core_.config().identity.identifier + "/content-filters";
  // The filter may be ready after the window is gone; the weak pointer keeps the callback from
  // reaching a freed window.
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

// A nullptr filter means compiling failed; the wait still ends, and the deferred load starts
// without the rule.
void WebWindow::filter_ready(WebKitUserContentFilter* filter) {
  if (content_ != nullptr && filter != nullptr) {
    webkit_user_content_manager_add_filter(content_, filter);
  }
  filter_pending_ = false;
  // Only the last address asked for while waiting is kept, so an earlier deferred navigation is
  // replaced.
  if (deferred_load_) {
    std::string url = std::move(*deferred_load_);
    deferred_load_.reset();
    (void)navigate(url);
  }
}

// Does nothing if the window was closed before the idle callback ran.
void WebWindow::first_show() {
  if (require_window().ok() == false) return;
  if (spec_.definition.visible) gtk_widget_show(window_);
  // A page asked for in the meantime (a link the program was launched with) wins.
  if (!navigated_) (void)navigate(start_address(spec_.definition.url));
}

// --- Window operations ---

base::Result<void> WebWindow::require_window() const {
  if (window_ == nullptr || web_view_ == nullptr) return base::error("the window is closed");
  return {};
}

// Never below 1, so the integer divisions in set_position and set_size cannot divide by zero.
int WebWindow::scale() const {
  return window_ == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(window_));
}

// The normalized address goes into own_loads_, so decide_navigation treats the matching request as
// a main-frame load started by the program itself.
base::Result<void> WebWindow::navigate(const std::string& url) {
  if (auto ok = require_window(); !ok) return ok;
  navigated_ = true;
  if (filter_pending_) {
    deferred_load_ = url;  // loaded as soon as the content rule is in place
    return {};
  }
  own_loads_.insert(normalized(url));
  webkit_web_view_load_uri(web_view_, url.c_str());
  return {};
}

base::Result<void> WebWindow::reload() {
  if (auto ok = require_window(); !ok) return ok;
  // The current address is marked as the program's own so the reload is judged as a program load
  // and not probed.
  if (const char* uri = webkit_web_view_get_uri(web_view_)) own_loads_.insert(normalized(uri));
  webkit_web_view_reload(web_view_);
  return {};
}

base::Result<std::string> WebWindow::url() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  const char* uri = webkit_web_view_get_uri(web_view_);
  if (uri == nullptr) return base::error("the web view shows no page");
  return std::string(uri);
}

base::Result<void> WebWindow::unminimize() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::show() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_widget_show(window_);
  return {};
}

base::Result<void> WebWindow::set_focus() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::maximize() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::set_fullscreen(bool on) {
  if (auto ok = require_window(); !ok) return ok;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  return {};
}

base::Result<void> WebWindow::set_decorations(bool on) {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_set_decorated(GTK_WINDOW(window_), on);
  return {};
}

base::Result<void> WebWindow::set_position(PhysicalPosition position) {
  if (auto ok = require_window(); !ok) return ok;
  // Physical coordinates are converted to logical ones by integer division, so x = 301 at scale 2
  // moves the window to 150.
  gtk_window_move(GTK_WINDOW(window_), position.x / scale(), position.y / scale());
  return {};
}

base::Result<void> WebWindow::set_size(PhysicalSize size) {
  if (auto ok = require_window(); !ok) return ok;
  // A zero size is refused. Division by the scale truncates, and max(1, …) keeps at least one
  // pixel: a width of 1 at scale 2 gives 0, which becomes 1.
  if (size.width == 0 || size.height == 0) return base::error("a window size must not be zero");
  auto factor = static_cast<std::uint32_t>(scale());
  gtk_window_resize(GTK_WINDOW(window_), static_cast<gint>(std::max(1u, size.width / factor)),
                    static_cast<gint>(std::max(1u, size.height / factor)));
  return {};
}

base::Result<void> WebWindow::close() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_close(GTK_WINDOW(window_));
  return {};
}

base::Result<bool> WebWindow::is_maximized() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

base::Result<bool> WebWindow::is_minimized() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  // state_ is updated only by window-state-event, so it reads 0 (not minimized) until the first
  // such event arrives.
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

base::Result<bool> WebWindow::is_fullscreen() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

base::Result<bool> WebWindow::is_decorated() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

base::Result<bool> WebWindow::is_visible() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  return gtk_widget_get_visible(window_) != FALSE;
}

base::Result<PhysicalSize> WebWindow::inner_size() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // gtk_window_get_size gives logical pixels; they are multiplied by the scale and clamped at
  // zero.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale())),
                      static_cast<std::uint32_t>(std::max(0, height * scale()))};
}

base::Result<PhysicalPosition> WebWindow::outer_position() {
  if (auto ok = require_window(); !ok) return base::error(ok.error());
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // An unrealized window has no GdkWindow, so its requested position stands in for the frame
  // position.
  if (gdk_window == nullptr) {
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
  }
  GdkRectangle frame{};
  // Frame extents include the decorations, so this is the outer corner, not the client area.
  gdk_window_get_frame_extents(gdk_window, &frame);
  return PhysicalPosition{frame.x * scale(), frame.y * scale()};
}

std::vector<Monitor> WebWindow::monitors() {
  // With the window closed, the default display is used, so monitors can still be listed.
  GdkDisplay* display =
      window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  std::vector<Monitor> out;
  if (display == nullptr) return out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor's own scale factor turns its logical geometry into physical pixels.
    int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    out.push_back({{area.x * factor, area.y * factor},
                   {static_cast<std::uint32_t>(std::max(0, area.width * factor)),
                    static_cast<std::uint32_t>(std::max(0, area.height * factor))}});
  }
  return out;
}

// --- Events ---

void WebWindow::on_configure(int x, int y, int width, int height) {
  // Events are emitted only when a value actually changed; the first configure event emits both,
  // since nothing has been recorded yet.
  PhysicalPosition position{x * scale(), y * scale()};
  PhysicalSize size{static_cast<std::uint32_t>(std::max(0, width * scale())),
                    static_cast<std::uint32_t>(std::max(0, height * scale()))};
  bool moved =
      !last_position_ || last_position_->x != position.x || last_position_->y != position.y;
  bool resized =
      !last_size_ || last_size_->width != size.width || last_size_->height != size.height;
  last_position_ = position;
  last_size_ = size;
  if (moved) emit(WindowEvent::kMoved);
  if (resized) emit(WindowEvent::kResized);
}

void WebWindow::on_state_changed(unsigned new_state) {
  // Stores the whole state bitmask for the is_minimized, is_fullscreen and fullscreen-toggle
  // checks.
  state_ = new_state;
  emit(WindowEvent::kStateChanged);
}

void WebWindow::on_close_requested() { emit(WindowEvent::kCloseRequested); }

// After this, require_window() fails, so every operation reports the window as closed.
void WebWindow::on_destroyed() {
  // The widgets are going away: forget them before anyone can reach them again.
  if (content_ != nullptr) g_signal_handlers_disconnect_by_data(content_, this);
  if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  web_view_ = nullptr;
  emit(WindowEvent::kDestroyed);
  // Last: the core may drop its reference to this window here.
  std::string label = this->label();
  AppCore& core = core_;
  core.window_destroyed(label);
}

// main_load_in_flight_ is true from a start or redirect until commit, and the redirect branch of
// decide_navigation relies on it. A finished load clears both per-load sets.
void WebWindow::on_load_changed(int event) {
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      main_load_in_flight_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      main_load_in_flight_ = false;
      break;
    case WEBKIT_LOAD_FINISHED: {
      main_load_in_flight_ = false;
      own_loads_.clear();
      decided_main_.clear();
      const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
      // Reported only when a handler is set and the final address parses.
      if (uri != nullptr && spec_.on_page_load) {
        if (std::optional<base::Url> url = base::Url::parse(uri)) spec_.on_page_load(*url);
      }
      break;
    }
  }
}

// --- Navigation policy ---

void WebWindow::decide_policy(WebKitPolicyDecision* decision, int type) {
  // Any decision type not listed is used as is.
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(decision);
      return;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      decide_new_window(decision);
      return;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      decide_response(decision);
      return;
  }
  webkit_policy_decision_use(decision);
}

// The checks run in order from the most certain evidence to the least, and the first match
// decides. Only loads judged to be the main frame's ever reach spec_.on_navigation.
void WebWindow::decide_navigation(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
  // An address that does not parse is ignored.
  if (!url) {
    webkit_policy_decision_ignore(decision);  // an address nobody can judge goes nowhere
    return;
  }
  if (webview::serves_nothing(*url)) {
    // Nothing is served there by this platform: such a load would reach whatever listens
    // on the loopback, or end on an empty page. Dropped in every frame; the page stays.
    webkit_policy_decision_ignore(decision);
    return;
  }
  const std::string& href = url->href();
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;

  // erase returns the number removed, so each own load is recognised once; it is judged with
  // gesture true because the program started it.
  if (own_loads_.erase(href) > 0) return decide_main_frame(decision, *url, true);
  // With no page shown yet, the request can only be the main frame's first load.
  if (webkit_web_view_get_uri(web_view_) == nullptr) return decide_main_frame(decision, *url, true);
  // When announced_.take accepts the address at the current time, the request counts as a
  // main-frame load with the request's own gesture flag.
  if (announced_.take(href, webview::Announcements::Clock::now())) {
    return decide_main_frame(decision, *url, gesture);
  }
  // A redirect is asked about as a main-frame load only while a main-frame load is in flight;
  // otherwise it is a sub-frame redirect and is allowed.
  if (webkit_navigation_action_is_redirect(action)) {
    // A server redirect continues a load already under way; the main frame's loads are
    // the ones the web view reports.
    if (main_load_in_flight_) return decide_main_frame(decision, *url, false);
    webkit_policy_decision_use(decision);
    return;
  }
  // Any about: address is allowed without asking.
  if (url->scheme() == "about") {
    // Empty documents of new frames; the main frame may show them too.
    webkit_policy_decision_use(decision);
    return;
  }
  // With no other evidence, the Referer header goes along with the probe to help guess which frame
  // made the request; a missing header leaves it empty.
  std::string referrer;
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  if (headers != nullptr) {
    if (const char* value = soup_message_headers_get_one(headers, "Referer")) referrer = value;
  }
  probe_frames(decision, href, referrer, gesture);
}

// The probe takes its own decision reference and starts with two holders. The timeout is armed
// before evaluation begins, so one of the two callbacks always settles the decision.
void WebWindow::probe_frames(WebKitPolicyDecision* decision, const std::string& uri,
                             const std::string& referrer, bool gesture) {
  auto* probe = new Probe{weak_from_this(), WEBKIT_POLICY_DECISION(g_object_ref(decision)), uri,
                          referrer, gesture};
  probe->timeout = g_timeout_add(kProbeTimeoutMs, on_probe_timeout, probe);
  std::string script(gtk_script("frame_probe"));
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kHelperWorld, nullptr, nullptr, on_probe_evaluated, probe);
}

// The decision is ignored if the window closed while the probe ran. Only a clear sub-frame guess
// skips the handler, and any other guess is judged as a main-frame load.
void WebWindow::finish_probe(WebKitPolicyDecision* decision, const std::string& uri,
                             const std::string& referrer, bool gesture,
                             const std::optional<webview::FrameReport>& frames) {
  if (web_view_ == nullptr) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  const char* main_document = webkit_web_view_get_uri(web_view_);
  if (webview::guess_frame(uri, referrer, main_document ? main_document : "", frames) ==
      webview::FrameGuess::kSubFrame) {
    webkit_policy_decision_use(decision);
    return;
  }
  std::optional<base::Url> url = base::Url::parse(uri);
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  decide_main_frame(decision, *url, gesture);
}

// With no handler, every load is allowed and nothing is remembered. Otherwise the handler runs
// inside a hand-over scope carrying the gesture flag, and its verdict is stored for the later
// stages.
bool WebWindow::ask_main_navigation(const base::Url& url, bool gesture) {
  if (!spec_.on_navigation) return true;
  webview::HandOverScope scope(gesture);
  bool allowed = spec_.on_navigation(url);
  remember_decided(url.href(), allowed);
  return allowed;
}

void WebWindow::decide_main_frame(WebKitPolicyDecision* decision, const base::Url& url,
                                  bool gesture) {
  if (ask_main_navigation(url, gesture)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

// At 64 entries the whole map is cleared before the new verdict is stored, so its size never grows
// past 64.
void WebWindow::remember_decided(const std::string& href, bool allowed) {
  if (decided_main_.size() >= 64) decided_main_.clear();
  decided_main_[href] = allowed;
}

// Returns true to suppress the error page. A known verdict wins: a refused load shows no error
// page, and an allowed one gets the engine's error page.
bool WebWindow::on_load_failed(const std::string& failing_uri, bool cancelled) {
  std::optional<base::Url> url = base::Url::parse(failing_uri);
  if (!url) return false;
  if (auto known = decided_main_.find(url->href()); known != decided_main_.end()) {
    return !known->second;  // refused already: no error page in its place
  }
  // A cancelled load with no stored verdict keeps the engine's default handling.
  if (cancelled) return false;
  // A main-frame load that was taken for a sub-frame's and never got an answer (a host
  // that does not resolve, a refused connection, a scheme the engine cannot show): judged
  // now. An outside address leaves for the browser and the window keeps its page.
  return !ask_main_navigation(*url, false);
}

void WebWindow::decide_new_window(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // No window is ever created: the request is refused whatever the handler does with it.
  webkit_policy_decision_ignore(decision);
  // The handler gets the address only if it parses, and it never gets a new view; the features are
  // empty because none are read here.
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
  if (url && spec_.on_new_window) {
    webview::HandOverScope scope(webkit_navigation_action_is_user_gesture(action) != FALSE);
    spec_.on_new_window(*url, NewWindowFeatures{});
  }
}

void WebWindow::on_window_requested(WebKitNavigationAction* action) {
  // window.open() asks for a view directly, without a new-window policy request.
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
  // window.open() arrives here and not at decide_new_window, so both paths call the handler in the
  // same way.
  if (url && spec_.on_new_window) {
    webview::HandOverScope scope(webkit_navigation_action_is_user_gesture(action) != FALSE);
    spec_.on_new_window(*url, NewWindowFeatures{});
  }
}

void WebWindow::decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // Downloads are ignored before any other check, in every frame.
  if (is_download(response)) {
    webkit_policy_decision_ignore(decision);  // no download handling is installed
    return;
  }
  if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    // A main-frame load that the request stage took for a sub-frame's is judged now.
    const char* raw =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
    if (!url) {
      webkit_policy_decision_ignore(decision);
      return;
    }
    auto known = decided_main_.find(url->href());
    // An unjudged main-frame resource is asked about now with gesture false. A known allowed
    // verdict falls through to use.
    if (known == decided_main_.end()) return decide_main_frame(decision, *url, false);
    if (!known->second) {
      webkit_policy_decision_ignore(decision);
      return;
    }
  }
  webkit_policy_decision_use(decision);
}

void WebWindow::on_frame_announcement(std::string url) {
  // Stored normalized so it can match the href that decide_navigation later looks up.
  announced_.announce(normalized(url), webview::Announcements::Clock::now());
}

// --- Page commands ---

void WebWindow::on_page_message(const std::string& json, PageAnswer answer) {
  // The key from the top-frame bridge is required; a message without it, or with any other key, is
  // answered with an error.
  base::Json message = base::read_json(json);
  if (!message.is_object() || !message.contains("key") || !message["key"].is_string() ||
      message["key"].get<std::string>() != channel_key_) {
    return answer(base::error("command calls are accepted only from the main frame's bridge"));
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    return answer(base::error("the command must be a string"));
  }
  std::string command = message["cmd"].get<std::string>();
  // Missing args become an empty object.
  base::Json args = message.contains("args") ? message["args"] : base::Json::object();

  CallOrigin origin;
  if (web_view_ != nullptr) {
    if (const char* uri = webkit_web_view_get_uri(web_view_)) origin.page_url = uri;
  }
  // Whether the call is local is judged from the address the web view shows now, which may be
  // empty when no page is shown.
  origin.local = webview::is_local_content(origin.page_url);
  origin.window_label = label();
  // The window and its single web view share one label.
  origin.webview_label = label();

  core_.invoke_command_async(
      command, args, origin, [answer = std::move(answer)](base::Result<base::Json> result) {
        if (!result) {
          // An empty error message from the core is replaced so the page always receives some
          // text.
          return answer(base::error(result.error().empty() ? "command failed" : result.error()));
        }
        // The result is compact JSON, with invalid UTF-8 replaced, and on_ipc_message parses it
        // back into a page value.
        answer(result->dump(-1, ' ', false, base::Json::error_handler_t::replace));
      });
}

// --- Menu ---

void WebWindow::custom_item_chosen(const std::string& id) { core_.menu_event(id); }

void WebWindow::predefined_item_chosen(const MenuItem& item) {
  // Quit is handled before the closed check, so it works even after the window is gone.
  if (item.kind == MenuItem::Kind::kQuit) {
    core_.request_exit(0);
    return;
  }
  if (require_window().ok() == false) return;
  GtkWindow* window = GTK_WINDOW(window_);
  switch (item.kind) {
    case MenuItem::Kind::kAbout:
      show_about(item);
      break;
    case MenuItem::Kind::kHide:
    // Hide has no separate action here and minimizes the window like Minimize.
    case MenuItem::Kind::kMinimize:
      gtk_window_iconify(window);
      break;
    case MenuItem::Kind::kUndo:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuItem::Kind::kRedo:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuItem::Kind::kCut:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuItem::Kind::kCopy:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuItem::Kind::kPaste:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuItem::Kind::kSelectAll:
      webkit_web_view_execute_editing_command(web_view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuItem::Kind::kFullscreen:
      // The toggle reads state_, so it follows the last window-state event the window received.
      if (state_ & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case MenuItem::Kind::kMaximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case MenuItem::Kind::kCloseWindow:
      gtk_window_close(window);
      break;
    default:
      break;  // no equivalent on this desktop; those items are shown disabled
  }
}

// Name and version fall back to the program's identity, and the website is set only when one is
// given. The dialog is transient for this window and destroys itself on any response.
void WebWindow::show_about(const MenuItem& item) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  const config::Identity& identity = core_.config().identity;
  AboutMetadata meta = item.about.value_or(AboutMetadata{});
  gtk_about_dialog_set_program_name(about, meta.name.value_or(identity.product_name).c_str());
  gtk_about_dialog_set_version(about, meta.version.value_or(identity.version).c_str());
  if (meta.website) gtk_about_dialog_set_website(about, meta.website->c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
  g_signal_connect(dialog, "response", G_CALLBACK(on_about_response), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace zanvo::platform::gtk
