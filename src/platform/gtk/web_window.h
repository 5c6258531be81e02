// One native window with its menu bar and web view: the window operations, its events, the
// navigation policy and the page-command bridge. Implemented by job: window_setup.cpp (building
// and releasing the widgets), window_operations.cpp (operations and events), navigation.cpp
// (the navigation policy and how frames are told apart), page_bridge.cpp (page commands),
// engine_prompts.cpp (the engine's own dialogs and choosers) and menu_actions.cpp (menu items
// and About).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/line_limit.h"
#include "base/url.h"
#include "platform/backend/backend.h"
#include "platform/gtk/menu_bar.h"
#include "platform/webview/engine_prompts.h"
#include "platform/webview/frame_hints.h"
#include "platform/webview/load_order.h"
#include "platform/webview/script_messages.h"

typedef struct _GtkWidget GtkWidget;                                // NOLINT: toolkit declarations
typedef struct _WebKitWebContext WebKitWebContext;                  // NOLINT
typedef struct _WebKitWebView WebKitWebView;                        // NOLINT
typedef struct _WebKitUserContentManager WebKitUserContentManager;  // NOLINT
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;          // NOLINT
typedef struct _WebKitNavigationAction WebKitNavigationAction;      // NOLINT
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;    // NOLINT
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;  // NOLINT
typedef struct _WebKitScriptDialog WebKitScriptDialog;                    // NOLINT

namespace zanvo::platform::gtk {

class WebWindow final : public WindowImpl,
                        public MenuActions,
                        public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(BackendCore& core, const WindowSpec& spec);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Builds the widgets; the window is shown and starts loading the start address from the
  // main loop, right after its creation is complete.
  base::Result<void> open(WebKitWebContext* context, const std::vector<std::string>& page_scripts,
                          const std::optional<Menu>& menu);

  base::Result<void> navigate(const std::string& url) override;
  base::Result<void> reload() override;
  base::Result<std::string> url() override;
  base::Result<void> unminimize() override;
  base::Result<void> show() override;
  base::Result<void> set_focus() override;
  base::Result<void> maximize() override;
  base::Result<void> set_fullscreen(bool on) override;
  base::Result<void> set_decorations(bool on) override;
  base::Result<void> set_position(PhysicalPosition position) override;
  base::Result<void> set_size(PhysicalSize size) override;
  base::Result<void> close() override;
  base::Result<bool> is_maximized() override;
  base::Result<bool> is_minimized() override;
  base::Result<bool> is_fullscreen() override;
  base::Result<bool> is_decorated() override;
  base::Result<bool> is_visible() override;
  base::Result<PhysicalSize> inner_size() override;
  base::Result<PhysicalPosition> outer_position() override;
  std::vector<Monitor> monitors() override;

  void custom_item_chosen(const std::string& id) override;
  void predefined_item_chosen(const MenuItem& item) override;

  // --- Called from the toolkit's signal handlers (main thread) ---
  void on_configure(int x, int y, int width, int height);
  void on_state_changed(unsigned new_state);
  void on_close_requested();
  void on_destroyed();
  void on_load_changed(int event);
  void decide_policy(WebKitPolicyDecision* decision, int type);
  // A page's command call; `answer` gets the JSON text of the result, now or later.
  using PageAnswer = std::function<void(base::Result<std::string>)>;
  void on_page_message(const std::string& json, PageAnswer answer);
  void on_frame_announcement(std::string url);
  void on_window_requested(WebKitNavigationAction* action);
  // The answer of a frame probe: what the main document reports of its frames, or nothing
  // when the page could not be asked in time.
  void finish_probe(WebKitPolicyDecision* decision, const std::string& uri,
                    const std::string& referrer, bool gesture,
                    const std::optional<webview::FrameReport>& frames);
  // A main-frame load failed; true when no error page is to replace the window's page.
  bool on_load_failed(const std::string& failing_uri, bool cancelled, const std::string& reason);
  // The engine's own prompts (engine_prompts.cpp). True: the engine may show its sign-in
  // dialog; otherwise the request has been cancelled.
  bool on_authenticate(WebKitAuthenticationRequest* request);
  // Shows the page's dialog, or leaves it answered as cancelled; false: the engine's own
  // dialog is to show (leaving a page).
  bool on_script_dialog(WebKitScriptDialog* dialog);
  void on_input_announcement(std::string frame, std::string origin);
  // A file or colour input of a frame of `origin` was activated (the frame's isolated helper).
  void on_chooser_activation(std::string origin);
  bool may_show_picker();
  // A trusted frame's guard handed in a pass, for print or for a chooser.
  void on_print_pass(std::string_view message);
  bool may_print();
  // True when a script message of `length` fits `channel`; a refusal may write a line.
  bool admit_message(webview::Channel channel, std::size_t length);
  const webview::TrustedOrigins& trusted_origins() const { return trusted_; }
  const std::string& dialog_key() const { return dialog_key_; }
  const std::string& channel_key() const { return channel_key_; }

 private:
  base::Result<void> require_window() const;
  int scale() const;
  bool ask_main_navigation(const base::Url& url, bool gesture);
  void decide_main_frame(WebKitPolicyDecision* decision, const base::Url& url, bool gesture);
  void finish_empty_document(WebKitPolicyDecision* decision, const std::string& uri, bool gesture,
                             const std::optional<webview::FrameReport>& frames);
  void show_error_page(const std::string& address, const std::string& reason);
  void decide_navigation(WebKitPolicyDecision* decision);
  void decide_new_window(WebKitPolicyDecision* decision);
  void decide_response(WebKitPolicyDecision* decision);
  void probe_frames(WebKitPolicyDecision* decision, const std::string& uri,
                    const std::string& referrer, bool gesture);
  void remember_decided(const std::string& href, bool allowed);
  void show_about(const MenuItem& item);
  void first_show();
  void filter_ready(WebKitUserContentFilter* filter);
  void start_load_answered();
  void load_now(const std::string& url);

  BackendCore& core_;
  WindowSpec spec_;
  webview::LoadOrder load_order_;    // the start address first, then what was asked meanwhile
  std::string channel_key_;          // proves a message came through this window's bridge
  webview::TrustedOrigins trusted_;  // the origins whose pages may show the engine's prompts
  std::string dialog_key_;           // proves a dialog came through a trusted frame's guard
  webview::Activations activations_;
  webview::ChooserRequests chooser_requests_;
  webview::PrintPasses print_passes_;
  webview::MessageGate message_gate_;
  base::LineLimiter password_lines_{3, {"cancelled", "from any host"}};
  base::LineLimiter empty_document_lines_{3, {"refused", "at all"}};
  std::thread::id main_thread_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;

  unsigned state_ = 0;  // GdkWindowState flags of the last window-state-event
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;

  // Main-frame bookkeeping for telling frames apart (see navigation.cpp).
  std::set<std::string> own_loads_;           // addresses this side asked the main frame to load
  std::map<std::string, bool> decided_main_;  // main-frame addresses the handler judged
  bool main_load_in_flight_ = false;
  webview::Announcements announced_;
};

}  // namespace zanvo::platform::gtk
