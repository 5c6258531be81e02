/*
 * Window methods run each operation on the backend WindowImpl on the main thread. Actions go
 * through act, which runs them at once when the caller is already on the main thread or the core
 * is gone, and otherwise hands them over and reports success without waiting. Queries go through
 * query, which returns the main thread's answer to the caller. Each Window holds a shared
 * WindowImpl and a weak reference to the core. WindowBuilder collects a WindowSpec, and build
 * makes the window on the main thread while the caller waits for it.
 */
#include "platform/window.h"

#include "platform/backend/window_impl.h"
#include "platform/core/access.h"
#include "platform/core/core.h"

namespace zanvo::platform {
namespace {

// Window operations run on the main thread. From elsewhere an action is handed over and not
// awaited (its failure would be ignored anyway); a query waits for its answer.
base::Result<void> act(const std::shared_ptr<WindowImpl>& impl, const std::weak_ptr<AppCore>& weak,
                       std::function<base::Result<void>(WindowImpl&)> action) {
  auto core = weak.lock();
  // With the core gone there is no main thread to hand the action to, so it runs here and its own
  // result is returned, as it is on the main thread.
  if (!core || core->on_main_thread()) return action(*impl);
  // The lambda holds `impl` by shared pointer, so the backend window outlives the caller's Window
  // until the action runs. The action's result is dropped, and the caller gets an empty success at
  // once, whatever the action later returns.
  core->dispatch([impl, action = std::move(action)] { (void)action(*impl); });
  return {};
}

template <typename T>
base::Result<T> query(const std::shared_ptr<WindowImpl>& impl, const std::weak_ptr<AppCore>& weak,
                      std::function<base::Result<T>(WindowImpl&)> ask) {
  auto core = weak.lock();
  // No core means no main thread to ask, so the query runs on the caller's thread.
  if (!core) return ask(*impl);
  // The query is handed to the core, and its result, error included, comes back as this call's
  // result.
  return core->on_main_thread_awaited<T>([impl, ask = std::move(ask)] { return ask(*impl); });
}

}  // namespace

// Gives platform code the WindowImpl behind a public Window, through CoreAccess.
WindowImpl& window_impl(const Window& window) { return CoreAccess::impl(window); }

const std::string& Window::label() const { return impl_->label(); }

base::Result<void> Window::navigate(const base::Url& url) const {
  // Only the href string is captured, so a dispatched action never refers to `url` after this call
  // has returned.
  return act(impl_, core_, [href = url.href()](WindowImpl& w) { return w.navigate(href); });
}
base::Result<void> Window::reload() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.reload(); });
}
base::Result<std::string> Window::url() const {
  return query<std::string>(impl_, core_, [](WindowImpl& w) { return w.url(); });
}
base::Result<void> Window::unminimize() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.unminimize(); });
}
base::Result<void> Window::show() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.show(); });
}
base::Result<void> Window::set_focus() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.set_focus(); });
}
base::Result<void> Window::maximize() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.maximize(); });
}
base::Result<void> Window::set_fullscreen(bool on) const {
  return act(impl_, core_, [on](WindowImpl& w) { return w.set_fullscreen(on); });
}
base::Result<void> Window::set_decorations(bool on) const {
  return act(impl_, core_, [on](WindowImpl& w) { return w.set_decorations(on); });
}
base::Result<void> Window::set_position(PhysicalPosition position) const {
  return act(impl_, core_, [position](WindowImpl& w) { return w.set_position(position); });
}
base::Result<void> Window::set_size(PhysicalSize size) const {
  return act(impl_, core_, [size](WindowImpl& w) { return w.set_size(size); });
}
base::Result<void> Window::close() const {
  return act(impl_, core_, [](WindowImpl& w) { return w.close(); });
}
base::Result<bool> Window::is_maximized() const {
  return query<bool>(impl_, core_, [](WindowImpl& w) { return w.is_maximized(); });
}
base::Result<bool> Window::is_minimized() const {
  return query<bool>(impl_, core_, [](WindowImpl& w) { return w.is_minimized(); });
}
base::Result<bool> Window::is_fullscreen() const {
  return query<bool>(impl_, core_, [](WindowImpl& w) { return w.is_fullscreen(); });
}
base::Result<bool> Window::is_decorated() const {
  return query<bool>(impl_, core_, [](WindowImpl& w) { return w.is_decorated(); });
}
base::Result<bool> Window::is_visible() const {
  return query<bool>(impl_, core_, [](WindowImpl& w) { return w.is_visible(); });
}
base::Result<PhysicalSize> Window::inner_size() const {
  return query<PhysicalSize>(impl_, core_, [](WindowImpl& w) { return w.inner_size(); });
}
base::Result<PhysicalPosition> Window::outer_position() const {
  return query<PhysicalPosition>(impl_, core_, [](WindowImpl& w) { return w.outer_position(); });
}
std::vector<Monitor> Window::available_monitors() const {
  // The explicit return type turns what monitors() returns into the Result that query expects.
  auto monitors = query<std::vector<Monitor>>(
      impl_, core_,
      [](WindowImpl& w) -> base::Result<std::vector<Monitor>> { return w.monitors(); });
  // A failed query yields an empty list, the same as a desktop with no monitors.
  return monitors ? monitors.value() : std::vector<Monitor>{};
}

void Window::on_event(std::function<void(WindowEvent)> listener) const {
  // The listener goes straight to the backend window from the calling thread; it does not pass
  // through act.
  impl_->add_listener(std::move(listener));
}

// --- WindowBuilder ---

WindowBuilder::WindowBuilder(App& app, const config::WindowConfig& definition)
    : app_(app), spec_(std::make_unique<WindowSpec>()) {
  // The builder keeps its own copy of the definition.
  spec_->definition = definition;
}

WindowBuilder::~WindowBuilder() = default;
// A moved-from builder holds no spec, so only its destruction may follow.
WindowBuilder::WindowBuilder(WindowBuilder&&) noexcept = default;

WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  // Each call adds one script; scripts keep the order of the calls.
  spec_->initialization_scripts.push_back(std::move(script));
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(
    std::function<bool(const base::Url&, Gesture)> handler) {
  // A second call replaces the earlier handler; the same holds for the other handlers below.
  spec_->on_navigation = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::on_new_window(
    std::function<NewWindowResponse(const base::Url&, const NewWindowFeatures&, Gesture)> handler) {
  spec_->on_new_window = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::on_page_load(std::function<void(const base::Url&)> handler) {
  spec_->on_page_load = std::move(handler);
  return *this;
}

// Windows are made on the main thread, like every other window action; a caller elsewhere
// waits for the window as a query waits for its answer.
base::Result<Window> WindowBuilder::build() {
  // A strong pointer, so the core exists until the window has been made.
  std::shared_ptr<AppCore> core = CoreAccess::shared_core(app_);
  // The main-thread task gets a copy of the spec of its own. Later changes to the builder, or its
  // destruction, do not touch the window being made, and build may be called again to make another
  // window from the same spec.
  auto spec = std::make_shared<WindowSpec>(*spec_);
  return core->on_main_thread_awaited<Window>(
      [core, spec]() -> base::Result<Window> { return core->create_window(*spec); });
}

}  // namespace zanvo::platform
