#include "shell/run.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/assets.h"
#include "platform/app.h"
#include "platform/backend.h"  // completes the type that default_backend() hands over
#include "platform/facilities.h"
#include "shell/app_menu.h"
#include "shell/home.h"
#include "shell/main_window.h"
#include "signin/deep_link.h"
#include "signin/pending.h"

namespace zanvo::shell {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

struct ConfigJob {
  std::optional<base::Result<config::AppConfig>> result;
};

void* build_config(void* arg) {
  (void)pthread_setname_np(pthread_self(), "zanvo-config");
  auto* job = static_cast<ConfigJob*>(arg);
  job->result.emplace(config::build_app_config(config::EmbeddedAssets::built_in()));
  return nullptr;
}

// Builds AppConfig on a thread of its own with an 8 MiB stack and waits for it, so nothing
// else of the program overlaps with the build.
config::AppConfig build_config_on_own_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    platform::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    platform::fatal(job.result ? job.result->error() : "the configuration was not built");
  }
  return std::move(*job.result).value();
}

}  // namespace

void run() {
  platform::Builder builder(platform::default_backend());
  builder
      .facility(platform::single_instance_facility(
          [](platform::App& app, std::vector<std::string> args, std::string cwd) {
            signin::on_second_instance(app, args, cwd);
          }))
      .facility(platform::deep_link_facility())
      .facility(platform::window_state_facility())
      .facility(platform::opener_facility())
      .facility(platform::notification_facility())
      .facility(platform::dialog_facility())
      .facility(platform::updater_facility());
  builder.manage(std::make_shared<Home>());
  builder.manage(std::make_shared<signin::PendingSignIn>());
  builder.menu(build_app_menu).on_menu_event(handle_menu_event).setup(setup_main_window);

  config::AppConfig config = build_config_on_own_thread();

  auto app = builder.build(std::move(config));
  if (!app) platform::fatal("error while running the Zanvo desktop app: " + app.error());
  const int code = platform::run_event_loop(*app);
  platform::end_process(code);
}

}  // namespace zanvo::shell
