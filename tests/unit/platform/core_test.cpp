// The platform core on the fake backend: build order, shared state, commands, dialogs,
// events, window operations from other threads, and the exit.
#include "platform/core/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/app.h"
#include "platform/facilities.h"
#include "support/core_access.h"
#include "support/test_app.h"

namespace zanvo::platform {
namespace {

using testing::TestApp;

// Records its set-up, windows and exit into a shared log.
class RecordingFacility final : public Facility {
 public:
  // Appends "setup", "window" and "exit" lines tagged with its name to a log owned by the test.
  // With fail set, setup logs first and then returns an error, so the log shows how far the build
  // got.
  RecordingFacility(std::string name, std::vector<std::string>* log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  base::Result<void> setup(App&) override {
    log_->push_back("setup " + name_);
    if (fail_) return base::error("no luck");
    return {};
  }
  // Each instance contributes one page script, a comment holding its name, so a window's scripts
  // show which facilities supplied them.
  std::vector<std::string> page_scripts() const override { return {"/*" + name_ + "*/"}; }
  void window_created(App&, Window& window) override {
    log_->push_back("window " + name_ + " " + window.label());
  }
  void exiting(App&) override { log_->push_back("exit " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool fail_;
};

// Builds the configured main window with one script of its own. The config lookup is dereferenced
// unchecked, so these tests need a window labelled main in the built-in configuration.
base::Result<Window> build_main_window(App& app) {
  WindowBuilder builder(app, *app.config().window("main"));
  builder.initialization_script("/*own*/");
  return builder.build();
}

// The menu callback is registered last yet runs first, before any facility setup. Facilities then
// run in the order they were added, and the built menu reaches the backend.
TEST(Core, BuildsMenuThenFacilitiesInRegistrationOrder) {
  std::vector<std::string> log;
  auto test = TestApp::make([&](Builder& builder) {
    builder.facility(std::make_unique<RecordingFacility>("first", &log));
    builder.facility(std::make_unique<RecordingFacility>("second", &log));
    builder.menu([&](App&) -> base::Result<Menu> {
      log.push_back("menu");
      return Menu{};
    });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "setup first", "setup second"}));
  EXPECT_TRUE(test.backend->menu.has_value());
}

// The first facility's error comes back wrapped with its name. The second facility's setup never
// runs, so its line is absent from the log.
TEST(Core, FailedFacilitySetupFailsTheBuildAndStopsThere) {
  std::vector<std::string> log;
  auto backend = std::make_unique<testing::FakeBackend>();
  Builder builder = testing::builder_on(std::move(backend));
  builder.facility(std::make_unique<RecordingFacility>("first", &log, true));
  builder.facility(std::make_unique<RecordingFacility>("second", &log));
  auto config = config::build_app_config(config::EmbeddedAssets::built_in());
  ASSERT_TRUE(config);
  auto app = builder.build(std::move(config.value()));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "failed to set up the first facility: no luck");
  EXPECT_EQ(log, (std::vector<std::string>{"setup first"}));
}

// manage keys shared state by type, so a second shared_ptr<int> ends the process instead of
// replacing the first.
TEST(Core, ManagingATypeTwiceIsFatal) {
  EXPECT_DEATH(
      {
        Builder builder = testing::builder_on(std::make_unique<testing::FakeBackend>());
        builder.manage(std::make_shared<int>(1));
        builder.manage(std::make_shared<int>(2));
      },
      "already managed");
}

// state<T>() returns a reference to the managed object. The assignment through it shows on the
// next read, and the int and std::string entries stay apart.
TEST(Core, SharedStateIsKeptByType) {
  auto test = TestApp::make([](Builder& builder) {
    builder.manage(std::make_shared<int>(7));
    builder.manage(std::make_shared<std::string>("seven"));
  });
  EXPECT_EQ(test.app->state<int>(), 7);
  test.app->state<int>() = 8;
  EXPECT_EQ(test.app->state<int>(), 8);
  EXPECT_EQ(test.app->state<std::string>(), "seven");
}

// The window's own initialization script stays in its spec, while facility page scripts reach the
// backend as a separate list. After creation each facility's window_created runs, and lookup by
// label is case-sensitive.
TEST(Core, WindowGetsOwnScriptsThenFacilityScriptsAndFacilitiesHearOfIt) {
  std::vector<std::string> log;
  auto test = TestApp::make([&](Builder& builder) {
    builder.facility(std::make_unique<RecordingFacility>("first", &log));
  });
  auto window = build_main_window(*test.app);
  ASSERT_TRUE(window);
  auto fake = test.backend->window("main");
  ASSERT_TRUE(fake);
  EXPECT_EQ(fake->spec.initialization_scripts, std::vector<std::string>{"/*own*/"});
  EXPECT_EQ(fake->page_scripts, std::vector<std::string>{"/*first*/"});
  EXPECT_EQ(log.back(), "window first main");
  EXPECT_TRUE(test.app->window("main").has_value());
  EXPECT_FALSE(test.app->window("Main").has_value());
}

// Closing the only window runs each facility's exiting hook, quits the backend with code 0 and
// forgets the window. A later exit(0) does not run the hooks again, so the log holds one exit
// line.
TEST(Core, ClosingTheLastWindowRunsExitHandlersOnceAndQuits) {
  std::vector<std::string> log;
  auto test = TestApp::make([&](Builder& builder) {
    builder.facility(std::make_unique<RecordingFacility>("first", &log));
  });
  ASSERT_TRUE(build_main_window(*test.app));
  ASSERT_TRUE(test.app->window("main")->close());
  EXPECT_EQ(log.back(), "exit first");
  EXPECT_EQ(test.backend->quit_code, 0);
  EXPECT_FALSE(test.app->window("main").has_value());
  test.app->exit(0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "exit first"), 1);
}

TEST(Core, NotificationsAreAnsweredWhenTheDesktopAnswers) {
  auto test = TestApp::make([](Builder& builder) { builder.facility(notification_facility()); });
  // With this flag the fake keeps each desktop callback instead of answering. The test then
  // answers them itself and checks that the page's reply waits for every notification of a call.
  test.backend->hold_notifications = true;
  CallOrigin first_party{false, "https://crm.zanvo.test/deals", "main", "main"};
  struct Case {
    const char* name;
    const char* command;
    base::Json args;
    std::vector<bool> outcomes;  // how the desktop answers each notification
    std::optional<std::string> error;
  };
  const base::Json one = {{"options", {{"title", "One"}}}};
  const base::Json three = {
      {"notifications", {{{"title", "a"}}, {{"title", "b"}}, {{"title", "c"}}}}};
  // A batch of three with one refusal still gives one answer, carrying the desktop's error. Calls
  // where every notification is shown answer with JSON null.
  const Case cases[] = {
      {"notify shown", "notify", one, {true}, std::nullopt},
      {"notify refused by the desktop", "notify", one, {false}, "desktop said no"},
      {"show shown", "show", one, {true}, std::nullopt},
      {"batch all shown", "batch", three, {true, true, true}, std::nullopt},
      {"batch with one failure", "batch", three, {true, false, true}, "desktop said no"},
  };
  // The app and backend are reused across cases, so both notification lists are cleared before
  // each call.
  for (const Case& c : cases) {
    test.backend->notifications.clear();
    test.backend->held_notifications.clear();
    int answers = 0;
    std::optional<base::Result<base::Json>> answer;
    testing::core_of(*test.app).invoke_command_async(
        std::string("plugin:notification|") + c.command, c.args, first_party,
        [&](base::Result<base::Json> result) {
          ++answers;
          answer = std::move(result);
        });
    ASSERT_EQ(test.backend->held_notifications.size(), c.outcomes.size()) << c.name;
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      // Checked before each held callback is answered, so the page's reply must wait until the
      // last one has run, not just the first.
      EXPECT_EQ(answers, 0) << c.name << ": answered before the desktop did";
      test.backend->held_notifications[i](c.outcomes[i] ? base::Result<void>()
                                                        : base::error("desktop said no"));
    }
    ASSERT_EQ(answers, 1) << c.name;
    if (c.error) {
      ASSERT_FALSE(*answer) << c.name;
      EXPECT_EQ(answer->error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(*answer) << c.name;
      EXPECT_TRUE((*answer)->is_null()) << c.name;
    }
    for (const auto& shown : test.backend->notifications) {
      // The application name on each shown notification comes from the configuration, never from
      // the call's arguments.
      EXPECT_EQ(shown.app_name, "Zanvo") << c.name << ": the name comes from the configuration";
    }
  }
}

// Stands in for the notification facility (so the permission check admits its calls) and
// does with the page's reply what the test says.
class ReplyingFacility final : public Facility {
 public:
  // kDrop lets reply go out of scope unanswered, kDropOnAnotherThread destroys it on a worker
  // thread, and kAnswerTwice calls it a second time after answering.
  enum class Mode { kAnswer, kDrop, kDropOnAnotherThread, kAnswerTwice };
  // Holds a pointer so the test can switch the mode between cases without building a new app.
  explicit ReplyingFacility(const Mode* mode) : mode_(mode) {}
  // Named notification so the permission check admits the notify key and the call is routed here.
  std::string_view name() const override { return "notification"; }
  void command_async(App&, std::string_view, const base::Json&,
                     std::function<void(base::Result<base::Json>)> reply) override {
    switch (*mode_) {
      case Mode::kAnswer:
        return reply(base::Json("shown"));
      case Mode::kDrop:
        return;
      case Mode::kDropOnAnotherThread:
        // Moving the callback into the thread and clearing it there makes its destruction happen
        // off the main thread.
        std::thread([kept = std::move(reply)]() mutable { kept = nullptr; }).join();
        return;
      case Mode::kAnswerTwice:
        reply(base::Json("first"));
        return reply(base::Json("second"));
    }
  }

 private:
  const Mode* mode_;
};

// Whatever the facility does with reply, the page callback runs exactly once, on the main thread.
// An unanswered reply yields a fixed error, and after a double answer only the first value
// arrives.
TEST(Core, EveryPageCallIsAnsweredExactlyOnceOnTheMainThread) {
  using Mode = ReplyingFacility::Mode;
  Mode mode = Mode::kAnswer;
  auto test = TestApp::make(
      [&mode](Builder& builder) { builder.facility(std::make_unique<ReplyingFacility>(&mode)); });
  CallOrigin first_party{false, "https://crm.zanvo.test/deals", "main", "main"};
  struct Case {
    const char* name;
    Mode mode;
    std::optional<std::string> value;  // else the error below
  };
  const Case cases[] = {
      {"answered", Mode::kAnswer, "shown"},
      {"reply dropped", Mode::kDrop, std::nullopt},
      {"reply dropped on a worker thread", Mode::kDropOnAnotherThread, std::nullopt},
      {"answered twice", Mode::kAnswerTwice, "first"},
  };
  for (const Case& c : cases) {
    mode = c.mode;
    std::vector<base::Result<base::Json>> answers;
    std::vector<bool> on_main_thread;
    CoreAccess::core(*test.app).invoke_command_async(
        "plugin:notification|notify", base::Json::object(), first_party,
        [&](base::Result<base::Json> result) {
          answers.push_back(std::move(result));
          on_main_thread.push_back(test.app->on_main_thread());
        });
    // Runs the work that was handed to the main thread, such as the answer for a reply dropped on
    // the worker, before the count is checked.
    test.backend->run_dispatched();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_TRUE(on_main_thread[0]) << c.name;
    if (c.value) {
      ASSERT_TRUE(answers[0]) << c.name << ": " << answers[0].error();
      EXPECT_EQ(*answers[0], base::Json(*c.value)) << c.name;
    } else {
      ASSERT_FALSE(answers[0]) << c.name;
      EXPECT_EQ(answers[0].error(), "the command ended without an answer") << c.name;
    }
  }
}

// A call is checked against the grants before its facility sees it. A refused notify leaves the
// notification list at one. An opener call from a first-party page is refused before anything
// opens. Local content may ask whether permission is granted, which answers true on the fake.
TEST(Core, CommandsArePermissionCheckedThenRoutedToTheirFacility) {
  auto test = TestApp::make([](Builder& builder) {
    builder.facility(notification_facility());
    builder.facility(opener_facility());
  });
  const base::Json args = {{"options", {{"title", "Hello"}, {"body", "World"}}}};
  CallOrigin first_party{false, "https://crm.zanvo.test/deals", "main", "main"};
  auto admitted =
      testing::core_of(*test.app).invoke_command("plugin:notification|notify", args, first_party);
  ASSERT_TRUE(admitted) << admitted.error();
  ASSERT_EQ(test.backend->notifications.size(), 1u);
  EXPECT_EQ(test.backend->notifications[0].title, "Hello");
  EXPECT_EQ(test.backend->notifications[0].body, "World");

  CallOrigin plain_http{false, "http://crm.zanvo.test/deals", "main", "main"};
  auto refused =
      testing::core_of(*test.app).invoke_command("plugin:notification|notify", args, plain_http);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command plugin:notification|notify not allowed by ACL");
  EXPECT_EQ(test.backend->notifications.size(), 1u);

  auto opener = testing::core_of(*test.app).invoke_command(
      "plugin:opener|open_url", {{"url", "https://x.test/"}}, first_party);
  EXPECT_FALSE(opener);
  EXPECT_TRUE(test.backend->opened.empty());

  auto granted = testing::core_of(*test.app).invoke_command(
      "plugin:notification|is_permission_granted", nullptr, CallOrigin{true, "", "main", "main"});
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted.value(), base::Json(true));
}

// message_dialog fills in the title from the configuration, the info kind and a single OK button.
// The fake then answers with a custom label, which reaches the callback unchanged.
TEST(Core, DialogDefaultsAndAnswerReachTheCallback) {
  auto test = TestApp::make();
  std::optional<DialogAnswer> answer;
  test.app->message_dialog("Body").show([&](DialogAnswer a) { answer = a; });
  ASSERT_EQ(test.backend->dialogs.size(), 1u);
  const auto& spec = test.backend->dialogs[0].spec;
  EXPECT_EQ(spec.title, "Zanvo");
  EXPECT_EQ(spec.message, "Body");
  EXPECT_EQ(spec.kind, DialogKind::kInfo);
  EXPECT_EQ(spec.buttons.kind, DialogButtons::Kind::kOk);
  test.backend->dialogs[0].answer({DialogAnswer::Kind::kCustom, "Update now"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->label, "Update now");
}

// Navigation, emit and a dialog requested from a worker are queued, not carried out. Nothing is
// visible until run_dispatched on this thread runs exactly those three items.
TEST(Core, RequestsFromOtherThreadsAreCarriedOutOnTheMainThread) {
  auto test = TestApp::make();
  ASSERT_TRUE(build_main_window(*test.app));
  std::vector<std::string> heard;
  test.app->listen("deep-link://new-url", [&](const Event& e) { heard.push_back(e.payload); });
  auto url = base::Url::parse("https://app.zanvo.test/next");
  ASSERT_TRUE(url);
  std::thread worker([&] {
    EXPECT_TRUE(test.app->window("main")->navigate(*url));
    test.app->emit("deep-link://new-url", "[\"zanvoai://open\"]");
    test.app->message_dialog("from a worker").show();
  });
  worker.join();
  auto fake = test.backend->window("main");
  EXPECT_TRUE(fake->navigations.empty());
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(test.backend->dialogs.empty());
  EXPECT_EQ(test.backend->run_dispatched(), 3u);
  EXPECT_EQ(fake->navigations, std::vector<std::string>{"https://app.zanvo.test/next"});
  EXPECT_EQ(heard, std::vector<std::string>{"[\"zanvoai://open\"]"});
  EXPECT_EQ(test.backend->dialogs.size(), 1u);
}

// spawn only hands the task to the injected executor. It runs when the test calls run_tasks, not
// before.
TEST(Core, SpawnedTasksAreRecordedUntilRun) {
  auto test = TestApp::make();
  int ran = 0;
  test.app->spawn([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(test.executor->run_tasks(), 1u);
  EXPECT_EQ(ran, 1);
}

// spawn_dedicated uses the same injected executor, queued after the earlier spawn, so both run in
// call order under run_tasks.
TEST(Core, BothKindsOfSpawnedWorkGoToTheInjectedExecutor) {
  auto test = TestApp::make();
  std::vector<std::string> ran;
  test.app->spawn([&] { ran.push_back("task"); });
  test.app->spawn_dedicated([&] { ran.push_back("dedicated"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs on the runtime behind the test's back";
  EXPECT_EQ(test.executor->run_tasks(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"task", "dedicated"}));
}

// Ids returned by listen are removed one at a time. Removing the same id twice, or an id never
// given, is harmless, and the pong listener must survive every case.
TEST(Core, UnlistenRemovesOnlyThatListener) {
  struct Case {
    const char* name;
    std::vector<int> remove;  // indexes into the listeners, or -1 for an id never given
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"none removed", {}, {"a", "b", "c"}},     {"the middle one", {1}, {"a", "c"}},
      {"the first and the last", {0, 2}, {"b"}}, {"the same one twice", {1, 1}, {"a", "c"}},
      {"an unknown id", {-1}, {"a", "b", "c"}},  {"all of them", {0, 1, 2}, {}},
  };
  for (const auto& c : cases) {
    auto test = TestApp::make();
    std::vector<std::string> heard;
    std::vector<std::uint64_t> ids;
    for (const char* name : {"a", "b", "c"}) {
      ids.push_back(
          test.app->listen("ping", [&heard, name](const Event&) { heard.push_back(name); }));
    }
    // A listener of another event with the same callback must not be touched.
    std::vector<std::string> other;
    test.app->listen("pong", [&](const Event&) { other.push_back("pong"); });
    for (int index : c.remove) {
      // For -1 the id is 1000 past the last one given, which the test treats as never issued.
      test.app->unlisten(index < 0 ? ids.back() + 1000 : ids[static_cast<std::size_t>(index)]);
    }
    test.app->emit("ping", "{}");
    test.app->emit("pong", "{}");
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(other, std::vector<std::string>{"pong"}) << c.name;
  }
}

// unlisten from another thread takes effect before the next emit on the main thread, so the
// listener is never called.
TEST(Core, ListenerRemovedFromAnotherThreadHearsNoLaterEvent) {
  auto test = TestApp::make();
  int heard = 0;
  const auto id = test.app->listen("ping", [&](const Event&) { ++heard; });
  std::thread([&] { test.app->unlisten(id); }).join();
  test.app->emit("ping", "{}");
  EXPECT_EQ(heard, 0);
}

// A build from a worker hands the creation to the main thread and blocks the worker. This loop
// plays the event loop, running dispatched work until the worker has its result.
TEST(Core, WindowBuiltOffTheMainThreadIsCreatedOnIt) {
  auto test = TestApp::make();
  const auto main_thread = std::this_thread::get_id();
  std::atomic<bool> done{false};
  base::Result<Window> built = base::error("not built");
  std::thread worker([&] {
    built = build_main_window(*test.app);
    done = true;
  });
  // Plays the event loop until the worker has its window.
  while (!done) {
    test.backend->run_dispatched();
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built.value().label(), "main");
  ASSERT_EQ(test.backend->windows.size(), 1u);
  // The fake records the thread each window was created on, and only the main thread appears.
  EXPECT_EQ(test.backend->window_threads, std::vector<std::thread::id>{main_thread});
  EXPECT_TRUE(test.app->window("main").has_value());
}

// With the wait cut to 50 ms and nobody running dispatched work, the worker's build gives up with
// this error and no window is created.
TEST(Core, WindowBuildOffTheMainThreadGivesUpWhenTheLoopDoesNotAnswer) {
  auto test = TestApp::make();
  testing::core_of(*test.app).set_main_thread_wait(std::chrono::milliseconds(50));
  base::Result<Window> built = base::error("not tried");
  std::thread([&] { built = build_main_window(*test.app); }).join();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the main thread did not answer");
  EXPECT_TRUE(test.backend->windows.empty());
}

// On the main thread the window is made directly, so there is nothing in the dispatch queue to
// run.
TEST(Core, WindowBuiltOnTheMainThreadIsCreatedAtOnce) {
  auto test = TestApp::make();
  ASSERT_TRUE(build_main_window(*test.app));
  EXPECT_EQ(test.backend->windows.size(), 1u);
  EXPECT_EQ(test.backend->run_dispatched(), 0u) << "nothing was handed over";
}

TEST(CoreDeathTest, MainThreadOnlyCallsEndTheProcessElsewhere) {
  // The threadsafe style re-executes the test binary for each death check, which suits cases that
  // start threads of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Each case calls a main-thread-only entry point from a new thread and expects the process to
  // die with the named message.
  const std::vector<Case> cases = {
      {"build",
       [] {
         auto config = config::build_app_config(config::EmbeddedAssets::built_in());
         Builder builder = testing::builder_on(std::make_unique<testing::FakeBackend>());
         std::thread([&] { (void)builder.build(std::move(config.value())); }).join();
       },
       "Builder::build must be called on the main thread"},
      {"event loop",
       [] {
         auto test = TestApp::make();
         std::thread([&] { (void)run_event_loop(*test.app); }).join();
       },
       "run_event_loop must be called on the main thread"},
      {"page command",
       [] {
         auto test = TestApp::make();
         std::thread([&] {
           (void)testing::core_of(*test.app).invoke_command("plugin:opener|open_url",
                                                            base::Json::object(), CallOrigin{});
         }).join();
       },
       "a page command must be called on the main thread"},
      {"menu event",
       [] {
         auto test = TestApp::make();
         std::thread([&] { testing::core_of(*test.app).menu_event("reload"); }).join();
       },
       "a menu event must be called on the main thread"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(c.call(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace zanvo::platform
