// The platform API: what the program's code calls to run as a desktop application with a
// web view. The program never talks to GTK, WebKit or the system directly.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "config/app_config.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace zanvo::platform {

class AppCore;
class Backend;
class CoreAccess;
class Executor;
class Facility;

struct Event {
  std::string name;
  std::string payload;  // JSON text
};
using EventListener = std::function<void(const Event&)>;

// The application handle: cheap to copy, usable from every thread.
class App {
 public:
  // Threads: any.
  const config::AppConfig& config() const;

  // The window with this label, when it exists.
  // Threads: any.
  std::optional<Window> window(std::string_view label) const;

  // Fire-and-forget work.
  // Threads: any; the task runs on a runtime worker thread and is not awaited.
  void spawn(std::function<void()> task) const;
  // Work that blocks for the whole run (a listener).
  // Threads: any; the task runs on a thread of its own and is not awaited.
  void spawn_dedicated(std::function<void()> task) const;
  // Runs `fn` on the main thread.
  // Threads: any; on the main thread `fn` runs at once, elsewhere it is handed to the main
  // thread and not awaited.
  void run_on_main_thread(std::function<void()> fn) const;
  // Threads: any.
  bool on_main_thread() const;

  // Shared state kept by type; the type must have been put under management.
  // Threads: any; the state guards itself against concurrent use.
  template <typename T>
  T& state() const {
    return *std::any_cast<std::shared_ptr<T>>(state_any(typeid(T)));
  }

  // Application events. listen returns an id that unlisten takes back; a listener removed
  // while an event is being delivered still receives that event.
  // Threads: any; listeners run on the main thread.
  std::uint64_t listen(std::string name, EventListener listener) const;
  // Threads: any; an unknown or already removed id is ignored.
  void unlisten(std::uint64_t id) const;
  // Threads: any; the listeners run on the main thread (at once when called there, else
  // later, not awaited).
  void emit(std::string name, std::string payload) const;

  // A message dialog, shown without blocking (see dialog.h).
  // Threads: any.
  MessageDialogBuilder message_dialog(std::string message) const;

  // Hands an address to the system: to `with` when given, else to its default handler.
  // `gesture`: kNone for an address that a page's request asked for without a user's gesture
  // (see WindowBuilder::on_navigation); those pass a rate bound, and one over it is dropped
  // with a diagnostic line (and is no error).
  // Threads: any; the system is asked on the calling thread.
  base::Result<void> open_url(const std::string& url,
                              const std::optional<std::string>& with = std::nullopt,
                              Gesture gesture = Gesture::kUser) const;

  // The URLs the program was launched with, when the deep-link facility has any.
  // Threads: any.
  base::Result<std::optional<std::vector<base::Url>>> deep_link_current() const;

  // Runs the exit clean-up, then starts the application again from its bundle.
  // Threads: any; the clean-up and the new start run on the main thread, and a caller on
  // another thread waits for the process to end.
  [[noreturn]] void restart() const;
  // Runs the exit clean-up and ends the process with `code`.
  // Threads: any; the clean-up runs on the main thread, and the call does not wait for it.
  void exit(int code) const;

  // A registered facility, by type; nullptr when none is registered.
  // Threads: any.
  template <typename F>
  F* facility() const {
    return dynamic_cast<F*>(facility_by_type(typeid(F)));
  }

 private:
  friend class CoreAccess;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  const std::any& state_any(std::type_index type) const;
  Facility* facility_by_type(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

// A platform facility: registered by name, set up in registration order while the
// application is built, and told about windows and the exit.
class Facility {
 public:
  virtual ~Facility() = default;
  // Threads: any.
  virtual std::string_view name() const = 0;
  // Runs while the application is built, after the menu is installed.
  // Threads: called on the main thread.
  virtual base::Result<void> setup(App& app) {
    (void)app;
    return {};
  }
  // Scripts this facility adds to the main frame of every page, before the page's own.
  // Threads: called on the main thread.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A window was created (before its first page loads).
  // Threads: called on the main thread.
  virtual void window_created(App& app, Window& window) {
    (void)app;
    (void)window;
  }
  // The application is about to exit (normal exit or restart).
  // Threads: called on the main thread.
  virtual void exiting(App& app) { (void)app; }
  // A page command "plugin:<name>|<command>" that the permission check admitted.
  // Threads: called on the main thread.
  virtual base::Result<base::Json> command(App& app, std::string_view command,
                                           const base::Json& args) {
    (void)app;
    (void)args;
    return base::error("Command plugin:" + std::string(name()) + "|" + std::string(command) +
                       " not found");
  }
  // The same call from a page, answered through `reply` (once, on the main thread). A
  // command that waits on something outside answers when that is done, so the main thread
  // never waits; the others answer at once.
  // Threads: called on the main thread; `reply` must be called on the main thread.
  virtual void command_async(App& app, std::string_view command, const base::Json& args,
                             std::function<void(base::Result<base::Json>)> reply) {
    reply(this->command(app, command, args));
  }
};

// Everything the program configures before the application exists.
class Builder {
 public:
  // On the backend this build runs on (GTK + WebKitGTK in the shipped program).
  // Threads: the main thread, the one that later runs the event loop.
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  // Threads: the thread that made the builder.
  Builder& facility(std::unique_ptr<Facility> facility);

  // Puts a value under management; a second value of the same type is a fatal error.
  // Threads: the thread that made the builder.
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    manage_any(typeid(T), std::any(std::move(value)));
    return *this;
  }

  // Threads (these three): the thread that made the builder; the menu builder runs in
  // build(), the menu listener and the setup hook on the main thread.
  Builder& menu(std::function<base::Result<Menu>(App&)> builder);
  Builder& on_menu_event(std::function<void(App&, const MenuEvent&)> listener);
  Builder& setup(std::function<base::Result<void>(App&)> hook);

  // Builds the application: core set-up, the menu, then every facility in registration
  // order. An error here is fatal for the caller.
  // Threads: the main thread only (anywhere else ends the process); the facilities are set
  // up on it.
  base::Result<App> build(config::AppConfig config);

 private:
  friend class CoreAccess;
  Builder(std::function<std::unique_ptr<Backend>()> make_backend,
          std::shared_ptr<Executor> executor);
  void manage_any(std::type_index type, std::any value);
  std::shared_ptr<AppCore> core_;
};

// Runs the event loop; calls the setup hook once the loop is ready. Returns the exit code
// when the loop ends.
// Threads: the main thread only (anywhere else ends the process); the setup hook runs on it.
int run_event_loop(App& app);

// Ends the process at once after writing `message` on standard error: the fatal start-up
// failures. No clean-up and no exit handler runs.
// Threads: any.
[[noreturn]] void fatal(const std::string& message);

// Ends the process with `code` once the event loop has returned, without waiting for tasks
// that are still running on the runtime.
// Threads: any.
[[noreturn]] void end_process(int code);

}  // namespace zanvo::platform
