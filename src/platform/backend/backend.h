// What a backend (GTK + WebKitGTK, or the fake one of the unit tests) gives the platform core.
// Only backends implement this; the program never sees it.
//
// This folder holds all of the core that a backend implements or calls, and nothing else:
// Backend here, the window behind a handle (window_impl.h), the window as the program
// described it (window_spec.h), the core as the backend sees it (backend_core.h) and the
// notification handed over (notify.h). A backend includes no other header of the core.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/backend/notify.h"
#include "platform/backend/window_impl.h"
#include "platform/backend/window_spec.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace zanvo::platform {

class BackendCore;

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once when the application is built; the core outlives the backend's use of it.
  virtual void attach(BackendCore& core) = 0;
  virtual base::Result<void> install_menu(const Menu& menu) = 0;
  // `page_scripts`: the facilities' scripts, added to the main frame of every page after
  // the window's own initialization scripts.
  virtual base::Result<std::shared_ptr<WindowImpl>> create_window(
      const WindowSpec& spec, const std::vector<std::string>& page_scripts) = 0;

  // Runs the event loop on the calling (main) thread; `on_ready` runs once it is running.
  // Returns when quit() is called, with its code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  // The process image is about to be replaced by a new start of the program (an update's
  // restart), after the exit handlers ran: nothing of this process runs afterwards, so what
  // must not outlive it goes now. Called on the main thread; the loop is still running.
  virtual void before_restart() = 0;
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
