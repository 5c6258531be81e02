// Windows with one web view. A Window is a handle: operations requested from any thread are
// carried out on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "config/app_config.h"

namespace zanvo::platform {

class App;
class WindowImpl;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
};

// What a window reports to the facilities that follow it.
enum class WindowEvent { kMoved, kResized, kCloseRequested, kDestroyed, kStateChanged };

class Window {
 public:
  explicit Window(std::shared_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}

  const std::string& label() const;

  // Web view.
  base::Result<void> navigate(const base::Url& url) const;
  base::Result<void> reload() const;
  // The address the web view shows; waits for the main thread when called elsewhere.
  base::Result<std::string> url() const;

  // Window.
  base::Result<void> unminimize() const;
  base::Result<void> show() const;
  base::Result<void> set_focus() const;
  base::Result<void> maximize() const;
  base::Result<void> set_fullscreen(bool on) const;
  base::Result<void> set_decorations(bool on) const;
  base::Result<void> set_position(PhysicalPosition position) const;  // outer frame
  base::Result<void> set_size(PhysicalSize size) const;              // inner size
  base::Result<void> close() const;

  base::Result<bool> is_maximized() const;
  base::Result<bool> is_minimized() const;
  base::Result<bool> is_fullscreen() const;
  base::Result<bool> is_decorated() const;
  base::Result<bool> is_visible() const;
  base::Result<PhysicalSize> inner_size() const;
  base::Result<PhysicalPosition> outer_position() const;
  std::vector<Monitor> available_monitors() const;

  // Follows the window's events (on the main thread).
  void on_event(std::function<void(WindowEvent)> listener) const;

  WindowImpl& impl() const { return *impl_; }

 private:
  std::shared_ptr<WindowImpl> impl_;
};

// The window features of a new-window request; the program only drops them.
struct NewWindowFeatures {
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
};

enum class NewWindowResponse { kDeny };

// Builds a window with a web view from its definition.
class WindowBuilder {
 public:
  WindowBuilder(App& app, const config::WindowConfig& definition);

  // A script for the main frame only, run at document start before the page's scripts.
  WindowBuilder& initialization_script(std::string script);
  // Asked about main-frame navigations and navigations without a target frame;
  // true lets the navigation proceed.
  WindowBuilder& on_navigation(std::function<bool(const base::Url&)> handler);
  // Asked about every new-window request; no window is ever created.
  WindowBuilder& on_new_window(
      std::function<NewWindowResponse(const base::Url&, const NewWindowFeatures&)> handler);
  WindowBuilder& on_page_load(std::function<void(const base::Url&)> handler);

  base::Result<Window> build();

  struct Spec {
    config::WindowConfig definition;
    std::vector<std::string> initialization_scripts;
    std::function<bool(const base::Url&)> on_navigation;
    std::function<NewWindowResponse(const base::Url&, const NewWindowFeatures&)> on_new_window;
    std::function<void(const base::Url&)> on_page_load;
  };

 private:
  App& app_;
  Spec spec_;
};

}  // namespace zanvo::platform
