// The window-state facility: reads the file once at set-up, applies saved states to new
// windows, follows them, and writes the file once at exit.
#include <mutex>

#include "platform/backend/window_impl.h"
#include "platform/facilities/window_state/window_state.h"

namespace zanvo::platform::window_state {
namespace {

// The in-memory copy of the file; every read and change of it goes through its lock.
struct Copy {
  std::mutex mutex;
  StateMap states;

  std::optional<WindowState> get(const std::string& label) {
    std::lock_guard lock(mutex);
    const auto found = states.find(label);
    if (found == states.end()) return std::nullopt;
    return found->second;
  }
  void put(const std::string& label, const WindowState& state) {
    std::lock_guard lock(mutex);
    states[label] = state;
  }
};

class WindowStateFacility : public Facility {
 public:
  explicit WindowStateFacility(std::optional<std::filesystem::path> file)
      : file_(std::move(file)) {}

  std::string_view name() const override { return "window-state"; }

  base::Result<void> setup(App& app) override {
    if (!file_) file_ = default_file(app.config().identity.identifier);
    if (file_) copy_->states = read_file(*file_);
    return {};
  }

  void window_created(App& app, Window& window) override {
    (void)app;
    WindowImpl& impl = window_impl(window);
    const std::string label = impl.label();
    // The lock is not held while the window acts: a backend may report the change at once.
    const auto saved = copy_->get(label);
    if (saved && *saved != WindowState{}) apply(impl, *saved);
    {
      std::lock_guard lock(copy_->mutex);
      copy_->states.try_emplace(label);
    }
    // The window owns its listeners and calls them itself, so the plain pointer stays valid.
    WindowImpl* target = &impl;
    window.on_event([copy = copy_, target, label](WindowEvent event) {
      if (event == WindowEvent::kCloseRequested) {
        WindowState state = copy->get(label).value_or(WindowState{});
        update_from(*target, state);
        copy->put(label, state);
      } else if (event == WindowEvent::kMoved || event == WindowEvent::kResized) {
        WindowState state = copy->get(label).value_or(WindowState{});
        follow(*target, state, event);
        copy->put(label, state);
      }
    });
  }

  void exiting(App& app) override {
    std::vector<std::string> labels;
    {
      std::lock_guard lock(copy_->mutex);
      for (const auto& entry : copy_->states) labels.push_back(entry.first);
    }
    for (const auto& label : labels) {
      const auto window = app.window(label);
      if (!window) continue;
      WindowState state = copy_->get(label).value_or(WindowState{});
      update_from(window_impl(*window), state);
      copy_->put(label, state);
    }
    if (!file_) return;
    std::string text;
    {
      std::lock_guard lock(copy_->mutex);
      text = serialize(copy_->states);
    }
    (void)write_file(*file_, text);  // failures are silent: the program ends as it would
  }

 private:
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<Copy> copy_ = std::make_shared<Copy>();
};

}  // namespace

std::unique_ptr<Facility> facility_at(std::filesystem::path file) {
  return std::make_unique<WindowStateFacility>(std::move(file));
}

}  // namespace zanvo::platform::window_state

namespace zanvo::platform {

std::unique_ptr<Facility> window_state_facility() {
  return std::make_unique<window_state::WindowStateFacility>(std::nullopt);
}

}  // namespace zanvo::platform
