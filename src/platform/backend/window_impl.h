// The backend's window behind a Window handle. Backends implement it; the window-state
// facility, already on the main thread, reads and sets a window's state through it directly
// and follows the window without holding a handle to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window.h"

namespace zanvo::platform {

// One window with its web view. Every method runs on the main thread.
class WindowImpl {
 public:
  explicit WindowImpl(std::string label) : label_(std::move(label)) {}
  virtual ~WindowImpl() = default;
  const std::string& label() const { return label_; }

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
  std::vector<std::function<void(WindowEvent)>> listeners_;
};

// The backend's window behind `window`.
// Threads: any; the window's methods are called on the main thread only.
WindowImpl& window_impl(const Window& window);

}  // namespace zanvo::platform
