/*
 * Tests the application menu built by build_app_menu, the events handled by handle_menu_event, and
 * the main window set up by setup_main_window and raised by show_main_window. All of them run
 * against the fake ProgramApp backend. The menu test checks each submenu's item kinds, the About
 * data, and the items that carry their own ids. The event tests choose items by id, then read the
 * fake window's recorded calls and navigations, the executor's queued tasks, and the addresses
 * handed to the browser. The setup tests cover the window spec, the home address, the silent
 * update check, deep links from launch arguments and from the event, and build failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "firstparty/main_window.h"
#include "platform/facilities/deep_link/deep_link_facility.h"
#include "platform/window.h"
#include "program_fixture.h"
#include "shell/app_menu.h"
#include "shell/page_global.h"
#include "shell/window_setup.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

using platform::MenuItem;
using Kind = MenuItem::Kind;

const std::string kApp = std::string("https://") + settings::kAppHost;

// Reduces a submenu to its item kinds, so order and separators can be compared in one assertion.
std::vector<Kind> kinds(const MenuItem& submenu) {
  std::vector<Kind> out;
  for (const auto& item : submenu.items) out.push_back(item.kind);
  return out;
}

TEST(BuildAppMenu, TreeTextsAndAccelerators) {
  ProgramApp program;
  const auto menu = shell::build_app_menu(program.app());
  ASSERT_TRUE(menu.ok());
  // The submenus are indexed by position below, so their count is asserted before any of them is
  // used.
  ASSERT_EQ(menu->submenus.size(), 4u);
  const auto& app_menu = menu->submenus[0];
  const auto& edit = menu->submenus[1];
  const auto& view = menu->submenus[2];
  const auto& window = menu->submenus[3];
  EXPECT_EQ(app_menu.text, "Zanvo");
  EXPECT_EQ(edit.text, "Edit");
  EXPECT_EQ(view.text, "View");
  EXPECT_EQ(window.text, "Window");

  EXPECT_EQ(kinds(app_menu),
            (std::vector<Kind>{Kind::kAbout, Kind::kCustom, Kind::kSeparator, Kind::kServices,
                               Kind::kSeparator, Kind::kHide, Kind::kHideOthers, Kind::kShowAll,
                               Kind::kSeparator, Kind::kQuit}));
  EXPECT_EQ(kinds(edit), (std::vector<Kind>{Kind::kUndo, Kind::kRedo, Kind::kSeparator, Kind::kCut,
                                            Kind::kCopy, Kind::kPaste, Kind::kSelectAll}));
  EXPECT_EQ(kinds(view), (std::vector<Kind>{Kind::kCustom, Kind::kCustom, Kind::kCustom,
                                            Kind::kSeparator, Kind::kFullscreen}));
  EXPECT_EQ(kinds(window), (std::vector<Kind>{Kind::kMinimize, Kind::kMaximize, Kind::kSeparator,
                                              Kind::kCloseWindow}));

  // items[0] and items[9] are the About and Quit entries in the kind list above.
  EXPECT_EQ(app_menu.items[0].text, "About Zanvo");
  ASSERT_TRUE(app_menu.items[0].about);
  EXPECT_EQ(app_menu.items[0].about->name, "Zanvo");
  EXPECT_EQ(app_menu.items[0].about->version, "0.1.0");
  EXPECT_EQ(app_menu.items[0].about->website, program.app().config().maker_url);
  EXPECT_EQ(app_menu.items[9].text, "Quit Zanvo");

  // An item that carries its own id, with its expected text; nullopt means the item has no
  // accelerator.
  struct Own {
    const MenuItem& item;
    const char* id;
    const char* text;
    std::optional<std::string> accelerator;
  };
  // These four are every kCustom item in the kind lists above: item 1 of the app menu and items 0
  // to 2 of View.
  const Own own[] = {
      {app_menu.items[1], "check-updates", "Check for Updates...", std::nullopt},
      {view.items[0], "reload", "Reload", "CmdOrCtrl+R"},
      {view.items[1], "home", "Go to Start Page", "CmdOrCtrl+Shift+H"},
      {view.items[2], "open-in-browser", "Open This Page in Browser", std::nullopt},
  };
  for (const auto& o : own) {
    EXPECT_EQ(o.item.id, o.id);
    EXPECT_EQ(o.item.text, o.text) << o.id;
    EXPECT_EQ(o.item.accelerator, o.accelerator) << o.id;
    EXPECT_TRUE(o.item.enabled) << o.id;
  }
}

class MenuEvents : public ::testing::Test {
 protected:
  void SetUp() override { window = program.open_main_window(); }
  // Sends a menu event that carries only the id.
  void choose(const std::string& id) { shell::handle_menu_event(program.app(), {id}); }
  ProgramApp program;
  std::shared_ptr<testing::FakeWindow> window;
};

TEST_F(MenuEvents, ReloadAndHome) {
  choose("reload");
  EXPECT_EQ(window->calls, std::vector<std::string>{"reload"});
  choose("home");
  // While home->url is unset, choosing home does not navigate.
  EXPECT_TRUE(window->navigations.empty()) << "an empty Home goes nowhere";
  program.home->url = url(kApp + "/");
  choose("home");
  EXPECT_EQ(window->navigations, std::vector<std::string>{kApp + "/"});
  // Ids match exactly, so neither "Reload" nor an unknown id is acted on, and calls stays at two
  // entries.
  choose("Reload");
  choose("unknown");
  EXPECT_EQ(window->calls.size(), 2u);
}

TEST_F(MenuEvents, EachCheckForUpdatesStartsItsOwnCheck) {
  choose("check-updates");
  choose("check-updates");
  // Each choice queues its own task on the executor; a second check is not merged with the first.
  EXPECT_EQ(program.executor().tasks.size(), 2u);
}

TEST_F(MenuEvents, OpenInBrowser) {
  struct Case {
    const char* name;
    std::string current;
    bool fail;
    std::optional<std::string> opened;
  };
  // current is the address the fake window reports, and fail makes reading that address fail.
  const Case cases[] = {
      {"session fragment stripped", kApp + "/deals#access_token=a&expires_in=1", false,
       kApp + "/deals"},
      {"plain page", kApp + "/p?q=1", false, kApp + "/p?q=1"},
      {"about:blank does nothing", "about:blank", false, std::nullopt},
      {"built-in content does nothing", "zanvo-app://localhost/index.html", false, std::nullopt},
      {"unparsable address does nothing", "not a url", false, std::nullopt},
      {"failed request does nothing", kApp + "/", true, std::nullopt},
  };
  for (const auto& c : cases) {
    program.backend().opened.clear();
    window->current_url = c.current;
    window->fail_url = c.fail;
    const auto lines = diag_lines([&] { choose("open-in-browser"); });
    // No case logs a line, including the ones that open nothing.
    EXPECT_TRUE(lines.empty()) << c.name;
    EXPECT_EQ(program.backend().opened,
              c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{})
        << c.name;
  }
}

// With no main window, every menu id is ignored: no task is queued, nothing is opened, and no
// window is created.
TEST(MenuEventsWithoutWindow, DoNothing) {
  ProgramApp program;
  program.home->url = url(kApp + "/");
  for (const char* id : {"reload", "home", "check-updates", "open-in-browser"}) {
    shell::handle_menu_event(program.app(), {id});
  }
  EXPECT_TRUE(program.executor().tasks.empty());
  EXPECT_TRUE(program.backend().opened.empty());
  EXPECT_TRUE(program.backend().windows.empty());
}

TEST(SetupMainWindow, BuildsTheWindowAndStartsTheSilentCheck) {
  ProgramApp program;
  ASSERT_TRUE(shell::setup_main_window(program.app()).ok());
  // Setup derives home from the configured start address of the main window.
  ASSERT_TRUE(program.home->url);
  EXPECT_EQ(program.home->url->href(), kApp + "/");

  const auto window = program.backend().window("main");
  ASSERT_NE(window, nullptr);
  // Exactly one initialization script is installed: the page global built from these arguments.
  EXPECT_EQ(window->spec.initialization_scripts, std::vector<std::string>{shell::page_global_script(
                                                     "Zanvo", "0.1.0", "macos", "zanvoai")});
  ASSERT_TRUE(window->spec.on_navigation);
  // The spec's handlers follow the link policy. A first-party page proceeds, file is refused, and
  // a first-party new window is denied but loaded in the main window.
  EXPECT_TRUE(window->spec.on_navigation(url(kApp + "/x"), platform::Gesture::kUser));
  EXPECT_FALSE(window->spec.on_navigation(url("file:///etc/passwd"), platform::Gesture::kUser));
  ASSERT_TRUE(window->spec.on_new_window);
  EXPECT_EQ(window->spec.on_new_window(url(kApp + "/y"), {}, platform::Gesture::kUser),
            platform::NewWindowResponse::kDeny);
  EXPECT_EQ(window->navigations.back(), kApp + "/y");
  ASSERT_TRUE(window->spec.on_page_load);

  // Setup queues one task, the silent update check.
  EXPECT_EQ(program.executor().tasks.size(), 1u) << "the silent update check";

  // Links from the deep-link event reach the router.
  program.app().emit("deep-link://new-url",
                     "[\"zanvoai://open?url=" + std::string("https%3A%2F%2F") + settings::kAppHost +
                         "%2Fdeals\"]");
  // emit only dispatches the event; run_dispatched runs it, so the routed link reaches the window.
  program.backend().run_dispatched();
  EXPECT_EQ(window->navigations.back(), kApp + "/deals");
}

TEST(SetupMainWindow, HandlesTheLaunchLinksInOrderAfterTheWindowExists) {
  // The launch arguments are a program path, two zanvoai links, and a plain https address. Only
  // the two links become navigations, in argument order.
  const std::string deals =
      "zanvoai://open?url=https%3A%2F%2F" + std::string(settings::kAppHost) + "%2Fdeals";
  const std::string crm =
      "zanvoai://open?url=https%3A%2F%2F" + std::string(settings::kCrmHost) + "%2Fc";
  ProgramApp program([&](platform::Builder& builder) {
    builder.facility(std::make_unique<platform::DeepLinkFacility>(
        std::vector<std::string>{"/opt/zanvo/Zanvo", deals, "https://example.test/", crm}));
  });
  ASSERT_TRUE(shell::setup_main_window(program.app()).ok());
  const auto window = program.backend().window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->navigations,
            (std::vector<std::string>{kApp + "/deals",
                                      std::string("https://") + settings::kCrmHost + "/c"}));
}

TEST(SetupMainWindow, HomeStaysEmptyForBuiltInContent) {
  auto config = ProgramApp::built_in_config();
  // The window's url is an AppPath pointing at built-in content, so home is left unset.
  config.windows[0].url = config::AppPath{"index.html"};
  ProgramApp program(std::move(config));
  ASSERT_TRUE(shell::setup_main_window(program.app()).ok());
  EXPECT_FALSE(program.home->url);
}

TEST(SetupMainWindow, AFailedWindowBuildIsReturned) {
  ProgramApp program;
  // fail_create_window makes window creation fail; setup returns that failure as its result.
  program.backend().fail_create_window = true;
  const auto result = shell::setup_main_window(program.app());
  EXPECT_FALSE(result.ok());
}

TEST(SetupMainWindowDeathTest, AMissingMainDefinitionIsFatal) {
  // The threadsafe style runs the death statement in a freshly started child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto config = ProgramApp::built_in_config();
        config.windows[0].label = "other";
        ProgramApp program(std::move(config));
        (void)shell::setup_main_window(program.app());
      },
      "must define the window \"main\" with create false");
}

TEST(ShowMainWindow, RestoresShowsAndFocuses) {
  ProgramApp program;
  // Called before any window exists, this must do nothing.
  firstparty::show_main_window(program.app());  // no window: nothing, no crash
  auto window = program.open_main_window();
  window->minimized = true;
  firstparty::show_main_window(program.app());
  // The window is restored, shown and focused in that order, and its minimized flag is cleared.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_FALSE(window->minimized);
}

}  // namespace
}  // namespace zanvo::program_test
