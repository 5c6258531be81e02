// A backend without a display for unit tests: it records what the program asks of the
// platform (navigations, dialogs, opened addresses, notifications) and lets the test play the
// user and the system. Spawned tasks go to a recording executor that the test runs by hand.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/window_spec.h"
#include "platform/core/executor.h"

namespace zanvo::testing {

class FakeWindow : public platform::WindowImpl {
 public:
  explicit FakeWindow(std::string label) : WindowImpl(std::move(label)) {}

  base::Result<void> navigate(const std::string& url) override;
  base::Result<void> reload() override;
  base::Result<std::string> url() override;
  base::Result<void> unminimize() override;
  base::Result<void> show() override;
  base::Result<void> set_focus() override;
  base::Result<void> maximize() override;
  base::Result<void> set_fullscreen(bool on) override;
  base::Result<void> set_decorations(bool on) override;
  base::Result<void> set_position(platform::PhysicalPosition position) override;
  base::Result<void> set_size(platform::PhysicalSize size) override;
  base::Result<void> close() override;
  base::Result<bool> is_maximized() override { return maximized; }
  base::Result<bool> is_minimized() override { return minimized; }
  base::Result<bool> is_fullscreen() override { return fullscreen; }
  base::Result<bool> is_decorated() override { return decorated; }
  base::Result<bool> is_visible() override { return visible; }
  base::Result<platform::PhysicalSize> inner_size() override { return size; }
  base::Result<platform::PhysicalPosition> outer_position() override { return position; }
  std::vector<platform::Monitor> monitors() override { return monitor_list; }

  // What the program asked, in order ("navigate https://...", "reload", "show", ...).
  std::vector<std::string> calls;
  std::vector<std::string> navigations;
  std::string current_url;
  bool fail_url = false;  // url() fails

  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = true;
  platform::PhysicalSize size{1320, 860};
  platform::PhysicalPosition position{0, 0};
  std::vector<platform::Monitor> monitor_list{{{0, 0}, {1920, 1080}}};
  platform::WindowSpec spec;
  std::vector<std::string> page_scripts;
  // Told when the window is destroyed, as a real backend tells it.
  platform::BackendCore* core = nullptr;
};

struct ShownDialog {
  platform::DialogSpec spec;
  std::function<void(platform::DialogAnswer)> answer;
};

// Keeps every spawned task, dedicated ones included, until the test runs them.
class RecordingExecutor : public platform::Executor {
 public:
  void spawn(std::function<void()> task) override;
  void spawn_dedicated(std::function<void()> task) override { spawn(std::move(task)); }

  // Runs the spawned tasks (and the tasks they spawn) on the calling thread.
  std::size_t run_tasks();

  std::mutex mutex;  // guards `tasks`
  std::deque<std::function<void()>> tasks;
};

class FakeBackend : public platform::Backend {
 public:
  FakeBackend();

  void attach(platform::BackendCore& core) override { core_ = &core; }
  base::Result<void> install_menu(const platform::Menu& menu) override;
  base::Result<std::shared_ptr<platform::WindowImpl>> create_window(
      const platform::WindowSpec& spec, const std::vector<std::string>& page_scripts) override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void before_restart() override {}  // a test never execs
  void dispatch(std::function<void()> fn) override;
  void show_dialog(const platform::DialogSpec& spec,
                   std::function<void(platform::DialogAnswer)> answered) override;
  base::Result<void> open_url(const std::string& url,
                              const std::optional<std::string>& with) override;
  base::Result<void> notify(const platform::Notification& notification) override;
  // Records the notification; answers at once, or, with `hold_notifications`, only when
  // the test calls one of the held answers, as a slow desktop does.
  void notify_async(const platform::Notification& notification,
                    std::function<void(base::Result<void>)> done) override;
  void run_answer(std::function<void()> callback) override { callback(); }
  // Runs closures handed to the main thread from other threads.
  std::size_t run_dispatched();

  std::shared_ptr<FakeWindow> window(const std::string& label = "main") const;

  std::mutex mutex;  // guards the records below when other threads touch them
  std::optional<platform::Menu> menu;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<std::thread::id> window_threads;  // the thread each window was created on
  std::vector<ShownDialog> dialogs;
  std::vector<std::string> opened;
  std::vector<platform::Notification> notifications;
  bool hold_notifications = false;
  std::vector<std::function<void(base::Result<void>)>> held_notifications;
  std::deque<std::function<void()>> dispatched;
  std::optional<int> quit_code;
  bool fail_open = false;
  bool fail_create_window = false;

 private:
  platform::BackendCore* core_ = nullptr;
};

}  // namespace zanvo::testing
