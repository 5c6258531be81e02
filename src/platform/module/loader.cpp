// The executable's side of the desktop module: finds it beside the executable and loads it
// when the core makes its backend (default_backend(): once, on the main thread, at the end
// of Builder::build, after the single-instance claim). Until then a launch maps neither the
// GUI toolkit nor the web engine, nor libcurl or libarchive: a second launch decides its role,
// hands over and ends without them.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/app.h"
#include "platform/core/process_info.h"
#include "platform/module/desktop_module.h"

namespace zanvo::platform {
namespace module {
namespace {

std::atomic<const DesktopModule*> g_loaded{nullptr};

// The fatal end of a module that is missing or not this executable's, with what to do.
[[noreturn]] void unusable(const std::string& what, const std::string& path) {
  fatal("[Zanvo] " + what + ". Zanvo needs its desktop module beside the executable" +
        (path.empty() ? std::string() : ", as " + path) +
        "; reinstall the release to put it back.");
}

// The library the loader names in `error` when the module at `path` is there but one of the
// libraries it needs is missing or unusable ("libfoo.so.1: cannot open shared object file",
// "/usr/lib/.../libfoo.so.1: file too short", "...: version `X' not found (required by
// ...)"); nothing when the error is about the module itself.
std::string other_library(const std::string& error, const std::string& path) {
  if (error.starts_with(path + ":")) return {};
  const auto colon = error.find(": ");
  if (colon == std::string::npos || colon == 0) return {};
  return error.substr(0, colon);
}

// The fatal end of a module that is in place but cannot load because the system lacks a
// library it needs: reinstalling the release would not bring that library back.
[[noreturn]] void missing_library(const std::string& library, const std::string& error) {
  fatal("[Zanvo] cannot load the desktop module: a library it needs is missing or unusable: " +
        error + ". " + library +
        " is not part of Zanvo: the system must provide it (the packages to install are named "
        "under \"Install a release\" in Zanvo's README).");
}

const DesktopModule* load() {
  // Beside the executable, never from the working directory or the library search path: the
  // restart after an update runs the new bundle's executable, which finds its own module.
  const std::string& executable = process_executable();
  const auto slash = executable.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    unusable("cannot find the executable's folder to load the desktop module", kFileName);
  }
  const std::string directory = executable.substr(0, slash);
  const std::string path = directory + "/" + kFileName;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    const std::string text = error != nullptr ? error : path;
    if (const std::string library = other_library(text, path);
        !library.empty() && ::access(path.c_str(), F_OK) == 0) {
      missing_library(library, text);
    }
    unusable("cannot load the desktop module: " + text, path);
  }
  using Entry = const DesktopModule* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntryName));
  const DesktopModule* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->size != sizeof(DesktopModule)) {
    unusable("the desktop module at " + path + " does not belong to this executable", path);
  }
  return table;  // never unloaded: its code runs until the process ends
}

}  // namespace

const DesktopModule& desktop() {
  const DesktopModule* table = g_loaded.load(std::memory_order_acquire);
  if (table == nullptr) {
    fatal("[Zanvo] the desktop module was used before the application was built");
  }
  return *table;
}

}  // namespace module

std::unique_ptr<Backend> default_backend() {
  const module::DesktopModule* table = module::g_loaded.load(std::memory_order_acquire);
  if (table == nullptr) {
    table = module::load();
    module::g_loaded.store(table, std::memory_order_release);
  }
  return table->make_backend();
}

}  // namespace zanvo::platform
