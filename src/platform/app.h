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
class Facility;

struct Event {
  std::string name;
  std::string payload;  // JSON text
};
using EventListener = std::function<void(const Event&)>;

// The application handle: cheap to copy, usable from every thread.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const config::AppConfig& config() const;

  // The window with this label, when it exists.
  std::optional<Window> window(std::string_view label) const;

  // Fire-and-forget work on the runtime's worker threads.
  void spawn(std::function<void()> task) const;
  // Work that blocks for the whole run (a listener), on a thread of its own.
  void spawn_dedicated(std::function<void()> task) const;
  // Runs `fn` on the main thread (at once when already there).
  void run_on_main_thread(std::function<void()> fn) const;
  bool on_main_thread() const;

  // Shared state kept by type; the type must have been put under management.
  template <typename T>
  T& state() const {
    return *std::any_cast<std::shared_ptr<T>>(state_any(typeid(T)));
  }

  // Application events. Listeners run on the main thread.
  std::uint64_t listen(std::string name, EventListener listener) const;
  void emit(std::string name, std::string payload) const;

  // A message dialog, shown without blocking (see dialog.h).
  MessageDialogBuilder message_dialog(std::string message) const;

  // Hands an address to the system: to `with` when given, else to its default handler.
  base::Result<void> open_url(const std::string& url,
                              const std::optional<std::string>& with = std::nullopt) const;

  // The URLs the program was launched with, when the deep-link facility has any.
  base::Result<std::optional<std::vector<base::Url>>> deep_link_current() const;

  // Runs the exit clean-up, then starts the application again from its bundle. From a
  // thread other than the main one it asks the event loop and waits for the process to end.
  [[noreturn]] void restart() const;
  // Runs the exit clean-up and ends the process with `code`.
  void exit(int code) const;

  // A registered facility, by type; nullptr when none is registered.
  template <typename F>
  F* facility() const {
    return dynamic_cast<F*>(facility_by_type(typeid(F)));
  }

  AppCore& core() const { return *core_; }

 private:
  const std::any& state_any(std::type_index type) const;
  Facility* facility_by_type(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

// A platform facility: registered by name, set up in registration order while the
// application is built, and told about windows and the exit.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, after the menu is installed.
  virtual base::Result<void> setup(App& app) {
    (void)app;
    return {};
  }
  // Scripts this facility adds to the main frame of every page, before the page's own.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A window was created (before its first page loads).
  virtual void window_created(App& app, Window& window) {
    (void)app;
    (void)window;
  }
  // The application is about to exit (normal exit or restart); runs on the main thread.
  virtual void exiting(App& app) { (void)app; }
  // A page command "plugin:<name>|<command>" that the permission check admitted.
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
  virtual void command_async(App& app, std::string_view command, const base::Json& args,
                             std::function<void(base::Result<base::Json>)> reply) {
    reply(this->command(app, command, args));
  }
};

// Everything the program configures before the application exists.
class Builder {
 public:
  // On the backend this build runs on (GTK + WebKitGTK in the shipped program).
  Builder();
  explicit Builder(std::unique_ptr<Backend> backend);
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& facility(std::unique_ptr<Facility> facility);

  // Puts a value under management; a second value of the same type is a fatal error.
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    manage_any(typeid(T), std::any(std::move(value)));
    return *this;
  }

  Builder& menu(std::function<base::Result<Menu>(App&)> builder);
  Builder& on_menu_event(std::function<void(App&, const MenuEvent&)> listener);
  Builder& setup(std::function<base::Result<void>(App&)> hook);

  // Builds the application: core set-up, the menu, then every facility in registration
  // order. An error here is fatal for the caller.
  base::Result<App> build(config::AppConfig config);

 private:
  void manage_any(std::type_index type, std::any value);
  std::shared_ptr<AppCore> core_;
};

// Runs the event loop; calls the setup hook once the loop is ready. Returns the exit code
// when the loop ends.
int run_event_loop(App& app);

// Ends the process at once after writing `message` on standard error: the fatal start-up
// failures. No clean-up and no exit handler runs.
[[noreturn]] void fatal(const std::string& message);

// Ends the process with `code` once the event loop has returned, without waiting for tasks
// that are still running on the runtime.
[[noreturn]] void end_process(int code);

}  // namespace zanvo::platform
