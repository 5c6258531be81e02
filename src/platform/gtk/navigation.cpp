// The navigation policy of a window: which loads the main frame may make, which frames are
// left alone, and what becomes of requests for new windows and of downloads.
//
// Telling frames apart. The engine's navigation policy request does not say which frame
// navigates: a WebKitNavigationAction carries the request (address and headers), the
// navigation type, the user-gesture flag and a target-frame name, and these read the same
// for the main frame and for a sub-frame; only the later response decision knows whether it
// is the main frame's main resource, and by then the request has left. So the handler is
// asked only on positive evidence that the main frame navigates, gathered before any request
// leaves (the rule itself is webview::guess_frame, see frame_hints.h):
//  - the window asked for the load itself: navigate() and reload() note the address in
//    own_loads_, and the very first load happens while the view shows no page yet;
//  - the helper script (frame_watch), injected into an isolated world of every frame where
//    pages cannot reach it, announces on its own channel the address of a trusted click on
//    a link that sends the main frame somewhere, just before that navigation starts;
//  - a server redirect while the main frame's load is in flight (load-changed reports only
//    the main frame) continues that load;
//  - otherwise the decision is held while the main document is probed: frame_probe runs in
//    the same isolated world and reports its frames' addresses and count. With no answer
//    within kProbeTimeoutMs, guess_frame decides without it.
// Whatever is still taken for a sub-frame's navigation but turns out to be the main frame's
// is judged at its response (decide_response), or when it fails (on_load_failed).
// An empty document (about:) has neither, so unless the window asked for it, it is probed
// too and judged by webview::judge_empty_document: it goes ahead only for a frame that is
// loading it at that moment, or in a page without frames.
// A main-frame load that fails shows the window's own error page in its place.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/json.h"
#include "base/line_limit.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_scripts.h"
#include "platform/gtk/window_internal.h"
#include "platform/webview/error_page.h"
#include "platform/webview/page_origin.h"

namespace zanvo::platform::gtk {
namespace {

constexpr const char* kFrameChannel = "zanvoFrame";
// The isolated script world of the frame helpers: pages cannot see or reach into it.
constexpr const char* kHelperWorld = "zanvo-frames";
constexpr guint kProbeTimeoutMs = 1500;

void on_load_changed_signal(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  self_of(data)->on_load_changed(static_cast<int>(event));
}

gboolean on_load_failed_signal(WebKitWebView* /*view*/, WebKitLoadEvent event,
                               const gchar* failing_uri, GError* error, gpointer data) {
  bool cancelled = error != nullptr &&
                   (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                    g_error_matches(error, WEBKIT_POLICY_ERROR,
                                    WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
  // A page that failed after it began to show keeps what it shows, as one that was stopped.
  if (event == WEBKIT_LOAD_COMMITTED) cancelled = true;
  return self_of(data)->on_load_failed(failing_uri != nullptr ? failing_uri : "", cancelled,
                                       error != nullptr ? error->message : "")
             ? TRUE
             : FALSE;
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  self_of(data)->decide_policy(decision, static_cast<int>(type));
  return TRUE;
}

GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  self_of(data)->on_window_requested(action);
  return nullptr;  // no window is ever created for a page
}

void on_frame_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer data) {
  std::optional<std::string> text = string_message(webkit_javascript_result_get_js_value(result),
                                                   webview::Channel::kFrameLink, self_of(data));
  if (text) self_of(data)->on_frame_announcement(std::move(*text));
}

// A frame probe in flight: the held decision and a weak way back to the window.
struct Probe {
  std::weak_ptr<WebWindow> window;
  GObjectPtr<WebKitPolicyDecision> decision;
  std::string uri;
  std::string referrer;
  bool gesture;
  guint timeout = 0;
  bool answered = false;
  int holders = 2;  // the evaluation callback and the timeout
};

void release_probe(Probe* probe) {
  if (--probe->holders == 0) delete probe;
}

void settle_probe(Probe* probe, const std::optional<webview::FrameReport>& frames) {
  if (probe->answered) return;
  probe->answered = true;
  if (auto window = probe->window.lock()) {
    window->finish_probe(probe->decision.get(), probe->uri, probe->referrer, probe->gesture,
                         frames);
  } else {
    webkit_policy_decision_ignore(probe->decision.get());  // the window is gone
  }
}

// The probe's answer, when it has the expected shape.
std::optional<webview::FrameReport> read_frame_report(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_object(value)) return std::nullopt;
  GCharsPtr json{jsc_value_to_json(value, 0)};
  if (!json) return std::nullopt;
  base::Json answer = base::read_json(json.get());
  if (!answer.is_object() || !answer.contains("count") || !answer["count"].is_number_unsigned() ||
      !answer.contains("addresses") || !answer["addresses"].is_array()) {
    return std::nullopt;
  }
  webview::FrameReport frames;
  frames.count = answer["count"].get<std::size_t>();
  for (const auto& entry : answer["addresses"]) {
    if (entry.is_string()) frames.addresses.push_back(entry.get<std::string>());
  }
  if (answer.contains("loading") && answer["loading"].is_array()) {
    for (const auto& entry : answer["loading"]) {
      if (entry.is_string()) frames.loading.push_back(entry.get<std::string>());
    }
  }
  return frames;
}

void on_probe_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GErrorSlot error;
  GObjectPtr<JSCValue> value{
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out())};
  std::optional<webview::FrameReport> frames = read_frame_report(value.get());
  if (probe->timeout != 0 && !probe->answered) {
    g_source_remove(probe->timeout);
    probe->timeout = 0;
    release_probe(probe);  // the timeout's hold
  }
  settle_probe(probe, frames);
  release_probe(probe);
}

gboolean on_probe_timeout(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->timeout = 0;
  settle_probe(probe, std::nullopt);
  release_probe(probe);
  return G_SOURCE_REMOVE;
}

Gesture gesture_of(bool user_gesture) { return user_gesture ? Gesture::kUser : Gesture::kNone; }

Gesture gesture_of(WebKitNavigationAction* action) {
  return gesture_of(webkit_navigation_action_is_user_gesture(action) != FALSE);
}

bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  std::string value = base::to_ascii_lower(disposition);
  value.erase(0, value.find_first_not_of(" \t"));
  return value.rfind("attachment", 0) == 0;
}

}  // namespace

std::string normalized(std::string_view uri) {
  std::optional<base::Url> url = base::Url::parse(uri);
  return url ? url->href() : std::string(uri);
}

void connect_navigation(WebKitWebView* view, WebWindow* self) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_signal), self);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed_signal), self);
}

void watch_frames(WebKitUserContentManager* content, WebWindow* self) {
  add_world_helper(content, kFrameChannel, kHelperWorld, "frame_watch",
                   G_CALLBACK(on_frame_message), self);
}

void WebWindow::on_load_changed(int event) {
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      main_load_in_flight_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      main_load_in_flight_ = false;
      // Passes and announcements of the frames of the document that went are void.
      print_passes_.clear();
      chooser_requests_.clear();
      start_load_answered();
      break;
    case WEBKIT_LOAD_FINISHED: {
      main_load_in_flight_ = false;
      own_loads_.clear();
      decided_main_.clear();
      const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
      if (uri != nullptr && spec_.on_page_load) {
        if (std::optional<base::Url> url = base::Url::parse(uri)) spec_.on_page_load(*url);
      }
      break;
    }
  }
}

void WebWindow::decide_policy(WebKitPolicyDecision* decision, int type) {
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

void WebWindow::decide_navigation(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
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

  if (own_loads_.erase(href) > 0) return decide_main_frame(decision, *url, true);
  if (webkit_web_view_get_uri(web_view_) == nullptr) return decide_main_frame(decision, *url, true);
  // An empty document is judged by the frames alone, even after a click: a frame's link
  // aimed at the main frame is announced just the same.
  if (webview::is_empty_document(href)) return probe_frames(decision, href, "", gesture);
  if (announced_.take(href, webview::Announcements::Clock::now())) {
    return decide_main_frame(decision, *url, gesture);
  }
  if (webkit_navigation_action_is_redirect(action)) {
    // A server redirect continues a load already under way; the main frame's loads are
    // the ones the web view reports.
    if (main_load_in_flight_) return decide_main_frame(decision, *url, false);
    webkit_policy_decision_use(decision);
    return;
  }
  std::string referrer;
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  if (headers != nullptr) {
    if (const char* value = soup_message_headers_get_one(headers, "Referer")) referrer = value;
  }
  probe_frames(decision, href, referrer, gesture);
}

void WebWindow::probe_frames(WebKitPolicyDecision* decision, const std::string& uri,
                             const std::string& referrer, bool gesture) {
  auto* probe =
      new Probe{weak_from_this(),
                GObjectPtr<WebKitPolicyDecision>(WEBKIT_POLICY_DECISION(g_object_ref(decision))),
                uri, referrer, gesture};
  probe->timeout = g_timeout_add(kProbeTimeoutMs, on_probe_timeout, probe);
  std::string script(gtk_script("frame_probe"));
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kHelperWorld, nullptr, nullptr, on_probe_evaluated, probe);
}

void WebWindow::finish_probe(WebKitPolicyDecision* decision, const std::string& uri,
                             const std::string& referrer, bool gesture,
                             const std::optional<webview::FrameReport>& frames) {
  if (web_view_ == nullptr) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (webview::is_empty_document(uri)) return finish_empty_document(decision, uri, gesture, frames);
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

void WebWindow::finish_empty_document(WebKitPolicyDecision* decision, const std::string& uri,
                                      bool gesture,
                                      const std::optional<webview::FrameReport>& frames) {
  std::optional<base::Url> url = base::Url::parse(uri);
  switch (url ? webview::judge_empty_document(uri, frames) : webview::EmptyDocument::kRefused) {
    case webview::EmptyDocument::kSubFrame:
      webkit_policy_decision_use(decision);
      return;
    case webview::EmptyDocument::kMainDocument:
      decide_main_frame(decision, *url, gesture);
      return;
    case webview::EmptyDocument::kRefused:
      break;
  }
  remember_decided(normalized(uri), false);
  webkit_policy_decision_ignore(decision);
  // A frame can ask for this in a loop; the lines that say so are limited.
  if (std::optional<std::string> line = empty_document_lines_.line(
          "for an empty document",
          "kept the window's page: refused to replace it with an empty document (about:) "
          "that a frame may have asked for",
          base::LineLimiter::Clock::now())) {
    base::diag(*line);
  }
}

bool WebWindow::ask_main_navigation(const base::Url& url, bool gesture) {
  if (!spec_.on_navigation) return true;
  bool allowed = spec_.on_navigation(url, gesture_of(gesture));
  remember_decided(url.href(), allowed);
  return allowed;
}

void WebWindow::decide_main_frame(WebKitPolicyDecision* decision, const base::Url& url,
                                  bool gesture) {
  if (ask_main_navigation(url, gesture)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    start_load_answered();
  }
}

void WebWindow::remember_decided(const std::string& href, bool allowed) {
  if (decided_main_.size() >= 64) decided_main_.clear();
  decided_main_[href] = allowed;
}

bool WebWindow::on_load_failed(const std::string& failing_uri, bool cancelled,
                               const std::string& reason) {
  start_load_answered();
  std::optional<base::Url> url = base::Url::parse(failing_uri);
  if (!url) return false;
  if (auto known = decided_main_.find(url->href()); known != decided_main_.end()) {
    if (!known->second) return true;  // refused already: no error page in its place
  } else if (!cancelled && !ask_main_navigation(*url, false)) {
    // A main-frame load that was taken for a sub-frame's and never got an answer (a host
    // that does not resolve, a refused connection, a scheme the engine cannot show): judged
    // now. An outside address leaves for the browser and the window keeps its page.
    return true;
  }
  if (cancelled) return false;
  show_error_page(url->href(), reason);
  return true;
}

void WebWindow::show_error_page(const std::string& address, const std::string& reason) {
  // The engine's own error page is unstyled text that may not show on the window's colour.
  // Shown under the failed address, so a reload tries that address again. Called from the
  // load-failed signal only: there the engine shows the page without asking the navigation
  // policy for it, so no request ever comes for this side to let through unjudged. A reload
  // asks for the failed address itself, and is judged as the window's own load.
  webview::Rgb background{0xFF, 0xFF, 0xFF};
  if (const auto& colour = spec_.definition.background_color) {
    background = {colour->red, colour->green, colour->blue};
  }
  std::string html = webview::load_error_page(address, reason, background);
  webkit_web_view_load_alternate_html(web_view_, html.c_str(), address.c_str(), nullptr);
}

void WebWindow::decide_new_window(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // No window is ever created: the request is refused whatever the handler does with it.
  webkit_policy_decision_ignore(decision);
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
  if (url && spec_.on_new_window) {
    spec_.on_new_window(*url, NewWindowFeatures{}, gesture_of(action));
  }
}

void WebWindow::on_window_requested(WebKitNavigationAction* action) {
  // window.open() asks for a view directly, without a new-window policy request.
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::optional<base::Url> url = base::Url::parse(raw != nullptr ? raw : "");
  if (url && spec_.on_new_window) {
    spec_.on_new_window(*url, NewWindowFeatures{}, gesture_of(action));
  }
}

void WebWindow::decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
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
    if (known == decided_main_.end()) return decide_main_frame(decision, *url, false);
    if (!known->second) {
      webkit_policy_decision_ignore(decision);
      return;
    }
  }
  webkit_policy_decision_use(decision);
}

void WebWindow::on_frame_announcement(std::string url) {
  announced_.announce(normalized(url), webview::Announcements::Clock::now());
}

}  // namespace zanvo::platform::gtk
