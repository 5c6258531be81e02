/*
 * Runs the program on GTK and WebKitGTK. The toolkit is started on first need, and one web context
 * is built on first need and shared by every window; it serves the app scheme from the configured
 * assets and cancels downloads. run() drives the GTK main loop. dispatch() queues work onto that
 * loop from any thread as idle sources, recorded in pending_sources_ under dispatch_mutex_; when
 * the loop ends, run() stops accepting work and destroys whatever is still queued. attach() must
 * come before create_window(), which fails without it. Message dialogs map button roles to GTK
 * response ids and hand one answer back to the caller.
 */
#include "platform/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/diag.h"
#include "platform/app.h"
#include "platform/backend/backend_core.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/desktop_notify.h"
#include "platform/gtk/web_window.h"
#include "platform/gtk/website_data.h"
#include "platform/internal_urls.h"
#include "platform/webview/asset_response.h"
#include "platform/webview/dialog_buttons.h"

namespace zanvo::platform::gtk {
namespace {

// Gives each role the response id that on_dialog_response maps back to the same role. The return
// after the switch covers a value outside the four enumerators.
gint response_id(webview::ButtonRole role) {
  switch (role) {
    case webview::ButtonRole::kOk:
      return GTK_RESPONSE_OK;
    case webview::ButtonRole::kCancel:
      return GTK_RESPONSE_CANCEL;
    case webview::ButtonRole::kYes:
      return GTK_RESPONSE_YES;
    case webview::ButtonRole::kNo:
      return GTK_RESPONSE_NO;
  }
  return GTK_RESPONSE_OK;
}

// One per shown dialog. g_signal_connect_data owns it, and free_dialog_call deletes it when the
// handler is released, as happens when the dialog is destroyed.
struct DialogCall {
  DialogButtons buttons;
  std::function<void(DialogAnswer)> answered;
};

// Any response other than the four button ids, such as the window being closed, keeps the
// dismissed answer.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  DialogAnswer answer = webview::dialog_dismissed();
  switch (response) {
    case GTK_RESPONSE_OK:
      answer = webview::dialog_answer(call->buttons, webview::ButtonRole::kOk);
      break;
    case GTK_RESPONSE_CANCEL:
      answer = webview::dialog_answer(call->buttons, webview::ButtonRole::kCancel);
      break;
    case GTK_RESPONSE_YES:
      answer = webview::dialog_answer(call->buttons, webview::ButtonRole::kYes);
      break;
    case GTK_RESPONSE_NO:
      answer = webview::dialog_answer(call->buttons, webview::ButtonRole::kNo);
      break;
    default:
      break;  // closed without a button
  }
  // The callback is moved into a local before the dialog is destroyed, because destroying the
  // dialog can release the handler and so delete call.
  std::function<void(DialogAnswer)> answered = std::move(call->answered);
  call->answered = nullptr;  // one answer only, even if the toolkit responds again
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answered) answered(std::move(answer));
}

void free_dialog_call(gpointer data, GClosure* /*closure*/) {
  delete static_cast<DialogCall*>(data);
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                         gpointer /*data*/) {
  webkit_download_cancel(download);  // pages cannot start downloads
}

// Builds the whole response in memory: g_bytes_new copies the body, and the stream is given its
// length explicitly. For example, finish_with_status(request, 404, "Not Found", "Not Found",
// "text/plain") sends nine bytes of text.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        std::string body, const std::string& mime_type) {
  gsize size = body.size();
  GBytesPtr bytes{g_bytes_new(body.data(), size)};
  GObjectPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
  GObjectPtr<WebKitURISchemeResponse> response{
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size))};
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// data is the BackendCore given at registration. A null address is parsed as an empty string. An
// address that does not parse, a host other than localhost, or an asset serve_asset cannot give
// all end as a plain-text 404.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<BackendCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<base::Url> url = base::Url::parse(uri != nullptr ? uri : "");
  if (!url || url->host() != std::string_view("localhost")) {
    finish_with_status(request, 404, "Not Found", "Not Found", "text/plain");
    return;
  }
  // Only the path is looked up among the configured assets.
  base::Result<webview::AssetResponse> asset =
      webview::serve_asset(core->config().assets, url->path());
  if (!asset) {
    finish_with_status(request, 404, "Not Found", "Not Found", "text/plain");
    return;
  }
  finish_with_status(request, 200, "OK", std::move(asset->body), asset->mime_type);
}

}  // namespace

// One queued call. The backend pointer lets free_dispatched unregister the source, and the source
// reference is released when the item is deleted.
struct GtkBackend::Dispatched {
  GtkBackend* backend;
  std::function<void()> fn;
  GSourcePtr source;
};

// Recorded again in run(), which may be called on another thread than the constructor.
GtkBackend::GtkBackend() : main_thread_(std::this_thread::get_id()) {}

// Releases only handlers whose data is this, such as the download handler; the scheme handler was
// registered with core_ as its data.
GtkBackend::~GtkBackend() {
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void GtkBackend::attach(BackendCore& core) { core_ = &core; }

base::Result<void> GtkBackend::install_menu(const Menu& menu) {
  // Kept until windows exist: each window shows the menu in its own menu bar.
  menu_ = menu;
  return {};
}

// Idempotent once it succeeds. A failure is not remembered, so the next call tries gtk_init_check
// again.
base::Result<void> GtkBackend::ensure_toolkit() {
  if (toolkit_ready_) return {};
  if (!gtk_init_check(nullptr, nullptr)) return base::error("cannot open the display");
  toolkit_ready_ = true;
  return {};
}

// Built on the first call and returned unchanged after, so every window shares one context. The
// scheme is registered before the security manager marks it secure, CORS-enabled and local.
base::Result<WebKitWebContext*> GtkBackend::web_context() {
  if (context_) return context_.get();
  if (core_ == nullptr) return base::error("the backend is not attached");
  // Website data (cookies, storage, caches) persists in the application's own folders.
  const config::Identity& identity = core_->config().identity;
  context_.reset(new_web_context(identity.identifier, identity.product_name));

  // core_ is passed with no destroy notify: serve_app_scheme dereferences it, so the core must
  // stay valid for as long as the context can serve requests.
  webkit_web_context_register_uri_scheme(context_.get(), kAppScheme, serve_app_scheme, core_,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  // Local: remote pages cannot load or frame the built-in content.
  webkit_security_manager_register_uri_scheme_as_local(security, kAppScheme);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  return context_.get();
}

// Steps run in order, and the first failing one's error is returned: attachment, toolkit, context,
// then the window's open(). menu_ is passed as empty when install_menu was never called.
base::Result<std::shared_ptr<WindowImpl>> GtkBackend::create_window(
    const WindowSpec& spec, const std::vector<std::string>& page_scripts) {
  if (core_ == nullptr) return base::error("the backend is not attached");
  if (auto ok = ensure_toolkit(); !ok) return base::error_of(ok);
  base::Result<WebKitWebContext*> context = web_context();
  if (!context) return base::error_of(context);
  auto window = std::make_shared<WebWindow>(*core_, spec);
  if (auto opened = window->open(*context, page_scripts, menu_); !opened) {
    return base::error_of(opened);
  }
  return std::shared_ptr<WindowImpl>(std::move(window));
}

// If quit() came before run(), its code is returned without entering the loop. on_ready is
// dispatched rather than called, so it runs from within the loop.
int GtkBackend::run(std::function<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  if (auto ok = ensure_toolkit(); !ok) {
    base::diag(ok.error());
    return 1;
  }
  if (quit_requested_) return exit_code_;
  dispatch(std::move(on_ready));
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  remove_stand_in_cache();

  // Work queued for a loop that no longer runs is dropped, and its closures freed.
  std::vector<GSourcePtr> left;
  {
    std::lock_guard lock(dispatch_mutex_);
    accepting_ = false;
    // References are taken under the lock and the sources destroyed after it is released.
    // g_source_destroy runs free_dispatched, which locks the same non-recursive mutex and erases
    // from the set being iterated. The extra reference keeps each source valid after
    // free_dispatched drops the item's own.
    for (GSource* source : pending_sources_) left.emplace_back(g_source_ref(source));
  }
  for (const GSourcePtr& source : left) g_source_destroy(source.get());
  return exit_code_;
}

// The stand-in cache folder would otherwise stay in the temporary folder: the restarted
// program makes a new one, and nothing else ever removes the old.
void GtkBackend::before_restart() { remove_stand_in_cache(); }

// Called off the main thread, it re-queues itself onto the loop. Before the loop runs, it only
// records the code and the flag, which run() then checks.
void GtkBackend::quit(int code) {
  if (!is_main_thread()) {
    dispatch([this, code] { quit(code); });
    return;
  }
  exit_code_ = code;
  quit_requested_ = true;
  if (loop_running_ && gtk_main_level() > 0) gtk_main_quit();
}

// fn is moved out before it is called, so it runs at most once. Returning G_SOURCE_REMOVE makes
// GLib destroy the source, which calls free_dispatched.
int GtkBackend::run_dispatched(void* data) {
  auto* item = static_cast<Dispatched*>(data);
  if (item->fn) {
    std::function<void()> fn = std::move(item->fn);
    item->fn = nullptr;
    fn();
  }
  return G_SOURCE_REMOVE;
}

// Runs when the source is destroyed, whether after it ran or during run()'s cleanup.
void GtkBackend::free_dispatched(void* data) {
  auto* item = static_cast<Dispatched*>(data);
  {
    std::lock_guard lock(item->backend->dispatch_mutex_);
    item->backend->pending_sources_.erase(item->source.get());
  }
  delete item;  // the source's reference with it
}

// Safe to call from any thread. An empty function is ignored. The source is inserted into the set
// before it is attached, under the same lock, so free_dispatched on the main thread cannot try to
// erase it before it is there.
void GtkBackend::dispatch(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard lock(dispatch_mutex_);
  if (!accepting_) return;  // the loop has ended; nothing would ever run it
  auto* item = new Dispatched{this, std::move(fn), GSourcePtr(g_idle_source_new())};
  GSource* source = item->source.get();
  // Raised from the idle default so queued calls run at the priority of ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_dispatched, item, free_dispatched);
  pending_sources_.insert(source);
  g_source_attach(source, nullptr);
}

bool GtkBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// Returns at once, and the answer arrives later through on_dialog_response. The dialog has no
// parent and is not modal. If the toolkit cannot start, the callback is never invoked.
void GtkBackend::show_dialog(const DialogSpec& spec, std::function<void(DialogAnswer)> answered) {
  if (auto ok = ensure_toolkit(); !ok) {
    base::diag("dialog not shown: " + ok.error());
    return;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (spec.kind == DialogKind::kWarning) type = GTK_MESSAGE_WARNING;
  if (spec.kind == DialogKind::kError) type = GTK_MESSAGE_ERROR;
  // The message goes through "%s", so percent signs in it are shown as written.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, type, GTK_BUTTONS_NONE,
                                             "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  std::vector<webview::DialogButton> buttons = webview::dialog_buttons(spec.buttons);
  for (const webview::DialogButton& button : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), response_id(button.role));
  }
  // The last button becomes the default response: for a list ending in OK, Enter chooses OK.
  if (!buttons.empty()) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), response_id(buttons.back().role));
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response),
                        new DialogCall{spec.buttons, std::move(answered)}, free_dialog_call,
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

// With with, the command line becomes an application that is given the address; without it, the
// desktop's default handler opens it. One error slot serves both steps, so a failure to create the
// application is the message reported.
base::Result<void> GtkBackend::open_url(const std::string& url,
                                        const std::optional<std::string>& with) {
  GErrorSlot error;
  gboolean launched = FALSE;
  if (with) {
    GObjectPtr<GAppInfo> app{g_app_info_create_from_commandline(
        with->c_str(), nullptr, G_APP_INFO_CREATE_SUPPORTS_URIS, error.out())};
    if (app) {
      // The list borrows url's buffer without copying; url outlives the launch call.
      GListPtr uris{g_list_append(nullptr, const_cast<char*>(url.c_str()))};
      launched = g_app_info_launch_uris(app.get(), uris.get(), nullptr, error.out());
    }
  } else {
    launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out());
  }
  if (launched) return {};
  return base::error(error.message("the address was not opened"));
}

base::Result<void> GtkBackend::notify(const Notification& notification) {
  return send_desktop_notification(notification);
}

void GtkBackend::notify_async(const Notification& notification,
                              std::function<void(base::Result<void>)> done) {
  send_desktop_notification_async(notification, std::move(done));
}

}  // namespace zanvo::platform::gtk
