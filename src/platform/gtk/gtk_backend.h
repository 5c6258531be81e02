// The GTK 3 + WebKitGTK backend: the main loop, windows with a web view, the menu bar,
// message dialogs, the system opener and desktop notifications.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/glib/gobject_ptr.h"

typedef struct _WebKitWebContext WebKitWebContext;  // NOLINT: the toolkit's own declarations
typedef struct _GSource GSource;                    // NOLINT

namespace zanvo::platform::gtk {

class WebWindow;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void attach(BackendCore& core) override;
  base::Result<void> install_menu(const Menu& menu) override;
  base::Result<std::shared_ptr<WindowImpl>> create_window(
      const WindowSpec& spec, const std::vector<std::string>& page_scripts) override;

  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void before_restart() override;
  void dispatch(std::function<void()> fn) override;

  void show_dialog(const DialogSpec& spec, std::function<void(DialogAnswer)> answered) override;
  base::Result<void> open_url(const std::string& url,
                              const std::optional<std::string>& with) override;
  base::Result<void> notify(const Notification& notification) override;
  void notify_async(const Notification& notification,
                    std::function<void(base::Result<void>)> done) override;

 private:
  struct Dispatched;
  static int run_dispatched(void* data);
  static void free_dispatched(void* data);

  bool is_main_thread() const;
  base::Result<void> ensure_toolkit();
  base::Result<WebKitWebContext*> web_context();

  BackendCore* core_ = nullptr;
  std::thread::id main_thread_;
  bool toolkit_ready_ = false;
  bool loop_running_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
  std::optional<Menu> menu_;
  GObjectPtr<WebKitWebContext> context_;

  // Idle sources still queued, removed (and their closures freed) when the loop ends.
  std::mutex dispatch_mutex_;
  std::set<GSource*> pending_sources_;
  bool accepting_ = true;
};

}  // namespace zanvo::platform::gtk
