/*
 * Implements the fake window and backend as records: each window call appends a line to `calls`
 * and updates the state its getters report. Closures from dispatch and spawned tasks queue up
 * until the test runs them with run_dispatched or run_tasks. Windows learn the core from
 * create_window, so attach must come first for close() to report the window's destruction.
 */
#include "support/fake_backend.h"

#include "platform/backend/backend_core.h"

namespace zanvo::testing {

base::Result<void> FakeWindow::navigate(const std::string& url) {
  calls.push_back("navigate " + url);
  navigations.push_back(url);
  current_url = url;
  return {};
}
base::Result<void> FakeWindow::reload() {
  calls.emplace_back("reload");
  return {};
}
base::Result<std::string> FakeWindow::url() {
  if (fail_url) return base::error("no address");
  return current_url;
}
base::Result<void> FakeWindow::unminimize() {
  calls.emplace_back("unminimize");
  minimized = false;
  return {};
}
base::Result<void> FakeWindow::show() {
  calls.emplace_back("show");
  visible = true;
  return {};
}
base::Result<void> FakeWindow::set_focus() {
  calls.emplace_back("set_focus");
  return {};
}
base::Result<void> FakeWindow::maximize() {
  calls.emplace_back("maximize");
  maximized = true;
  return {};
}
base::Result<void> FakeWindow::set_fullscreen(bool on) {
  calls.push_back(std::string("set_fullscreen ") + (on ? "true" : "false"));
  fullscreen = on;
  return {};
}
base::Result<void> FakeWindow::set_decorations(bool on) {
  calls.push_back(std::string("set_decorations ") + (on ? "true" : "false"));
  decorated = on;
  return {};
}
base::Result<void> FakeWindow::set_position(platform::PhysicalPosition p) {
  calls.push_back("set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
  position = p;
  return {};
}
base::Result<void> FakeWindow::set_size(platform::PhysicalSize s) {
  calls.push_back("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  size = s;
  return {};
}
base::Result<void> FakeWindow::close() {
  calls.emplace_back("close");
  // Emits the close request, then the destruction, in the order a real window sends them.
  emit(platform::WindowEvent::kCloseRequested);
  emit(platform::WindowEvent::kDestroyed);
  // `core` is null when the window was created before attach, and then nothing is told.
  if (core != nullptr) core->window_destroyed(label());
  return {};
}

FakeBackend::FakeBackend() = default;

base::Result<void> FakeBackend::install_menu(const platform::Menu& installed) {
  menu = installed;
  return {};
}

base::Result<std::shared_ptr<platform::WindowImpl>> FakeBackend::create_window(
    const platform::WindowSpec& spec, const std::vector<std::string>& page_scripts) {
  if (fail_create_window) return base::error("the window could not be created");
  // The window's label is the definition's label, which window() later matches.
  auto window = std::make_shared<FakeWindow>(spec.definition.label);
  window->spec = spec;
  window->page_scripts = page_scripts;
  window->core = core_;
  windows.push_back(window);
  // Records the creating thread's id, so a test can check that windows are made on the expected
  // thread.
  window_threads.push_back(std::this_thread::get_id());
  return std::shared_ptr<platform::WindowImpl>(window);
}

// Runs `on_ready` synchronously; a quit() during it, or any earlier one, sets the code returned,
// otherwise 0.
int FakeBackend::run(std::function<void()> on_ready) {
  on_ready();
  return quit_code.value_or(0);
}

void FakeBackend::quit(int code) { quit_code = code; }

void FakeBackend::dispatch(std::function<void()> fn) {
  std::lock_guard lock(mutex);
  dispatched.push_back(std::move(fn));
}

void FakeBackend::show_dialog(const platform::DialogSpec& spec,
                              std::function<void(platform::DialogAnswer)> answered) {
  std::lock_guard lock(mutex);
  dialogs.push_back({spec, std::move(answered)});
}

base::Result<void> FakeBackend::open_url(const std::string& url,
                                         const std::optional<std::string>& with) {
  (void)with;
  // With `fail_open` set, the address is not recorded in `opened`.
  if (fail_open) return base::error("no handler");
  std::lock_guard lock(mutex);
  opened.push_back(url);
  return {};
}

base::Result<void> FakeBackend::notify(const platform::Notification& notification) {
  std::lock_guard lock(mutex);
  notifications.push_back(notification);
  return {};
}

void FakeBackend::notify_async(const platform::Notification& notification,
                               std::function<void(base::Result<void>)> done) {
  // Returns before taking the lock, since notify() takes it itself. Without holding, `done` gets
  // notify's result at once; with it, the answer waits in `held_notifications`.
  if (!hold_notifications) return done(notify(notification));
  std::lock_guard lock(mutex);
  notifications.push_back(notification);
  held_notifications.push_back(std::move(done));
}

void RecordingExecutor::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex);
  tasks.push_back(std::move(task));
}

std::size_t RecordingExecutor::run_tasks() {
  // Takes one task at a time under the lock and runs it unlocked, so a task that spawns more does
  // not deadlock. Those new tasks run in the same call: one task spawning two returns 3.
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return ran;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
    ++ran;
  }
}

// Drains the queue the same way as run_tasks, including closures dispatched by the ones it runs.
std::size_t FakeBackend::run_dispatched() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex);
      if (dispatched.empty()) return ran;
      fn = std::move(dispatched.front());
      dispatched.pop_front();
    }
    fn();
    ++ran;
  }
}

// Returns the first window with that label, or null; reads `windows` without the lock.
std::shared_ptr<FakeWindow> FakeBackend::window(const std::string& label) const {
  for (const auto& w : windows) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

}  // namespace zanvo::testing
