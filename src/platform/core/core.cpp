/*
 * Implements the application core that Builder fills in and every App handle shares, plus the
 * process helpers fatal and end_process. Builder::build stores the configuration, builds the menu,
 * sets each facility up in order and only then makes the backend; run_event_loop then runs the
 * backend's loop, handing it the setup hook. Work from other threads reaches the main thread
 * through dispatch, which queues it in early_dispatches_ until the backend exists and forwards it
 * afterwards. Page commands pass the permission check and are routed by facility name, with their
 * replies wrapped in ReplyOnce; windows and listeners are guarded by mutex_, the backend by
 * backend_mutex_.
 */
#include "platform/core/core.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/diag.h"
#include "platform/backend/notify.h"
#include "platform/core/access.h"
#include "platform/core/acl.h"
#include "platform/core/process_info.h"
#include "platform/core/runtime.h"
#include "platform/core/weak_app.h"

namespace zanvo::platform {

// Each answer runs on a new detached thread, so a slow answer callback does not hold up the caller
// of run_answer.
void Backend::run_answer(std::function<void()> callback) {
  std::thread(std::move(callback)).detach();
}

namespace {

// A page's call answered once, whatever its facility does with the reply: one dropped
// without being called (a lost callback, a task that ended early) answers with an error when
// its last copy goes, on the main thread, so the page's promise settles and the backend lets
// go of what it kept for the answer; a second answer is ignored.
class ReplyOnce {
 public:
  using Reply = std::function<void(base::Result<base::Json>)>;
  // Only a weak reference to the core is kept, so a pending reply does not keep the application
  // alive.
  ReplyOnce(std::weak_ptr<AppCore> core, Reply reply)
      : core_(std::move(core)), reply_(std::move(reply)) {}
  // Runs when the last shared copy goes; an answered reply has already left reply_ empty, so
  // nothing more is sent.
  ~ReplyOnce() {
    if (!reply_) return;
    auto core = core_.lock();
    if (!core) return;  // the application is gone, and its main loop with it
    // The error is dispatched, not called, so it reaches the page on the main thread even when the
    // last copy is dropped on a worker.
    core->dispatch(
        [reply = std::move(reply_)] { reply(base::error("the command ended without an answer")); });
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void answer(base::Result<base::Json> result) {
    if (!reply_) return;
    // Moved out and cleared before the call, so an answer that re-enters, or the destructor
    // running later, finds reply_ empty.
    Reply reply = std::move(reply_);
    reply_ = nullptr;
    reply(std::move(result));
  }

 private:
  std::weak_ptr<AppCore> core_;
  Reply reply_;
};

}  // namespace

// Uses the raw write call instead of stdio, so the message is not left in a buffer when abort ends
// the process.
void fatal(const std::string& message) {
  std::string line = message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

// _Exit skips atexit handlers and static destructors, so the stdio streams are flushed by hand
// first.
void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// --- AppCore ---

AppCore::AppCore(BackendFactory make_backend, std::shared_ptr<Executor> executor)
    : main_thread_(std::this_thread::get_id()),
      make_backend_(std::move(make_backend)),
      executor_(std::move(executor)) {}

AppCore::~AppCore() = default;

App AppCore::handle() { return CoreAccess::app(shared_from_this()); }

// Waits on backend_made_, which make_backend signals after storing backend_; the main thread
// cannot wait, since only it makes the backend, so it ends the process instead.
Backend& AppCore::backend() {
  std::unique_lock lock(backend_mutex_);
  if (!backend_) {
    if (on_main_thread()) fatal("[Zanvo] the backend was used before the application was built");
    backend_made_.wait(lock, [this] { return backend_ != nullptr; });
  }
  return *backend_;
}

Executor& AppCore::executor() {
  // A second launch ends before anything is spawned, so it never starts the workers.
  std::call_once(executor_once_, [this] {
    // A null executor from the constructor is replaced by the core's own Runtime; call_once keeps
    // concurrent first callers from making two.
    if (!executor_) executor_ = std::make_shared<Runtime>();
  });
  return *executor_;
}

base::Result<void> AppCore::make_backend(std::optional<Menu> menu) {
  std::unique_ptr<Backend> backend = make_backend_();
  make_backend_ = nullptr;
  // The backend is attached to this core before the menu is installed or any queued work is
  // forwarded to it.
  backend->attach(*this);
  if (menu) {
    // A failed menu install returns before backend_ is set, so early dispatches stay queued and
    // other threads in backend() keep waiting.
    if (auto installed = backend->install_menu(*menu); !installed) return installed;
  }
  {
    // Under the lock, so that what was dispatched early runs before anything dispatched now.
    std::lock_guard lock(backend_mutex_);
    for (auto& fn : early_dispatches_) backend->dispatch(std::move(fn));
    early_dispatches_.clear();
    backend_ = std::move(backend);
  }
  // Wakes every thread blocked in backend(); they now find backend_ set.
  backend_made_.notify_all();
  return {};
}

void AppCore::require_main_thread(const char* call) const {
  if (!on_main_thread()) fatal(std::string(call) + " must be called on the main thread");
}

// On the main thread fn runs before dispatch returns; from any other thread it runs later on the
// main loop.
void AppCore::dispatch(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  std::unique_lock lock(backend_mutex_);
  if (!backend_) {
    early_dispatches_.push_back(std::move(fn));
    return;
  }
  Backend& backend = *backend_;
  // The lock is dropped before forwarding, so a backend dispatch that blocks or re-enters dispatch
  // does not hold backend_mutex_; backend_ is set only once, in make_backend.
  lock.unlock();
  backend.dispatch(std::move(fn));
}

std::optional<Window> AppCore::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return CoreAccess::window(it->second, weak_from_this());
}

base::Result<Window> AppCore::create_window(const WindowSpec& spec) {
  require_main_thread("creating a window");
  std::vector<std::string> scripts;
  // Every facility's page scripts are gathered in facility order and given to the backend for the
  // new window.
  for (const auto& facility : facilities_) {
    for (auto& script : facility->page_scripts()) scripts.push_back(std::move(script));
  }
  auto created = backend().create_window(spec, scripts);
  if (!created) return base::error_of(created);
  std::shared_ptr<WindowImpl> impl = created.value();
  {
    std::lock_guard lock(mutex_);
    // Keyed by the label the implementation reports; a second window with the same label replaces
    // the earlier entry.
    windows_[impl->label()] = impl;
  }
  Window window = CoreAccess::window(impl, weak_from_this());
  App app = handle();
  // Facilities hear of the window after it is registered, so window(label) already finds it from
  // inside window_created.
  for (const auto& facility : facilities_) facility->window_created(app, window);
  return window;
}

void AppCore::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    // Even an unknown label requests the exit when the map is left empty.
    last = windows_.empty();
  }
  // The program has one window: when it is gone the application exits.
  if (last) request_exit(0);
}

std::uint64_t AppCore::listen(std::string name, EventListener listener) {
  std::lock_guard lock(mutex_);
  // Ids are handed out in increasing order from 1, and a name's listeners keep their registration
  // order.
  const std::uint64_t id = next_listener_++;
  listeners_[std::move(name)].emplace_back(id, std::move(listener));
  return id;
}

void AppCore::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Every name's list is searched, since an id does not record its name; an unknown id changes
  // nothing.
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    auto& entries = it->second;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
      if (entry->first != id) continue;
      entries.erase(entry);
      // A name left with no listeners is removed, so emit finds nothing for it.
      if (entries.empty()) listeners_.erase(it);
      return;
    }
  }
}

void AppCore::emit(std::string name, std::string payload) {
  // self keeps the core alive until the closure runs on the main thread.
  dispatch([self = shared_from_this(), name = std::move(name), payload = std::move(payload)] {
    std::vector<EventListener> targets;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->listeners_.find(name);
      if (it == self->listeners_.end()) return;
      // Listeners are copied out and called after the lock is released, so a listener may listen,
      // unlisten or emit without deadlocking on mutex_; one removed meanwhile still gets this
      // event.
      for (const auto& entry : it->second) targets.push_back(entry.second);
    }
    const Event event{name, payload};
    for (const auto& listener : targets) listener(event);
  });
}

void AppCore::show_dialog(DialogSpec spec, std::function<void(DialogAnswer)> on_answer) {
  dispatch([self = shared_from_this(), spec = std::move(spec),
            on_answer = std::move(on_answer)]() mutable {
    // The dialog is shown from the main thread, and the user's answer is handed to run_answer
    // instead of being delivered inside the backend's callback.
    self->backend().show_dialog(
        spec, [self, on_answer = std::move(on_answer)](DialogAnswer answer) mutable {
          if (!on_answer) return;
          self->backend().run_answer([on_answer = std::move(on_answer),
                                      answer = std::move(answer)] { on_answer(answer); });
        });
  });
}

void AppCore::menu_event(const std::string& id) {
  require_main_thread("a menu event");
  // Menu events are ignored when no listener was set through Builder::on_menu_event.
  if (!menu_listener_) return;
  App app = handle();
  menu_listener_(app, MenuEvent{id});
}

base::Result<base::Json> AppCore::invoke_command(std::string_view key, const base::Json& args,
                                                 const CallOrigin& origin) {
  std::optional<base::Result<base::Json>> answer;
  // answer is filled only when the reply is called before invoke_command_async returns; a facility
  // that answers later leaves it empty, which gives the error below.
  invoke_command_async(key, args, origin,
                       [&answer](base::Result<base::Json> result) { answer = std::move(result); });
  if (!answer) return base::error("the command answers later");
  return std::move(*answer);
}

void AppCore::invoke_command_async(std::string_view key, const base::Json& args,
                                   const CallOrigin& origin,
                                   std::function<void(base::Result<base::Json>)> reply) {
  require_main_thread("a page command");
  const auto page_url = base::Url::parse(origin.page_url);
  CommandCall call;
  call.key = key;
  call.local = origin.local;
  // Points into page_url, which lives only until this function returns; an address that does not
  // parse reaches the check as null.
  call.page_url = page_url ? &*page_url : nullptr;
  call.window_label = origin.window_label;
  call.webview_label = origin.webview_label;
  // A refused call is answered with the check's error and goes no further.
  if (auto admitted = check_command(config().page_permissions, call); !admitted) {
    return reply(base::error_of(admitted));
  }
  if (key == kChannelFetchCommand) return reply(base::Json(nullptr));  // no channel is opened

  // "plugin:<facility>|<command>"
  const std::string_view rest = key.substr(std::string_view("plugin:").size());
  const auto bar = rest.find('|');
  const std::string not_found = "Command " + std::string(key) + " not found";
  // A key with no bar and one naming no added facility get the same not-found error.
  if (bar == std::string_view::npos) return reply(base::error(not_found));
  const std::string_view facility_name = rest.substr(0, bar);
  for (const auto& facility : facilities_) {
    if (facility->name() == facility_name) {
      App app = handle();
      // Only a routed call gets ReplyOnce: the facility's copies of the callback share it, so a
      // call they drop unanswered still settles.
      auto once = std::make_shared<ReplyOnce>(weak_from_this(), std::move(reply));
      return facility->command_async(
          app, rest.substr(bar + 1), args,
          [once](base::Result<base::Json> result) { once->answer(std::move(result)); });
    }
  }
  reply(base::error(not_found));
}

bool AppCore::admit_hand_over_without_gesture() {
  std::optional<std::string> line;
  {
    // The gate and the limiter are consulted under hand_over_mutex_, while the diagnostic line
    // itself is written after the lock is released.
    std::lock_guard lock(hand_over_mutex_);
    const auto now = HandOverGate::Clock::now();
    if (hand_overs_.admit(now)) return true;
    line = dropped_lines_.line(
        "over the rate", "dropped an address for the browser: too many without a user's click",
        now);
  }
  if (line) base::diag(*line);
  return false;
}

void AppCore::run_exit_handlers() {
  require_main_thread("the exit clean-up");
  // exchange turns a second call, from exit or restart, into a no-op.
  if (exit_handlers_ran_.exchange(true)) return;
  App app = handle();
  for (const auto& facility : facilities_) facility->exiting(app);
}

void AppCore::request_exit(int code) {
  // Clean-up runs before quit, both on the main thread, so facilities finish before the loop
  // stops.
  dispatch([self = shared_from_this(), code] {
    self->run_exit_handlers();
    self->backend().quit(code);
  });
}

void AppCore::restart() {
  auto relaunch = [self = shared_from_this()] {
    self->run_exit_handlers();
    self->backend().before_restart();
    // The path read at process start is executed again with no arguments besides itself; execv
    // returns only when it fails.
    const std::string& path = process_executable();
    // execv replaces the process image without flushing stdio buffers, so they are flushed here.
    std::fflush(nullptr);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    fatal("failed to restart the application: " + std::string(std::strerror(errno)));
  };
  if (on_main_thread()) relaunch();
  dispatch(std::move(relaunch));
  // The main thread ends this process; this thread waits for that.
  for (;;) ::pause();
}

const std::any& AppCore::state(std::type_index type) const {
  auto it = state_.find(type);
  // A type that was never managed through Builder::manage_any ends the process, naming the type,
  // instead of returning an empty value.
  if (it == state_.end()) fatal(std::string("state not managed: ") + type.name());
  return it->second;
}

Facility* AppCore::facility(std::type_index type) const {
  for (const auto& facility : facilities_) {
    // Matches the dynamic type exactly, so a facility of a type derived from the one asked for is
    // not found.
    if (std::type_index(typeid(*facility)) == type) return facility.get();
  }
  return nullptr;
}

// --- Builder ---

Builder::Builder(BackendFactory make_backend, std::shared_ptr<Executor> executor)
    : core_(std::make_shared<AppCore>(std::move(make_backend), std::move(executor))) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  // Facilities are set up, told of windows and searched in the order they are added here.
  core_->facilities_.push_back(std::move(facility));
  return *this;
}

void Builder::manage_any(std::type_index type, std::any value) {
  // emplace keeps the first value, so managing the same type twice ends the process instead of
  // replacing it.
  if (!core_->state_.emplace(type, std::move(value)).second) {
    fatal(std::string("state for type ") + type.name() +
          " is already managed; a type may be managed once");
  }
}

Builder& Builder::menu(std::function<base::Result<Menu>(App&)> builder) {
  // A later call replaces an earlier menu builder, as it does for on_menu_event and setup.
  core_->menu_builder_ = std::move(builder);
  return *this;
}

Builder& Builder::on_menu_event(std::function<void(App&, const MenuEvent&)> listener) {
  core_->menu_listener_ = std::move(listener);
  return *this;
}

Builder& Builder::setup(std::function<base::Result<void>(App&)> hook) {
  core_->setup_hook_ = std::move(hook);
  return *this;
}

base::Result<App> Builder::build(config::AppConfig config) {
  core_->require_main_thread("Builder::build");
  // Stored before any hook runs, since the menu builder and the facilities may read config()
  // through app.
  core_->config_ = std::make_unique<config::AppConfig>(std::move(config));
  App app = core_->handle();
  // The menu is built before any facility is set up, and kept by the core until the backend
  // exists.
  std::optional<Menu> menu;
  if (core_->menu_builder_) {
    auto built = core_->menu_builder_(app);
    if (!built) return base::error_of(built);
    menu = std::move(built).value();
  }
  for (const auto& facility : core_->facilities_) {
    // The first facility that fails stops the build: those after it are never set up and no
    // backend is made.
    if (auto ready = facility->setup(app); !ready) {
      return base::error("failed to set up the " + std::string(facility->name()) +
                         " facility: " + ready.error());
    }
  }
  // The one place the backend is made: on the main thread, after the single-instance claim.
  if (auto made = core_->make_backend(std::move(menu)); !made) return base::error_of(made);
  return app;
}

int run_event_loop(App& app) {
  AppCore& core = CoreAccess::core(app);
  core.require_main_thread("run_event_loop");
  // The backend's run decides when the setup hook runs; a failing hook ends the process.
  return core.backend().run([&core] {
    if (!core.setup_hook_) return;
    App handle = core.handle();
    if (auto ready = core.setup_hook_(handle); !ready) {
      fatal("Failed to setup app: " + ready.error());
    }
  });
}

// --- App ---

const config::AppConfig& App::config() const { return core_->config(); }

std::optional<Window> App::window(std::string_view label) const { return core_->window(label); }

// The first spawn also makes the default Runtime, through executor().
void App::spawn(std::function<void()> task) const { core_->executor().spawn(std::move(task)); }

void App::spawn_dedicated(std::function<void()> task) const {
  core_->executor().spawn_dedicated(std::move(task));
}

void App::run_on_main_thread(std::function<void()> fn) const { core_->dispatch(std::move(fn)); }

bool App::on_main_thread() const { return core_->on_main_thread(); }

std::uint64_t App::listen(std::string name, EventListener listener) const {
  return core_->listen(std::move(name), std::move(listener));
}

void App::unlisten(std::uint64_t id) const { core_->unlisten(id); }

void App::emit(std::string name, std::string payload) const {
  core_->emit(std::move(name), std::move(payload));
}

MessageDialogBuilder App::message_dialog(std::string message) const {
  return MessageDialogBuilder(core_, std::move(message));
}

base::Result<void> App::open_url(const std::string& url, const std::optional<std::string>& with,
                                 Gesture gesture) const {
  // A gesture-less hand-over that the gate refuses is dropped and still returns success.
  if (gesture == Gesture::kNone && !core_->admit_hand_over_without_gesture()) return {};
  return core_->backend().open_url(url, with);
}

void App::restart() const { core_->restart(); }

void App::exit(int code) const { core_->request_exit(code); }

const std::any& App::state_any(std::type_index type) const { return core_->state(type); }

Facility* App::facility_by_type(std::type_index type) const { return core_->facility(type); }

// --- What facilities reach past the API ---

base::Result<void> notify(const App& app, const Notification& notification) {
  // Goes through backend(), so off the main thread it waits until the backend is made.
  return CoreAccess::core(app).backend().notify(notification);
}

void notify_async(const App& app, const Notification& notification,
                  std::function<void(base::Result<void>)> done) {
  CoreAccess::core(app).backend().notify_async(notification, std::move(done));
}

// Holds the core weakly; lock yields an App only while something else still owns the core.
WeakApp::WeakApp(const App& app) : core_(CoreAccess::shared_core(app)) {}

std::optional<App> WeakApp::lock() const {
  if (auto core = core_.lock()) return CoreAccess::app(std::move(core));
  return std::nullopt;
}

}  // namespace zanvo::platform
