/*
 * Tests the update flow through UpdaterOps, four callables that build an updater, check for an
 * update, install and restart. FakeUpdater fills them with scripted results and counters.
 * check_for_updates_task is called directly, and its stderr lines and the dialogs recorded by the
 * fake backend are compared. An offered update opens a prompt. Answering it through the recorded
 * dialog queues installation on the RecordingExecutor, and running those tasks installs and
 * restarts. on_install_prompt_answer and install_update_task are also driven on their own.
 */
#include "update/update_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"

namespace zanvo::program_test {
namespace {

namespace updater = platform::updater;
using platform::DialogAnswer;
using platform::DialogButtons;

struct FakeUpdater {
  // When set, building the updater fails with this text.
  std::optional<std::string> build_error;
  // By default the check succeeds and finds no update.
  base::Result<std::optional<updater::Update>> outcome = std::optional<updater::Update>{};
  // A default Result<void> counts as success: the accepting-answer test installs and restarts
  // without setting it.
  base::Result<void> install_result;
  int installs = 0;
  int restarts = 0;
  std::string installed_version;

  // The lambdas capture this, so the FakeUpdater must outlive every use of the ops, including
  // tasks the executor runs later; each test keeps it in scope past run_tasks. The built Updater
  // holds nullptr because the fake check never reads it.
  update::UpdaterOps ops() {
    return {
        [this](const platform::App&) -> base::Result<updater::Updater> {
          if (build_error) return base::error(*build_error);
          return updater::Updater(nullptr);
        },
        [this](const updater::Updater&) { return outcome; },
        [this](const platform::App&, const updater::Update& update) {
          ++installs;
          installed_version = update.version_text;
          return install_result;
        },
        [this](const platform::App&) { ++restarts; },
    };
  }
};

// value() requires the text to parse; version_text keeps the string as given, and the prompt and
// install use that.
updater::Update update_to(const std::string& version) {
  updater::Update update;
  update.version = base::Version::parse(version).value();
  update.version_text = version;
  return update;
}

struct Shown {
  std::string title;
  std::string message;
};

// Keeps title and message only; the tests read buttons from the backend's records directly.
std::vector<Shown> shown(testing::FakeBackend& backend) {
  std::vector<Shown> out;
  for (const auto& dialog : backend.dialogs)
    out.push_back({dialog.spec.title, dialog.spec.message});
  return out;
}

// A build error or a failed check each write one "[Zanvo]" line, silent or not. Only an
// interactive failed check shows a dialog, with its own text for kNotABundle. A build error shows
// none even when interactive. No update writes no line and, when interactive, shows the
// latest-version dialog. Every dialog here has only an OK button.
TEST(CheckForUpdates, OutcomesLinesAndDialogs) {
  struct Case {
    const char* name;
    std::optional<std::string> build_error;
    base::Result<std::optional<updater::Update>> outcome;
    bool interactive;
    std::vector<std::string> lines;
    std::optional<Shown> dialog;
  };
  const Shown could_not_reach{"Update", "Could not reach the update server. Try again later."};
  const Shown latest{"No updates", "You have the latest version (0.1.0)."};
  const Case cases[] = {
      {"updater unavailable, interactive",
       "no endpoint",
       std::optional<updater::Update>{},
       true,
       {"[Zanvo] updater not available: no endpoint"},
       std::nullopt},
      {"updater unavailable, silent",
       "no endpoint",
       std::optional<updater::Update>{},
       false,
       {"[Zanvo] updater not available: no endpoint"},
       std::nullopt},
      {"check failed, interactive",
       std::nullopt,
       base::error("timed out"),
       true,
       {"[Zanvo] update check failed: timed out"},
       could_not_reach},
      {"check failed, silent",
       std::nullopt,
       base::error("timed out"),
       false,
       {"[Zanvo] update check failed: timed out"},
       std::nullopt},
      {"not a bundle, interactive",
       std::nullopt,
       base::error(updater::kNotABundle),
       true,
       {std::string("[Zanvo] update check failed: ") + updater::kNotABundle},
       Shown{"Update",
             "This copy was not installed from a release bundle, so it cannot update itself."}},
      {"not a bundle, silent",
       std::nullopt,
       base::error(updater::kNotABundle),
       false,
       {std::string("[Zanvo] update check failed: ") + updater::kNotABundle},
       std::nullopt},
      {"no update, interactive", std::nullopt, std::optional<updater::Update>{}, true, {}, latest},
      {"no update, silent",
       std::nullopt,
       std::optional<updater::Update>{},
       false,
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh ProgramApp per case keeps dialogs from earlier cases out of the count.
    ProgramApp program;
    FakeUpdater fake;
    fake.build_error = c.build_error;
    fake.outcome = c.outcome;
    const auto lines = diag_lines(
        [&] { update::check_for_updates_task(program.app(), c.interactive, fake.ops()); });
    EXPECT_EQ(lines, c.lines) << c.name;
    const auto dialogs = shown(program.backend());
    ASSERT_EQ(dialogs.size(), c.dialog ? 1u : 0u) << c.name;
    if (c.dialog) {
      EXPECT_EQ(dialogs[0].title, c.dialog->title) << c.name;
      EXPECT_EQ(dialogs[0].message, c.dialog->message) << c.name;
      EXPECT_EQ(program.backend().dialogs[0].spec.buttons.kind, DialogButtons::Kind::kOk) << c.name;
    }
  }
}

// An update is offered the same way whether the check was interactive or not: no line, and one
// OK/Cancel dialog with custom labels naming the version. No task is queued until it is answered.
TEST(CheckForUpdates, ANewVersionIsOfferedSilentOrNot) {
  for (const bool interactive : {false, true}) {
    ProgramApp program;
    FakeUpdater fake;
    fake.outcome = std::optional<updater::Update>{update_to("0.2.0")};
    const auto lines =
        diag_lines([&] { update::check_for_updates_task(program.app(), interactive, fake.ops()); });
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(program.backend().dialogs.size(), 1u);
    const auto& spec = program.backend().dialogs[0].spec;
    EXPECT_EQ(spec.title, "A new version is available");
    EXPECT_EQ(spec.message,
              "Zanvo 0.2.0 is ready. It takes a few seconds and the app opens again by itself.");
    EXPECT_EQ(spec.buttons.kind, DialogButtons::Kind::kOkCancelCustom);
    EXPECT_EQ(spec.buttons.ok_label, "Update now");
    EXPECT_EQ(spec.buttons.cancel_label, "Later");
    EXPECT_TRUE(program.executor().tasks.empty()) << "nothing starts before the answer";
  }
}

// OK, Yes, and a custom answer labelled exactly "Update now" accept. Answering only queues work;
// run_tasks then installs the offered version and restarts once, with no further dialog or line.
TEST(InstallPrompt, AcceptingAnswersInstallAndRestart) {
  const DialogAnswer accepting[] = {
      {DialogAnswer::Kind::kOk, ""},
      {DialogAnswer::Kind::kYes, ""},
      {DialogAnswer::Kind::kCustom, "Update now"},
  };
  for (const auto& answer : accepting) {
    ProgramApp program;
    FakeUpdater fake;
    fake.outcome = std::optional<updater::Update>{update_to("0.2.0")};
    update::check_for_updates_task(program.app(), false, fake.ops());
    ASSERT_EQ(program.backend().dialogs.size(), 1u);
    program.backend().dialogs[0].answer(answer);
    EXPECT_EQ(fake.installs, 0) << "the installation runs as a task";
    const auto lines = diag_lines([&] { program.executor().run_tasks(); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(fake.installs, 1) << answer.label;
    EXPECT_EQ(fake.installed_version, "0.2.0");
    EXPECT_EQ(fake.restarts, 1);
    EXPECT_EQ(program.backend().dialogs.size(), 1u);
  }
}

// Every other answer declines, including "update now" in lower case, because the label must match
// exactly. Nothing is queued, installed or shown. The answer handler is called directly, with no
// prompt shown first.
TEST(InstallPrompt, EveryOtherAnswerDeclinesSilently) {
  const DialogAnswer declining[] = {
      {DialogAnswer::Kind::kCancel, ""},      {DialogAnswer::Kind::kNo, ""},
      {DialogAnswer::Kind::kCustom, "Later"}, {DialogAnswer::Kind::kCustom, "update now"},
      {DialogAnswer::Kind::kCustom, ""},
  };
  for (const auto& answer : declining) {
    ProgramApp program;
    FakeUpdater fake;
    const auto lines = diag_lines([&] {
      update::on_install_prompt_answer(program.app(), update_to("0.2.0"), answer, fake.ops());
      program.executor().run_tasks();
    });
    EXPECT_TRUE(lines.empty()) << answer.label;
    EXPECT_EQ(fake.installs, 0) << answer.label;
    EXPECT_TRUE(program.backend().dialogs.empty()) << answer.label;
  }
}

TEST(InstallUpdate, AFailureIsOneDialogAndNoLine) {
  ProgramApp program;
  FakeUpdater fake;
  // The error text has no trailing period; the dialog adds one after it, wraps it in fixed
  // wording, and no restart follows.
  fake.install_result = base::error("Download request failed with status: 404 Not Found");
  const auto lines = diag_lines(
      [&] { update::install_update_task(program.app(), update_to("0.2.0"), fake.ops()); });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(fake.restarts, 0);
  ASSERT_EQ(program.backend().dialogs.size(), 1u);
  EXPECT_EQ(program.backend().dialogs[0].spec.title, "Update");
  EXPECT_EQ(program.backend().dialogs[0].spec.message,
            "The update did not install: Download request failed with status: 404 Not Found. The "
            "app keeps working on this version.");
}

}  // namespace
}  // namespace zanvo::program_test
