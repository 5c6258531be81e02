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
class AppCore;
class CoreAccess;
class WindowImpl;
struct WindowSpec;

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

// Actions (navigate, show, close, ...): Threads: any; on the main thread they run at once and
// return their outcome, elsewhere they are handed to the main thread and not awaited (the
// result is then success). Queries (url, is_*, sizes, monitors): Threads: any; elsewhere than
// on the main thread they are handed to it and their answer is awaited for at most 10 s.
class Window {
 public:
  // Threads: any.
  const std::string& label() const;

  // Web view.
  // Threads: any; an action (see above).
  base::Result<void> navigate(const base::Url& url) const;
  // Threads: any; an action.
  base::Result<void> reload() const;
  // The address the web view shows.
  // Threads: any; a query (see above).
  base::Result<std::string> url() const;

  // Window. Threads (each of these): any; an action (see above).
  base::Result<void> unminimize() const;
  base::Result<void> show() const;
  base::Result<void> set_focus() const;
  base::Result<void> maximize() const;
  base::Result<void> set_fullscreen(bool on) const;
  base::Result<void> set_decorations(bool on) const;
  base::Result<void> set_position(PhysicalPosition position) const;  // outer frame
  base::Result<void> set_size(PhysicalSize size) const;              // inner size
  base::Result<void> close() const;

  // Threads (each of these): any; a query (see above).
  base::Result<bool> is_maximized() const;
  base::Result<bool> is_minimized() const;
  base::Result<bool> is_fullscreen() const;
  base::Result<bool> is_decorated() const;
  base::Result<bool> is_visible() const;
  base::Result<PhysicalSize> inner_size() const;
  base::Result<PhysicalPosition> outer_position() const;
  // Empty when the main thread does not answer.
  std::vector<Monitor> available_monitors() const;

  // Follows the window's events.
  // Threads: any; the listener runs on the main thread.
  void on_event(std::function<void(WindowEvent)> listener) const;

 private:
  friend class CoreAccess;
  Window(std::shared_ptr<WindowImpl> impl, std::weak_ptr<AppCore> core)
      : impl_(std::move(impl)), core_(std::move(core)) {}
  std::shared_ptr<WindowImpl> impl_;
  std::weak_ptr<AppCore> core_;  // carries out requests from other threads on the main thread
};

// Whether a user's gesture (a click, a key press) is behind a request, as the engine reports
// it for a page's navigation or new-window request. Every address handed to the system starts
// a program, so those a page asks for without one pass a rate bound (App::open_url).
enum class Gesture { kNone, kUser };

// The window features of a new-window request; the program only drops them.
struct NewWindowFeatures {
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
};

enum class NewWindowResponse { kDeny };

// Builds a window with a web view from its definition.
class WindowBuilder {
 public:
  // Threads (the builder's own methods): any; the builder itself belongs to one thread.
  WindowBuilder(App& app, const config::WindowConfig& definition);
  ~WindowBuilder();
  WindowBuilder(WindowBuilder&&) noexcept;

  // A script for the main frame only, run at document start before the page's scripts.
  WindowBuilder& initialization_script(std::string script);
  // Asked about main-frame navigations and navigations without a target frame, with whether
  // a user's gesture is behind them; true lets the navigation proceed.
  // Threads: the handler runs on the main thread.
  WindowBuilder& on_navigation(std::function<bool(const base::Url&, Gesture)> handler);
  // Asked about every new-window request, with whether a user's gesture is behind it; no
  // window is ever created. Threads: the handler runs on the main thread.
  WindowBuilder& on_new_window(
      std::function<NewWindowResponse(const base::Url&, const NewWindowFeatures&, Gesture)>
          handler);
  // Threads: the handler runs on the main thread.
  WindowBuilder& on_page_load(std::function<void(const base::Url&)> handler);

  // Creates the window.
  // Threads: any; on the main thread it runs at once, elsewhere it is handed to the main
  // thread and awaited for at most 10 s (an error when the main thread does not answer; a
  // main thread that answers later still creates the window, which window() then finds).
  base::Result<Window> build();

 private:
  App& app_;
  std::unique_ptr<WindowSpec> spec_;
};

}  // namespace zanvo::platform
