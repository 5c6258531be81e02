// When the core makes its backend, which in the executable is when it loads the desktop
// module (default_backend() loads it): never in a second launch, once in a first one, on the
// main thread at the end of the build, after the single-instance claim and before anything
// needs the toolkit; what other threads dispatched before is passed on to it in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "platform/app.h"
#include "platform/core/core.h"
#include "platform/facilities/single_instance/single_instance.h"
#include "support/core_access.h"
#include "support/fake_backend.h"

namespace zanvo::platform {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zanvo-start-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// Writes what it is told into the log when it is set up.
class LoggingFacility final : public Facility {
 public:
  LoggingFacility(std::vector<std::string>* log, std::function<void(App&)> also = {})
      : log_(log), also_(std::move(also)) {}
  std::string_view name() const override { return "logging"; }
  base::Result<void> setup(App& app) override {
    log_->push_back("setup logging");
    if (also_) also_(app);
    return {};
  }

 private:
  std::vector<std::string>* log_;
  std::function<void(App&)> also_;
};

config::AppConfig built_in_config() {
  auto config = config::build_app_config(config::EmbeddedAssets::built_in());
  if (!config) std::abort();
  return std::move(config).value();
}

TEST(BackendStart, AFirstLaunchMakesItOnceOnTheMainThreadAfterTheClaim) {
  TempDir dir;
  std::vector<std::string> log;
  int made = 0;
  std::thread::id made_on;
  testing::FakeBackend* backend = nullptr;
  auto executor = std::make_shared<testing::RecordingExecutor>();
  Builder builder = testing::builder_on(std::function<std::unique_ptr<Backend>()>([&] {
                                          ++made;
                                          made_on = std::this_thread::get_id();
                                          log.push_back("backend");
                                          auto fake = std::make_unique<testing::FakeBackend>();
                                          backend = fake.get();
                                          return fake;
                                        }),
                                        executor);
  builder.facility(single_instance::facility_at(dir.file("app_si.sock"), {}));
  // Another thread hands work to the main thread before the backend exists.
  builder.facility(std::make_unique<LoggingFacility>(&log, [&log](App& app) {
    std::thread([&log, app] {
      app.run_on_main_thread([&log] { log.push_back("early work"); });
    }).join();
  }));
  builder.menu([&](App&) -> base::Result<Menu> {
    log.push_back("menu");
    return Menu{};
  });

  auto app = builder.build(built_in_config());
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "setup logging", "backend"}));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(made_on, std::this_thread::get_id());
  ASSERT_NE(backend, nullptr);
  EXPECT_TRUE(backend->menu.has_value()) << "the menu built before the claim reaches it";
  EXPECT_EQ(backend->run_dispatched(), 1u);
  EXPECT_EQ(log.back(), "early work");

  // The window, the loop and the rest of the run use that one backend.
  WindowBuilder window(*app, *app->config().window("main"));
  ASSERT_TRUE(window.build());
  EXPECT_EQ(backend->windows.size(), 1u);
  EXPECT_EQ(run_event_loop(*app), 0);
  EXPECT_EQ(made, 1);
}

TEST(BackendStart, ASecondLaunchNeverMakesIt) {
  TempDir dir;
  const std::string path = dir.file("app_si.sock");
  // The running copy: its socket takes the connection into its backlog.
  auto running = single_instance::Listener::bind(path);
  ASSERT_TRUE(running) << running.error();
  EXPECT_EXIT(
      {
        Builder builder = testing::builder_on(std::function<std::unique_ptr<Backend>()>([] {
          const std::string line = "the backend was made\n";
          (void)!::write(STDERR_FILENO, line.data(), line.size());
          return std::make_unique<testing::FakeBackend>();
        }));
        builder.facility(single_instance::facility_at(path, {}));
        (void)builder.build(built_in_config());
        const std::string line = "the build returned\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("the ")));
}

std::size_t threads_of_this_process() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

TEST(BackendStart, TheRuntimeStartsItsWorkersWithTheFirstTaskNotBefore) {
  const std::size_t before = threads_of_this_process();
  Builder builder = testing::builder_on(std::make_unique<testing::FakeBackend>());
  auto app = builder.build(built_in_config());
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(threads_of_this_process(), before) << "the build started threads";

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> ran;
  app->spawn([&ran, released] {
    ran.set_value();
    released.wait();
  });
  ran.get_future().wait();
  EXPECT_GT(threads_of_this_process(), before);
  release.set_value();
}

// A facility asking for the toolkit while the application is built: the backend does not exist
// yet, and the main thread cannot wait for itself.
class TooEarly final : public Facility {
 public:
  std::string_view name() const override { return "too-early"; }
  base::Result<void> setup(App& app) override {
    (void)app.open_url("https://example.test/");
    return {};
  }
};

TEST(BackendStart, TheMainThreadCannotUseItBeforeTheBuildEnds) {
  EXPECT_DEATH(
      {
        Builder builder = testing::builder_on(std::make_unique<testing::FakeBackend>());
        builder.facility(std::make_unique<TooEarly>());
        (void)builder.build(built_in_config());
      },
      "^\\[Zanvo\\] the backend was used before the application was built\n");
}

}  // namespace
}  // namespace zanvo::platform
