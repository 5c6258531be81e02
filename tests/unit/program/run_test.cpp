// The program's entry, run() itself, on the fake backend: the facility order it registers and
// the texts of its fatal start-up failures. run() never returns, so each case runs in a child
// process (a death test); the backend it builds on is this file's definition of
// platform::default_backend(), which the product supplies from its GTK library instead.
#include "shell/run.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/app.h"
#include "platform/core/core.h"
#include "support/fake_backend.h"
#include "support/private_tmp.h"

namespace zanvo::program_test {
namespace {

// What the backend that run() builds on does in the current death-test child.
struct StartupScenario {
  // When set, installing the menu fails with this text (the build then fails).
  std::string refuse_menu;
  // Lists the registered facilities on stderr when the menu is installed.
  bool list_facilities = false;
  // Creating a window fails (the setup hook then fails).
  bool refuse_windows = false;
};
StartupScenario g_scenario;

class StartupBackend : public testing::FakeBackend {
 public:
  void attach(platform::BackendCore& core) override {
    FakeBackend::attach(core);
    // The test looks past the backend's view of the core, at the registered facilities.
    core_ = &static_cast<platform::AppCore&>(core);
  }

  base::Result<void> install_menu(const platform::Menu& installed) override {
    // The build hands the menu it built to the backend it makes once the facilities are set
    // up, in this order.
    if (g_scenario.list_facilities) {
      std::string line = "facilities:";
      for (const auto& facility : core_->facilities()) line += " " + std::string(facility->name());
      line += "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    if (!g_scenario.refuse_menu.empty()) return base::error(g_scenario.refuse_menu);
    return FakeBackend::install_menu(installed);
  }

 private:
  platform::AppCore* core_ = nullptr;
};

[[noreturn]] void run_in(const StartupScenario& scenario) {
  g_scenario = scenario;
  rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);  // the fatal failures abort
  shell::run();
}

using test_support::make_private_tmp;

bool private_tmp_possible() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(make_private_tmp() ? 0 : 1);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The process's address space now, in bytes.
std::size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// The build sets every facility up for real; the single-instance one claims its socket in /tmp,
// which must not meet a running copy or another test.
[[noreturn]] void run_alone_in(const StartupScenario& scenario) {
  if (!make_private_tmp()) std::_Exit(3);
  ::setenv("HOME", "/tmp", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
  run_in(scenario);
}

TEST(Run, RegistersTheSevenFacilitiesInTheirOrder) {
  if (!private_tmp_possible())
    GTEST_SKIP() << "no private /tmp here (needs root or user namespaces)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      run_alone_in({.refuse_menu = "stop here", .list_facilities = true, .refuse_windows = false}),
      ::testing::KilledBySignal(SIGABRT),
      "^facilities: single-instance deep-link window-state opener notification dialog "
      "updater\n");
}

TEST(Run, AFailedBuildIsFatalWithTheProgramsText) {
  if (!private_tmp_possible())
    GTEST_SKIP() << "no private /tmp here (needs root or user namespaces)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    const char* failure;
  } cases[] = {
      {"a plain failure", "the menu could not be installed"},
      {"a failure text with a colon", "menu: no display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        run_alone_in({.refuse_menu = c.failure, .list_facilities = false, .refuse_windows = false}),
        ::testing::KilledBySignal(SIGABRT),
        std::string("^error while running the Zanvo desktop app: ") + c.failure + "\n$");
  }
}

TEST(Run, AMainWindowThatCannotBeBuiltIsAFailedSetup) {
  if (!private_tmp_possible())
    GTEST_SKIP() << "no private /tmp here (needs root or user namespaces)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_alone_in({.refuse_menu = {}, .list_facilities = false, .refuse_windows = true}),
              ::testing::KilledBySignal(SIGABRT),
              "^Failed to setup app: the window could not be created\n$");
}

TEST(Run, AConfigurationThreadThatCannotStartIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string expected =
      std::string("^unable to create thread with 8MiB stack: ") + std::strerror(EAGAIN) + "\n$";
  EXPECT_EXIT(
      {
        // An address space with room for small threads (small stacks, one malloc arena; the
        // runtime's workers, should any start) but not for the configuration thread's 8 MiB stack.
        (void)::mallopt(M_ARENA_MAX, 1);
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, 64 * 1024);
        (void)::pthread_setattr_default_np(&small);
        const std::size_t workers = std::max(2u, std::thread::hardware_concurrency());
        const std::size_t room = 3 * 1024 * 1024 + workers * 96 * 1024;
        rlimit limit{};
        (void)::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = address_space_in_use() + room;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        run_in({});
      },
      ::testing::KilledBySignal(SIGABRT), expected);
}

}  // namespace
}  // namespace zanvo::program_test

namespace zanvo::platform {

// The backend run() builds on, in place of the product's GTK one.
std::unique_ptr<Backend> default_backend() {
  auto backend = std::make_unique<program_test::StartupBackend>();
  backend->fail_create_window = program_test::g_scenario.refuse_windows;
  return backend;
}

}  // namespace zanvo::platform
