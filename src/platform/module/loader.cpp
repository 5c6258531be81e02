// The executable's side of the desktop module: finds it beside the executable, loads it on
// first use, and stands in for what it provides. Until then a launch maps neither the GUI
// toolkit nor the web engine, nor libcurl or libarchive: a second launch decides its role,
// hands over and ends without them.
#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/app.h"
#include "platform/core/process_info.h"
#include "platform/module/desktop_module.h"

namespace zanvo::platform {
namespace module {
namespace {

std::string executable_directory() {
  const std::string& path = process_executable();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const DesktopModule* load() {
  // Beside the executable, never from the working directory or the library search path: the
  // restart after an update runs the new bundle's executable, which finds its own module.
  const std::string directory = executable_directory();
  if (directory.empty()) fatal("cannot find the executable's folder to load the desktop module");
  const std::string path = directory + "/" + kFileName;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    fatal("cannot load the desktop module: " + std::string(error != nullptr ? error : path));
  }
  using Entry = const DesktopModule* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntryName));
  const DesktopModule* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->size != sizeof(DesktopModule)) {
    fatal("the desktop module at " + path + " does not belong to this executable");
  }
  return table;  // never unloaded: its code runs until the process ends
}

}  // namespace

const DesktopModule& desktop() {
  static const DesktopModule* const table = load();
  return *table;
}

}  // namespace module

namespace {

// Stands in for the module's backend until something needs the toolkit: recording the core
// and the menu (data only) costs nothing, everything else loads the module and goes to the
// real backend, after replaying what was recorded.
class LoadingBackend final : public Backend {
 public:
  LoadingBackend() : main_thread_(std::this_thread::get_id()) {}

  void attach(AppCore& core) override {
    std::lock_guard lock(mutex_);
    core_ = &core;
    if (real_) real_->attach(core);
  }
  base::Result<void> install_menu(const Menu& menu) override {
    std::lock_guard lock(mutex_);
    if (real_) return real_->install_menu(menu);
    menu_ = menu;
    return {};
  }
  base::Result<std::shared_ptr<WindowImpl>> create_window(
      const WindowSpec& spec, const std::vector<std::string>& page_scripts) override {
    return real().create_window(spec, page_scripts);
  }
  int run(std::function<void()> on_ready) override { return real().run(std::move(on_ready)); }
  void quit(int code) override { real().quit(code); }
  void dispatch(std::function<void()> fn) override { real().dispatch(std::move(fn)); }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void show_dialog(const DialogSpec& spec, std::function<void(DialogAnswer)> answered) override {
    real().show_dialog(spec, std::move(answered));
  }
  base::Result<void> open_url(const std::string& url,
                              const std::optional<std::string>& with) override {
    return real().open_url(url, with);
  }
  base::Result<void> notify(const Notification& notification) override {
    return real().notify(notification);
  }
  // The real backend answers once the desktop does; the default would wait on the main thread.
  void notify_async(const Notification& notification,
                    std::function<void(base::Result<void>)> done) override {
    real().notify_async(notification, std::move(done));
  }
  void run_answer(std::function<void()> callback) override {
    real().run_answer(std::move(callback));
  }

 private:
  Backend& real() {
    std::lock_guard lock(mutex_);
    if (!real_) {
      real_ = module::desktop().make_backend();
      if (core_ != nullptr) real_->attach(*core_);
      if (menu_) {
        if (auto installed = real_->install_menu(*menu_); !installed) {
          fatal("error while running the Zanvo desktop app: " + installed.error());
        }
        menu_.reset();
      }
    }
    return *real_;
  }

  const std::thread::id main_thread_;
  std::mutex mutex_;
  AppCore* core_ = nullptr;
  std::optional<Menu> menu_;
  std::unique_ptr<Backend> real_;
};

}  // namespace

std::unique_ptr<Backend> default_backend() { return std::make_unique<LoadingBackend>(); }

namespace http {

Outcome send(const Request& request) { return module::desktop().send(request); }

std::string reason_phrase(long status) { return module::desktop().reason_phrase(status); }

}  // namespace http

namespace updater {

base::Result<void> install_bundle(std::string_view archive, const InstallPaths& paths,
                                  const InstallSystem& system) {
  return module::desktop().install_bundle(archive, paths, system);
}

InstallSystem InstallSystem::real() { return module::desktop().install_system(); }

}  // namespace updater

}  // namespace zanvo::platform
