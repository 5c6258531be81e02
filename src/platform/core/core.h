// The platform core behind every App handle: configuration, facilities, shared state,
// events, windows and the runtime. Only the core's own files and the unit tests include
// this; a backend sees the core as a BackendCore (platform/backend/backend_core.h), and
// facilities reach past the API only through backend/notify.h, backend/window_impl.h and
// weak_app.h.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "base/json.h"
#include "base/line_limit.h"
#include "base/result.h"
#include "config/app_config.h"
#include "platform/app.h"
#include "platform/backend/backend.h"
#include "platform/backend/backend_core.h"
#include "platform/backend/window_spec.h"
#include "platform/core/executor.h"
#include "platform/core/hand_over_gate.h"

namespace zanvo::platform {

// Start-up, on the main thread (the one that makes the core): the program configures the
// builder, the configuration is built, then Builder::build builds the menu (the core keeps
// it), sets the facilities up in order (the single-instance claim first: a second launch ends
// there) and only then makes the backend, hands it the core and the menu, and passes on what
// other threads dispatched meanwhile. So a second launch never makes the backend (in the
// executable: never loads the desktop module), and nothing needs it before it exists. The
// runtime's workers start with the first spawned task, not before.
class AppCore final : public BackendCore, public std::enable_shared_from_this<AppCore> {
 public:
  // `make_backend`: called once, by build(); `executor`: where spawned tasks run; null: a
  // runtime of the core's own, started on first use.
  explicit AppCore(BackendFactory make_backend, std::shared_ptr<Executor> executor = nullptr);
  ~AppCore() override;

  App handle();
  // The backend, once build() has made it. Another thread asking earlier waits for it; the
  // main thread asking earlier is a fault of the program and ends the process.
  Backend& backend();
  Executor& executor();
  const config::AppConfig& config() const override { return *config_; }
  bool built() const { return config_ != nullptr; }

  // --- Called by backends (main thread), through BackendCore ---
  void invoke_command_async(std::string_view key, const base::Json& args, const CallOrigin& origin,
                            std::function<void(base::Result<base::Json>)> reply) override;
  void menu_event(const std::string& id) override;
  void window_destroyed(const std::string& label) override;
  void request_exit(int code) override;  // also App::exit
  // A page's command call answered at once; an error when the facility answers later.
  base::Result<base::Json> invoke_command(std::string_view key, const base::Json& args,
                                          const CallOrigin& origin);

  // --- Called by the App handle and the builders ---
  // To the main thread; before the backend exists the core keeps it and passes it on then.
  void dispatch(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Ends the process with a clear message when called off the main thread: the backend's
  // toolkit is not thread-safe, and a wrong-thread call would corrupt it silently.
  void require_main_thread(const char* call) const;
  // Runs `work` on the main thread and returns its answer: at once on the main thread, else
  // handed over and awaited for at most main_thread_wait(); the loop may have ended, so a
  // closure that never runs is an error, not a hang.
  template <typename T>
  base::Result<T> on_main_thread_awaited(std::function<base::Result<T>()> work);
  std::chrono::milliseconds main_thread_wait() const { return main_thread_wait_.load(); }
  // Tests shorten the wait to show it.
  void set_main_thread_wait(std::chrono::milliseconds wait) { main_thread_wait_ = wait; }
  std::optional<Window> window(std::string_view label);
  base::Result<Window> create_window(const WindowSpec& spec);
  std::uint64_t listen(std::string name, EventListener listener);
  void unlisten(std::uint64_t id);
  void emit(std::string name, std::string payload);
  void show_dialog(DialogSpec spec, std::function<void(DialogAnswer)> on_answer);
  // Whether an address that no user's gesture is behind may go to the system now (the
  // application's one HandOverGate); a refusal writes the diagnostic line.
  bool admit_hand_over_without_gesture();
  // Runs the facilities' exit clean-up once, on the main thread.
  void run_exit_handlers();
  [[noreturn]] void restart();

  const std::any& state(std::type_index type) const;
  Facility* facility(std::type_index type) const;
  const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

 private:
  friend class Builder;
  friend int run_event_loop(App& app);

  // Makes the backend and hands it the core, the menu and the early dispatches.
  base::Result<void> make_backend(std::optional<Menu> menu);

  const std::thread::id main_thread_;
  BackendFactory make_backend_;
  std::mutex backend_mutex_;  // guards backend_ and early_dispatches_
  std::condition_variable backend_made_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::function<void()>> early_dispatches_;
  std::once_flag executor_once_;
  std::shared_ptr<Executor> executor_;
  std::atomic<std::chrono::milliseconds> main_thread_wait_{std::chrono::seconds(10)};
  std::unique_ptr<config::AppConfig> config_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::map<std::type_index, std::any> state_;
  std::function<base::Result<Menu>(App&)> menu_builder_;
  std::function<void(App&, const MenuEvent&)> menu_listener_;
  std::function<base::Result<void>(App&)> setup_hook_;

  std::mutex mutex_;  // guards windows_ and listeners_
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
  std::map<std::string, std::vector<std::pair<std::uint64_t, EventListener>>> listeners_;
  std::uint64_t next_listener_ = 1;
  std::atomic<bool> exit_handlers_ran_{false};
  std::mutex hand_over_mutex_;  // guards hand_overs_ and dropped_lines_
  HandOverGate hand_overs_;
  // A page that navigates in a loop would otherwise get one line for every address dropped.
  base::LineLimiter dropped_lines_{3, {"dropped", "at all"}};
};

template <typename T>
base::Result<T> AppCore::on_main_thread_awaited(std::function<base::Result<T>()> work) {
  if (on_main_thread()) return work();
  auto answer = std::make_shared<std::promise<base::Result<T>>>();
  auto future = answer->get_future();
  dispatch([work = std::move(work), answer] { answer->set_value(work()); });
  if (future.wait_for(main_thread_wait()) != std::future_status::ready) {
    return base::error("the main thread did not answer");
  }
  return future.get();
}

}  // namespace zanvo::platform
