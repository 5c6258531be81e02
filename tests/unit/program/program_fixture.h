// An application on the fake backend with the program's shared state under management, a
// steady clock the test moves by hand, and stderr capture for the diagnostic lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "firstparty/home.h"
#include "shell/opener.h"
#include "signin/pending.h"
#include "support/test_app.h"

namespace zanvo::program_test {

struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  void advance(std::chrono::steady_clock::duration by) { now += by; }
};

struct ProgramApp {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<firstparty::Home> home = std::make_shared<firstparty::Home>();
  std::shared_ptr<signin::PendingSignIn> pending;
  std::shared_ptr<shell::OpenerLines> opener_lines;
  testing::TestApp test;

  explicit ProgramApp(const std::function<void(platform::Builder&)>& more = {})
      : ProgramApp(built_in_config(), more) {}

  explicit ProgramApp(config::AppConfig config,
                      const std::function<void(platform::Builder&)>& more = {}) {
    pending = std::make_shared<signin::PendingSignIn>([clock = clock] { return clock->now; });
    opener_lines = std::make_shared<shell::OpenerLines>([clock = clock] { return clock->now; });
    test = testing::TestApp::make_with(std::move(config), [&](platform::Builder& builder) {
      builder.manage(home);
      builder.manage(pending);
      builder.manage(opener_lines);
      if (more) more(builder);
    });
  }

  static config::AppConfig built_in_config() {
    auto config = config::build_app_config(config::EmbeddedAssets::built_in());
    EXPECT_TRUE(config.ok());
    return std::move(config).value();
  }

  platform::App& app() { return *test.app; }
  testing::FakeBackend& backend() { return *test.backend; }
  testing::RecordingExecutor& executor() { return *test.executor; }

  // Makes the main window as the setup hook would, without the rest of the hook.
  std::shared_ptr<testing::FakeWindow> open_main_window() {
    const auto* definition = app().config().window("main");
    EXPECT_NE(definition, nullptr);
    platform::WindowBuilder builder(app(), *definition);
    EXPECT_TRUE(builder.build().ok());
    return backend().window("main");
  }
};

// The lines written on stderr while `fn` runs, without the trailing line feeds.
template <typename Fn>
std::vector<std::string> diag_lines(Fn&& fn) {
  ::testing::internal::CaptureStderr();
  fn();
  std::istringstream text(::testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

inline base::Url url(const std::string& text) {
  auto parsed = base::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << "does not parse: " << text;
  return parsed ? *parsed : *base::Url::parse("about:blank");
}

}  // namespace zanvo::program_test
