// What a backend (GTK + WebKitGTK, or the fake one of the unit tests) gives the platform core.
// Only backends implement this; the program never sees it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/core/window_spec.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace zanvo::platform {

class AppCore;

// One window with its web view. Every method runs on the main thread.
class WindowImpl {
 public:
  explicit WindowImpl(std::string label) : label_(std::move(label)) {}
  virtual ~WindowImpl() = default;
  const std::string& label() const { return label_; }

  // The core that carries out requests from other threads on the main thread.
  void attach(std::weak_ptr<AppCore> core) { core_ = std::move(core); }
  std::shared_ptr<AppCore> core() const { return core_.lock(); }

  virtual base::Result<void> navigate(const std::string& url) = 0;
  virtual base::Result<void> reload() = 0;
  virtual base::Result<std::string> url() = 0;
  virtual base::Result<void> unminimize() = 0;
  virtual base::Result<void> show() = 0;
  virtual base::Result<void> set_focus() = 0;
  virtual base::Result<void> maximize() = 0;
  virtual base::Result<void> set_fullscreen(bool on) = 0;
  virtual base::Result<void> set_decorations(bool on) = 0;
  virtual base::Result<void> set_position(PhysicalPosition position) = 0;
  virtual base::Result<void> set_size(PhysicalSize size) = 0;
  virtual base::Result<void> close() = 0;
  virtual base::Result<bool> is_maximized() = 0;
  virtual base::Result<bool> is_minimized() = 0;
  virtual base::Result<bool> is_fullscreen() = 0;
  virtual base::Result<bool> is_decorated() = 0;
  virtual base::Result<bool> is_visible() = 0;
  virtual base::Result<PhysicalSize> inner_size() = 0;
  virtual base::Result<PhysicalPosition> outer_position() = 0;
  virtual std::vector<Monitor> monitors() = 0;

  // Listeners of the window's events; the backend calls emit() on the main thread.
  void add_listener(std::function<void(WindowEvent)> listener) {
    listeners_.push_back(std::move(listener));
  }
  void emit(WindowEvent event) {
    for (auto& listener : listeners_) listener(event);
  }

 private:
  std::string label_;
  std::weak_ptr<AppCore> core_;
  std::vector<std::function<void(WindowEvent)>> listeners_;
};

// A desktop notification as the notification facility hands it over.
struct Notification {
  std::string title;
  std::string body;
  std::string icon;
  std::string app_name;  // the application's name, as the desktop shows it
};

// Where a page's command call comes from.
struct CallOrigin {
  bool local = false;    // content the platform serves itself
  std::string page_url;  // the calling page's address
  std::string window_label;
  std::string webview_label;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once when the application is built; the core outlives the backend's use of it.
  virtual void attach(AppCore& core) = 0;
  virtual base::Result<void> install_menu(const Menu& menu) = 0;
  // `page_scripts`: the facilities' scripts, added to the main frame of every page after
  // the window's own initialization scripts.
  virtual base::Result<std::shared_ptr<WindowImpl>> create_window(
      const WindowSpec& spec, const std::vector<std::string>& page_scripts) = 0;

  // Runs the event loop on the calling (main) thread; `on_ready` runs once it is running.
  // Returns when quit() is called, with its code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  virtual void dispatch(std::function<void()> fn) = 0;  // from any thread to the main thread

  // Shows a dialog without blocking; `answered` may be called on the main thread.
  virtual void show_dialog(const DialogSpec& spec, std::function<void(DialogAnswer)> answered) = 0;
  virtual base::Result<void> open_url(const std::string& url,
                                      const std::optional<std::string>& with) = 0;
  virtual base::Result<void> notify(const Notification& notification) = 0;
  // The same, with the outcome handed to `done` (on the main thread) once the desktop has
  // answered.
  virtual void notify_async(const Notification& notification,
                            std::function<void(base::Result<void>)> done) = 0;

  // Runs a dialog's answer callback on a thread of its own.
  virtual void run_answer(std::function<void()> callback);
};

// Makes the backend when the core asks for it: once, on the main thread, at the end of
// Builder::build (see AppCore).
using BackendFactory = std::function<std::unique_ptr<Backend>()>;

// The backend this build runs on: in the executable, the GTK + WebKitGTK backend of the
// desktop module, which this call loads (module/loader.cpp); a test link brings its own.
std::unique_ptr<Backend> default_backend();

}  // namespace zanvo::platform
