// The web engine's own prompts over the window: what each tells of who asked, and which of
// them show (the rules are webview::engine_prompts).
//  - HTTP authentication: the request names the server (or says it is the proxy's), so a
//    challenge shows the engine's sign-in dialog only for the proxy and the window's trusted
//    origins; any other is cancelled, as the Cancel button would, with a line.
//  - alert, confirm and prompt: the engine tells only the text. The dialog guard, in the page
//    world of trusted frames only, seals the text with the window's key and its origin, and
//    such a dialog is shown by this side, titled with that origin. Any other (a frame of
//    another origin, or a call that went around the guard) is answered at once as Cancel
//    would: nothing, false, null.
//  - Leaving a page whose beforeunload handler objects: the engine asks only for the main
//    document and frames of its origin (a frame of another origin that objects is not asked
//    about; the scenario checks it), so its own "leave this page?" dialog is left as it is.
//  - File chooser, colour chooser: the request names no frame (the colour chooser's tells
//    only the element's rectangle), and the engine takes any frame's script inside the
//    user's click elsewhere as that frame's activation. But the request comes right after
//    the input element's activation: the isolated helper (input_watch, in a world pages
//    cannot reach) of the frame whose file or colour input was clicked, by the user or by
//    script, announces that frame's origin first, and a trusted frame's guard hands in a
//    sealed chooser pass for showPicker() and for inputs outside the document. A chooser
//    shows only when that latest announcement is a trusted frame's and a trusted frame has
//    the user's last input; otherwise, or with no announcement, it is cancelled.
//  - Print: the engine tells nothing of who asked, and asks for no input; the guard of a
//    trusted frame hands in a sealed pass just before it prints (none while its page is
//    being left, when the engine drops the print), and a print request without one prints
//    nothing. The engine holds a print while the frame has loads in flight, so a pass waits
//    for it; a held print cannot be told from another frame's request in the meantime.
//  - Messages on the channels: a message longer than its channel's bound is refused on the
//    length the engine holds, before its text is copied (webview::MessageGate).
//  - Permission requests (location, camera, notifications of the web, ...) are left to the
//    engine, which denies them without a prompt.
#include <memory>
#include <optional>
#include <string>

#include "base/diag.h"
#include "base/json.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_scripts.h"
#include "platform/gtk/window_internal.h"

namespace zanvo::platform::gtk {
namespace {

constexpr const char* kInputChannel = "zanvoInput";
// The dialog guard's print passes, in the pages' world: a pass is only good with the key.
constexpr const char* kPrintChannel = "zanvoPrint";
// The isolated script world of the input helper: pages cannot see or reach into it.
constexpr const char* kInputWorld = "zanvo-input";

std::string filled(std::string script, std::string_view mark, std::string_view value) {
  if (std::size_t at = script.find(mark); at != std::string::npos) {
    script.replace(at, mark.size(), value);
  }
  return script;
}

gboolean on_authenticate(WebKitWebView* /*view*/, WebKitAuthenticationRequest* request,
                         gpointer data) {
  return self_of(data)->on_authenticate(request) ? FALSE : TRUE;
}

gboolean on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer data) {
  return self_of(data)->on_script_dialog(dialog) ? TRUE : FALSE;
}

gboolean on_file_chooser(WebKitWebView* /*view*/, WebKitFileChooserRequest* request,
                         gpointer data) {
  if (self_of(data)->may_show_picker()) return FALSE;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_color_chooser(WebKitWebView* /*view*/, WebKitColorChooserRequest* request,
                          gpointer data) {
  if (self_of(data)->may_show_picker()) return FALSE;
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_print(WebKitWebView* /*view*/, WebKitPrintOperation* /*operation*/, gpointer data) {
  return self_of(data)->may_print() ? FALSE : TRUE;  // TRUE: nothing is printed
}

void on_print_pass(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                   gpointer data) {
  std::optional<std::string> text = string_message(webkit_javascript_result_get_js_value(result),
                                                   webview::Channel::kPrintPass, self_of(data));
  if (text) self_of(data)->on_print_pass(*text);
}

void on_input_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_object(value)) return;
  GObjectPtr<JSCValue> frame{jsc_value_object_get_property(value, "frame")};
  GObjectPtr<JSCValue> origin{jsc_value_object_get_property(value, "origin")};
  GObjectPtr<JSCValue> chooser{jsc_value_object_get_property(value, "chooser")};
  std::optional<std::size_t> frame_length = string_length(frame.get());
  std::optional<std::size_t> origin_length = string_length(origin.get());
  if (!frame_length || !origin_length ||
      !self_of(data)->admit_message(webview::Channel::kInput, *frame_length + *origin_length)) {
    return;
  }
  GCharsPtr frame_text{jsc_value_to_string(frame.get())};
  GCharsPtr origin_text{jsc_value_to_string(origin.get())};
  if (chooser && jsc_value_is_boolean(chooser.get()) && jsc_value_to_boolean(chooser.get())) {
    self_of(data)->on_chooser_activation(origin_text ? origin_text.get() : "");
    return;
  }
  self_of(data)->on_input_announcement(frame_text ? frame_text.get() : "",
                                       origin_text ? origin_text.get() : "");
}

// A page's dialog shown by this side; the engine's call waits until it is closed.
struct ShownDialog {
  std::unique_ptr<WebKitScriptDialog, ReleaseWith<webkit_script_dialog_unref>> dialog;
  GtkWidget* entry = nullptr;  // prompt only
};

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* shown = static_cast<ShownDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  WebKitScriptDialog* dialog = shown->dialog.get();
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ok ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok && shown->entry != nullptr) {
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(shown->entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// Also when the window goes first: the page's call is answered as unanswered dialogs are.
void on_dialog_destroyed(GtkWidget* /*widget*/, gpointer data) {
  std::unique_ptr<ShownDialog> shown(static_cast<ShownDialog*>(data));
  webkit_script_dialog_close(shown->dialog.get());
}

void show_page_dialog(GtkWindow* parent, WebKitScriptDialog* dialog,
                      const webview::PageDialog& call) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", call.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), call.origin.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "From %s",
                                           call.origin.c_str());
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(widget), "_Cancel", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

  auto* shown = new ShownDialog{};
  shown->dialog.reset(webkit_script_dialog_ref(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    shown->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(shown->entry), initial != nullptr ? initial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
    gtk_box_pack_end(GTK_BOX(area), shown->entry, FALSE, FALSE, 0);
    gtk_widget_show(shown->entry);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_dialog_response), shown);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_dialog_destroyed), shown);
  gtk_widget_show(widget);
}

}  // namespace

void guard_engine_prompts(WebKitUserContentManager* content, WebWindow* self) {
  std::string guard(gtk_script("dialog_guard"));
  guard = filled(std::move(guard), "@ORIGINS@", base::Json(self->trusted_origins().list()).dump());
  guard = filled(std::move(guard), "@KEY@", self->dialog_key());
  UserScriptPtr guarded{webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                               nullptr)};
  webkit_user_content_manager_add_script(content, guarded.get());
  g_signal_connect(content, (std::string("script-message-received::") + kPrintChannel).c_str(),
                   G_CALLBACK(on_print_pass), self);
  webkit_user_content_manager_register_script_message_handler(content, kPrintChannel);

  add_world_helper(content, kInputChannel, kInputWorld, "input_watch", G_CALLBACK(on_input_message),
                   self);
}

void connect_engine_prompts(WebKitWebView* view, WebWindow* self) {
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), self);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), self);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), self);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_color_chooser), self);
  g_signal_connect(view, "print", G_CALLBACK(on_print), self);
}

bool WebWindow::on_authenticate(WebKitAuthenticationRequest* request) {
  webview::Challenge challenge;
  challenge.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  if (std::unique_ptr<WebKitSecurityOrigin, ReleaseWith<webkit_security_origin_unref>> origin{
          webkit_authentication_request_get_security_origin(request)}) {
    const char* scheme = webkit_security_origin_get_protocol(origin.get());
    const char* host = webkit_security_origin_get_host(origin.get());
    challenge.origin =
        webview::origin_of(scheme != nullptr ? scheme : "", host != nullptr ? host : "",
                           webkit_security_origin_get_port(origin.get()));
  }
  if (webview::may_ask_credentials(challenge, trusted_)) return true;
  const char* host = webkit_authentication_request_get_host(request);
  // A page can raise challenges in a loop (frames, fetches): each is cancelled, but the lines
  // that say so are limited.
  const std::string from =
      std::string("from ") + (host != nullptr && *host != '\0' ? host : "an unknown host");
  if (std::optional<std::string> line =
          password_lines_.line(from,
                               "cancelled a request for a password " + from +
                                   ": only the app's own servers and the proxy may ask for one",
                               base::LineLimiter::Clock::now())) {
    base::diag(*line);
  }
  webkit_authentication_request_cancel(request);
  return false;
}

bool WebWindow::admit_message(webview::Channel channel, std::size_t length) {
  webview::MessageGate::Verdict verdict =
      message_gate_.check(channel, length, webview::MessageGate::Clock::now());
  if (verdict.line) base::diag(*verdict.line);
  return verdict.taken;
}

bool WebWindow::on_script_dialog(WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return false;  // the engine's own
  }
  const char* message = webkit_script_dialog_get_message(dialog);
  std::optional<webview::PageDialog> call =
      webview::unseal_dialog(message != nullptr ? message : "", dialog_key_, trusted_);
  // Unanswered, the call returns what Cancel gives: nothing, false or null.
  if (call && window_ != nullptr) show_page_dialog(GTK_WINDOW(window_), dialog, *call);
  return true;
}

void WebWindow::on_input_announcement(std::string frame, std::string origin) {
  if (frame.empty()) return;
  if (origin.empty()) {
    activations_.focus_lost(frame);
  } else {
    // The user's new input comes before whatever activation it leads to.
    chooser_requests_.user_input();
    activations_.input(std::move(frame), std::move(origin), webview::Activations::Clock::now());
  }
}

void WebWindow::on_chooser_activation(std::string origin) {
  chooser_requests_.activated(std::move(origin), webview::ChooserRequests::Clock::now());
}

void WebWindow::on_print_pass(std::string_view message) {
  std::optional<webview::GuardPass> pass = webview::read_guard_pass(message, dialog_key_, trusted_);
  if (!pass) return;
  switch (pass->kind) {
    case webview::GuardPass::Kind::kPrint:
      print_passes_.hand_in(message, dialog_key_, trusted_, webview::PrintPasses::Clock::now());
      return;
    case webview::GuardPass::Kind::kChooser:
      on_chooser_activation(std::move(pass->origin));
      return;
  }
}

bool WebWindow::may_print() { return print_passes_.take(webview::PrintPasses::Clock::now()); }

bool WebWindow::may_show_picker() {
  return webview::may_show_picker(activations_, chooser_requests_,
                                  webview::Activations::Clock::now(), trusted_);
}

}  // namespace zanvo::platform::gtk
