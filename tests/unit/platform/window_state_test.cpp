// The window-state file: its reader and writer, the rules for applying and following a
// window, and the facility over the fake backend.
#include "platform/facilities/window_state/window_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>

#include "platform/app.h"
#include "support/fake_backend.h"
#include "support/test_app.h"

namespace zanvo::platform::window_state {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindow;
using testing::TestApp;

// Creates a fresh, uniquely named folder under the system temporary folder and removes it with all
// its contents when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zanvo-ws-XXXXXX").string();
    // `mkdtemp` fills in the XXXXXX in place, so it is given the string's own writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the whole file as raw bytes, with no newline conversion.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's contents with `text`, creating the file if needed.
void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Wraps the members as the state of a single window labelled "main".
std::string entry(const std::string& body) { return R"({"main": {)" + body + "}}"; }

// Lists all ten members in the order `WindowState` is built from: width, height, x, y, prev_x,
// prev_y, then the four flags. `sample` below is these same values.
constexpr char kFullMembers[] =
    R"("width": 800, "height": 600, "x": 10, "y": -20, "prev_x": 5, "prev_y": 6,)"
    R"( "maximized": false, "visible": true, "decorated": false, "fullscreen": false)";

// The reader yields a map only for strict JSON. The top level must be an object of objects, and
// each window must have all ten members once each. Sizes must be unsigned 32-bit integers,
// positions signed 32-bit integers, and flags true or false. Anything else, such as a float, a
// quoted number, a duplicate window or trailing text, gives std::nullopt.
TEST(WindowStateReader, AcceptsOnlyExactlyTheMap) {
  const WindowState sample{800, 600, 10, -20, 5, 6, false, true, false, false};
  struct Case {
    const char* name;
    std::string text;
    std::optional<StateMap> expected;
  };
  const std::string members = kFullMembers;
  // The broken variants are spliced out of `members`. Taking from the first comma drops the width
  // member so another can stand in for it. Taking from "\"height\"" leaves width out altogether.
  const Case cases[] = {
      {"one window", entry(members), StateMap{{"main", sample}}},
      {"no windows", "{}", StateMap{}},
      {"whitespace around", " \n{}\n ", StateMap{}},
      {"two windows", R"({"a": {)" + members + R"(}, "b": {)" + members + "}}",
       StateMap{{"a", sample}, {"b", sample}}},
      {"extremes",
       entry(R"("width": 4294967295, "height": 0, "x": -2147483648, "y": 2147483647,)"
             R"( "prev_x": 0, "prev_y": 0, "maximized": true, "visible": false,)"
             R"( "decorated": true, "fullscreen": true)"),
       StateMap{{"main",
                 {4294967295u, 0, std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), 0, 0, true, false, true, true}}}},
      {"missing width", entry(members.substr(members.find("\"height\""))), std::nullopt},
      {"member twice", entry(members + R"(, "x": 11)"), std::nullopt},
      {"window twice", R"({"main": {)" + members + R"(}, "main": {)" + members + "}}",
       std::nullopt},
      {"width as text", entry(R"("width": "800")" + members.substr(members.find(','))),
       std::nullopt},
      {"width as float", entry(R"("width": 800.0)" + members.substr(members.find(','))),
       std::nullopt},
      {"negative width", entry(R"("width": -1)" + members.substr(members.find(','))), std::nullopt},
      {"width above 32 bits", entry(R"("width": 4294967296)" + members.substr(members.find(','))),
       std::nullopt},
      {"x below 32 bits",
       entry(members.substr(0, members.find("\"x\"")) + R"("x": -2147483649)" +
             members.substr(members.find(", \"y\""))),
       std::nullopt},
      {"flag as number",
       entry(members.substr(0, members.find("\"fullscreen\"")) + R"("fullscreen": 0)"),
       std::nullopt},
      {"state not an object", R"({"main": [1, 2]})", std::nullopt},
      {"top not an object", "[]", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty text", "", std::nullopt},
      {"trailing comma", entry(members + ","), std::nullopt},
      {"trailing text", entry(members) + " x", std::nullopt},
      {"cut short", entry(members).substr(0, 40), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.name << ": " << c.text;
  }
}

// The writer indents by two spaces, keeps the member order fixed and puts no newline after the
// last brace. An empty map is written as "{}" with nothing inside.
TEST(WindowStateWriter, ExactIndentedText) {
  const StateMap states = {{"main", {1320, 860, 300, 110, 290, 100, true, true, true, false}}};
  EXPECT_EQ(serialize(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1320,\n"
            "    \"height\": 860,\n"
            "    \"x\": 300,\n"
            "    \"y\": 110,\n"
            "    \"prev_x\": 290,\n"
            "    \"prev_y\": 100,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(serialize({}), "{}");
}

// Labels are escaped as JSON strings, entries are separated by "},", and the extreme values
// survive a write followed by a read.
TEST(WindowStateWriter, LabelsAreStringLiteralsAndTheTextReadsBack) {
  const StateMap states = {
      {"a\"b\\c\n", {1, 2, -3, 4, -5, 6, false, false, false, true}},
      {"main",
       {std::numeric_limits<std::uint32_t>::max(), 0, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(), 0, 0, true, true, true, true}}};
  const std::string text = serialize(states);
  EXPECT_NE(text.find(R"("a\"b\\c\n": {)"), std::string::npos) << text;
  // No closing brace is followed by a newline, neither the last one nor a window's own.
  EXPECT_EQ(text.find("\n}\n"), std::string::npos);
  EXPECT_NE(text.find("  },\n  \"main\": {\n"), std::string::npos) << text;
  EXPECT_EQ(parse(text), states);
}

// A window counts as on screen when at least one of its four corners lies inside some monitor. A
// monitor's right and bottom edges are outside it, so x = 1920 on a 1920-wide monitor misses. A
// window that covers a monitor without a corner inside it does not count.
TEST(WindowStateMonitors, ACornerOnAMonitorCounts) {
  const std::vector<Monitor> one = {{{0, 0}, {1920, 1080}}};
  const std::vector<Monitor> two = {{{0, 0}, {1920, 1080}}, {{1920, -200}, {1280, 1024}}};
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t width, height;
    // The cases bind to `one` and `two` by reference. Those vectors outlive the loop, and the
    // braced {} builds a temporary that lives as long as the array.
    const std::vector<Monitor>& monitors;
    bool expected;
  };
  const Case cases[] = {
      {"inside", 100, 100, 800, 600, one, true},
      {"top-left corner exactly at the origin", 0, 0, 10, 10, one, true},
      {"only the bottom-right corner on screen", -700, -500, 800, 600, one, true},
      {"only the top-right corner on screen", -700, 1000, 800, 600, one, true},
      {"right edge is outside", 1920, 0, 100, 100, one, false},
      {"bottom edge is outside", 0, 1080, 100, 100, one, false},
      {"covers the monitor, no corner inside", -10, -10, 2000, 1200, one, false},
      {"far away", 5000, 5000, 100, 100, one, false},
      {"on the second monitor", 2000, -150, 300, 300, two, true},
      {"above the second monitor", 2000, -400, 100, 100, two, false},
      {"no monitors", 10, 10, 100, 100, {}, false},
      {"huge size does not wrap", std::numeric_limits<std::int32_t>::max(), 0,
       std::numeric_limits<std::uint32_t>::max(), 10, one, false},
  };
  for (const auto& c : cases) {
    WindowState state;
    state.x = c.x;
    state.y = c.y;
    state.width = c.width;
    state.height = c.height;
    EXPECT_EQ(on_some_monitor(state, c.monitors), c.expected) << c.name;
  }
}

// A fake window whose chosen operation fails.
class FailingWindow : public FakeWindow {
 public:
  explicit FailingWindow(std::string failing) : FakeWindow("main"), failing_(std::move(failing)) {}
  base::Result<void> set_size(PhysicalSize wanted) override {
    if (failing_ == "set_size") return base::error("refused");
    return FakeWindow::set_size(wanted);
  }
  base::Result<void> set_decorations(bool on) override {
    if (failing_ == "set_decorations") return base::error("refused");
    return FakeWindow::set_decorations(on);
  }
  base::Result<bool> is_minimized() override {
    if (failing_ == "is_minimized") return base::error("refused");
    return FakeWindow::is_minimized();
  }

 private:
  std::string failing_;
};

// `apply` is expected to set decorations, then the position, then the size, then maximize, then
// fullscreen, then show and focus. A maximized state is placed at `prev_x`/`prev_y`. The position
// is skipped when no corner is on a monitor or when a coordinate is outside -32768..32767. A zero
// size and a hidden window skip their steps, and the first failure stops everything after it.
TEST(WindowStateApply, OperationsInOrderAndWhereTheyApply) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    WindowState state;
    std::string failing;
    Calls expected;
    // Cases that give no monitors of their own get one 1920x1080 monitor at the origin.
    std::vector<Monitor> monitors = {{{0, 0}, {1920, 1080}}};
  };
  const Case cases[] = {
      {"plain",
       {800, 600, 100, 50, 7, 8, false, true, true, false},
       "",
       {"set_decorations true", "set_position 100,50", "set_size 800x600", "set_fullscreen false",
        "show", "set_focus"}},
      {"maximized goes to the remembered position",
       {800, 600, 100, 50, 7, 8, true, true, false, false},
       "",
       {"set_decorations false", "set_position 7,8", "set_size 800x600", "maximize",
        "set_fullscreen false", "show", "set_focus"}},
      {"off every monitor keeps the position",
       {800, 600, 4000, 4000, 0, 0, false, true, true, true},
       "",
       {"set_decorations true", "set_size 800x600", "set_fullscreen true", "show", "set_focus"}},
      {"hidden is not shown",
       {800, 600, 100, 50, 0, 0, false, false, true, false},
       "",
       {"set_decorations true", "set_position 100,50", "set_size 800x600", "set_fullscreen false"}},
      {"a failure ends the applying",
       {800, 600, 100, 50, 7, 8, true, true, true, false},
       "set_size",
       {"set_decorations true", "set_position 7,8"}},
      {"no saved size keeps the window's size",
       {0, 0, 100, 50, 0, 0, false, true, true, false},
       "",
       {"set_decorations true", "set_position 100,50", "set_fullscreen false", "show",
        "set_focus"}},
      {"a remembered position past the window system's range is not applied",
       {800, 600, 100, 50, 2000000000, 8, true, true, true, false},
       "",
       {"set_decorations true", "set_size 800x600", "maximize", "set_fullscreen false", "show",
        "set_focus"}},
      {"a remembered position at the range's ends is applied",
       {800, 600, 100, 50, -32768, 32767, true, true, true, false},
       "",
       {"set_decorations true", "set_position -32768,32767", "set_size 800x600", "maximize",
        "set_fullscreen false", "show", "set_focus"}},
      {"a position just past the range is not applied, though a corner is on a monitor",
       {32767, 600, -32769, 50, 0, 0, false, true, true, false},
       "",
       {"set_decorations true", "set_size 32767x600", "set_fullscreen false", "show", "set_focus"},
       {{{-1920, 0}, {1920, 1080}}}},
      {"a failure at the first step applies nothing",
       {800, 600, 100, 50, 0, 0, false, true, true, false},
       "set_decorations",
       {}},
  };
  for (const auto& c : cases) {
    FailingWindow window(c.failing);
    window.monitor_list = c.monitors;
    apply(window, c.state);
    EXPECT_EQ(window.calls, c.expected) << c.name;
  }
}

// For a window that is neither maximized nor minimized, `update_from` copies its size, position
// and flags.
TEST(WindowStateUpdate, NormalWindowGivesEverything) {
  FakeWindow window("main");
  window.size = {1000, 700};
  window.position = {-30, 40};
  window.decorated = false;
  window.fullscreen = true;
  WindowState state;
  update_from(window, state);
  EXPECT_EQ(state, (WindowState{1000, 700, -30, 40, 0, 0, false, true, false, true}));
}

// While the window is maximized or minimized, size and position keep their last normal values.
// Only the maximized flag follows the window.
TEST(WindowStateUpdate, MaximizedOrMinimizedKeepsTheNormalGeometry) {
  for (const bool maximized : {true, false}) {
    FakeWindow window("main");
    window.maximized = maximized;
    window.minimized = !maximized;
    window.size = {1920, 1080};
    window.position = {0, 0};
    WindowState state{900, 600, 120, 80, 110, 70, false, true, true, false};
    update_from(window, state);
    EXPECT_EQ(state, (WindowState{900, 600, 120, 80, 110, 70, maximized, true, true, false}))
        << (maximized ? "maximized" : "minimized");
  }
}

// A size with a zero side is not stored, though the position still is. When a query fails, the
// whole state stays as it was, including the decorations flag that would otherwise change.
TEST(WindowStateUpdate, ZeroSizeIsNotStoredAndAFailedQueryChangesNothing) {
  FakeWindow window("main");
  window.size = {0, 500};
  window.position = {5, 6};
  WindowState state{900, 600, 1, 2, 0, 0, false, true, true, false};
  update_from(window, state);
  EXPECT_EQ(state, (WindowState{900, 600, 5, 6, 0, 0, false, true, true, false}));

  FailingWindow failing("is_minimized");
  failing.decorated = false;
  WindowState kept{900, 600, 1, 2, 0, 0, false, true, true, false};
  update_from(failing, kept);
  EXPECT_EQ(kept, (WindowState{900, 600, 1, 2, 0, 0, false, true, true, false}));
}

// A move shifts the old position into prev_x/prev_y. A resize takes the new size.
TEST(WindowStateFollow, MovesKeepThePreviousPositionAndMaximizedWindowsAreIgnored) {
  FakeWindow window("main");
  WindowState state{800, 600, 100, 100, 0, 0, false, true, true, false};
  window.position = {150, 120};
  follow(window, state, WindowEvent::kMoved);
  EXPECT_EQ(state, (WindowState{800, 600, 150, 120, 100, 100, false, true, true, false}));

  window.size = {900, 650};
  follow(window, state, WindowEvent::kResized);
  EXPECT_EQ(state, (WindowState{900, 650, 150, 120, 100, 100, false, true, true, false}));

  // The move that maximization causes arrives before the window reports itself maximized.
  window.position = {0, 0};
  // Following the window as it is maximized must not lose 150,120, the last position the user
  // placed it at, and must not store the maximized size.
  follow(window, state, WindowEvent::kMoved);
  window.maximized = true;
  window.size = {1920, 1080};
  follow(window, state, WindowEvent::kResized);
  follow(window, state, WindowEvent::kMoved);
  EXPECT_EQ(state.prev_x, 150);
  EXPECT_EQ(state.prev_y, 120);
  EXPECT_EQ(state.width, 900u);

  window.maximized = false;
  window.minimized = true;
  window.position = {-32000, -32000};
  follow(window, state, WindowEvent::kMoved);
  // A minimized window's move to -32000 is not stored, so x keeps the 0 from the earlier move.
  EXPECT_EQ(state.x, 0);
  follow(window, state, WindowEvent::kStateChanged);
  EXPECT_EQ(state.prev_x, 150);
}

// One step of a follow case: what the fake window reports, then the event fed to `follow`.
struct FollowStep {
  PhysicalPosition position;
  bool maximized;
  bool minimized;
  WindowEvent event;
};

struct FollowCase {
  const char* name;
  WindowState start;
  std::vector<FollowStep> steps;
  std::int32_t x, y, prev_x, prev_y;
};

// Whether the maximized flag comes with the move to 0,0 or only after it, prev ends up at 150,120,
// the position held before maximizing. A move of an already maximized window keeps that value.
// Events while minimized change neither x nor prev.
TEST(WindowStateFollow, ThePositionFromBeforeAMaximizationEndsInPrev) {
  const WindowState centred{1320, 860, 300, 110, 0, 0, false, true, true, false};
  const FollowCase cases[] = {
      {"maximized state reported before its move",
       centred,
       {{{150, 120}, false, false, WindowEvent::kMoved},
        {{0, 0}, true, false, WindowEvent::kMoved},
        {{0, 0}, true, false, WindowEvent::kResized}},
       150,
       120,
       150,
       120},
      {"maximized state reported after its move",
       centred,
       {{{150, 120}, false, false, WindowEvent::kMoved},
        {{0, 0}, false, false, WindowEvent::kMoved},
        {{0, 0}, true, false, WindowEvent::kMoved}},
       0,
       0,
       150,
       120},
      {"already maximized at the first event",
       WindowState{1320, 860, 150, 120, 150, 120, true, true, true, false},
       {{{0, 0}, true, false, WindowEvent::kMoved}},
       150,
       120,
       150,
       120},
      {"a second move of the maximized window",
       centred,
       {{{150, 120}, false, false, WindowEvent::kMoved},
        {{0, 0}, true, false, WindowEvent::kMoved},
        {{1920, 0}, true, false, WindowEvent::kMoved}},
       150,
       120,
       150,
       120},
      {"a minimized window changes nothing",
       centred,
       {{{-32000, -32000}, false, true, WindowEvent::kMoved},
        {{-32000, -32000}, true, true, WindowEvent::kMoved}},
       300,
       110,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window("main");
    WindowState state = c.start;
    for (const auto& step : c.steps) {
      window.position = step.position;
      window.maximized = step.maximized;
      window.minimized = step.minimized;
      // The window's report is set before each event, because `follow` reads it at the moment the
      // event arrives.
      follow(window, state, step.event);
    }
    EXPECT_EQ(state.x, c.x);
    EXPECT_EQ(state.y, c.y);
    EXPECT_EQ(state.prev_x, c.prev_x);
    EXPECT_EQ(state.prev_y, c.prev_y);
  }
}

// `write_file` creates missing parent folders and replaces the file whole. After two writes the
// folder holds only the file, so no temporary file is left over.
TEST(WindowStateFile, WritesAtomicallyCreatingTheFolder) {
  TempDir dir;
  const fs::path file = dir.path() / "new" / "folder" / ".window-state.json";
  ASSERT_TRUE(write_file(file, "{}").ok());
  EXPECT_EQ(read_text(file), "{}");
  ASSERT_TRUE(write_file(file, "{\n}").ok());
  EXPECT_EQ(read_text(file), "{\n}");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(WindowStateFile, AFailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const fs::path file = dir.path() / ".window-state.json";
  write_text(file, "old");
  // The temporary file's name is taken by a folder, so writing it fails.
  fs::create_directory(file.string() + ".tmp-" + std::to_string(::getpid()));
  EXPECT_FALSE(write_file(file, "new").ok());
  EXPECT_EQ(read_text(file), "old");

  // A parent path that is a regular file cannot be created as a folder, so the write fails.
  const fs::path blocked = dir.path() / "plain-file" / ".window-state.json";
  write_text(dir.path() / "plain-file", "x");
  EXPECT_FALSE(write_file(blocked, "{}").ok());
}

// Runs `read` and gives its result. A reader that is still waiting after a few seconds (on a
// FIFO without a writer) is released by writing `payload` into the FIFO, and the test fails.
template <typename F>
auto without_waiting_on(const fs::path& fifo, const std::string& payload, F read) {
  // The read runs on its own thread so that a read stuck on a FIFO cannot hang the test thread.
  auto pending = std::async(std::launch::async, read);
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << fifo << " waited on it";
    // Opening a FIFO write-only with O_NONBLOCK succeeds only while some reader has it open. The
    // payload then lets the stuck read return, so that `get` below does not wait forever.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] const auto written = ::write(fd, payload.data(), payload.size());
      ::close(fd);
    }
  }
  // Rethrows anything the read threw, so a failure inside `read` surfaces here.
  return pending.get();
}

// `read_file_text` gives text only for a regular file, reached directly or through a symlink, of
// at most `kMaxFileSize` bytes. FIFOs, devices, folders, dangling links, missing files and
// oversized files give nothing. Each case name is also the name of the file it reads.
TEST(WindowStateFile, ReadsOnlyARegularFileUpToTheBound) {
  TempDir dir;
  const fs::path at_bound = dir.path() / "at-bound";
  const fs::path over_bound = dir.path() / "over-bound";
  const fs::path small = dir.path() / "small";
  write_text(at_bound, std::string(kMaxFileSize, ' '));
  write_text(over_bound, std::string(kMaxFileSize + 1, ' '));
  write_text(small, "{}");
  fs::create_symlink(small, dir.path() / "link-to-small");
  fs::create_symlink("/dev/zero", dir.path() / "link-to-zero");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling-link");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
  fs::create_directory(dir.path() / "folder");

  struct Case {
    const char* name;
    std::optional<std::size_t> length;  // of the text read; nothing: no saved state
  };
  const Case cases[] = {
      {"small", 2},          {"link-to-small", 2}, {"at-bound", kMaxFileSize}, {"over-bound", {}},
      {"link-to-zero", {}},  {"fifo", {}},         {"link-to-fifo", {}},       {"folder", {}},
      {"dangling-link", {}}, {"missing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / c.name;
    // Each read is guarded, because opening a FIFO for reading blocks until a writer appears.
    const auto text = without_waiting_on(file, "{}", [&] { return read_file_text(file); });
    ASSERT_EQ(text.has_value(), c.length.has_value());
    if (text) {
      EXPECT_EQ(text->size(), *c.length);
    }
  }
  // /dev/null is a character device, so it is refused like /dev/zero even though it is empty.
  if (fs::exists("/dev/null")) {
    EXPECT_FALSE(read_file_text("/dev/null"));
  }
}

// Sizes the window system cannot take are no saved size once the file is read; the rest of
// the entry stays, and so does the file.
TEST(WindowStateFile, ASizeOutsideWhatTheToolkitTakesIsNoSavedSize) {
  // Each dimension must lie in 1..32767 to count as a saved size. If either side is out of range,
  // reading keeps width and height both as 0, meaning no saved size. 3000000000 is over 2^31, so
  // it turns negative as a signed int.
  struct Case {
    std::uint32_t width, height;
    std::uint32_t read_width, read_height;
  };
  const Case cases[] = {
      {1, 1, 1, 1},
      {800, 600, 800, 600},
      {32767, 32767, 32767, 32767},
      {32768, 600, 0, 0},
      {800, 32768, 0, 0},
      {65536, 65536, 0, 0},
      {3000000000u, 600, 0, 0},  // negative as the toolkit's signed int
      {800, 3000000000u, 0, 0},
      {4294967295u, 4294967295u, 0, 0},
      {0, 600, 0, 0},
      {800, 0, 0, 0},
      {0, 0, 0, 0},
  };
  TempDir dir;
  const fs::path file = dir.path() / ".window-state.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The position -40000,70000 is kept by the read, so reading checks only the size. The position
    // range is left to `apply`.
    const WindowState saved{c.width, c.height, -40000, 70000, 5, -6, true, false, false, true};
    const std::string text = serialize({{"main", saved}, {"other", {640, 480}}});
    write_text(file, text);
    WindowState expected = saved;
    expected.width = c.read_width;
    expected.height = c.read_height;
    // Other windows' entries keep their values, and reading never rewrites the file.
    EXPECT_EQ(read_file(file), (StateMap{{"main", expected}, {"other", {640, 480}}}));
    EXPECT_EQ(read_text(file), text);
    // `within_toolkit` applies the same size rule directly to a state.
    EXPECT_EQ(within_toolkit(saved), expected);
  }
}

// An absolute XDG_CONFIG_HOME is used as the config root. A relative one is ignored, as is an
// unset one, and HOME/.config is used instead. The file goes in a folder named after the
// identifier. The variables that were set before the test are set back at its end.
TEST(WindowStateFile, DefaultLocationFollowsXdgConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(default_file("ai.zanvo.desktop"),
            fs::path("/xdg/config/ai.zanvo.desktop/.window-state.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(default_file("ai.zanvo.desktop"),
            fs::path("/home/someone/.config/ai.zanvo.desktop/.window-state.json"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(default_file("x"), fs::path("/home/someone/.config/x/.window-state.json"));
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

// --- The facility on the fake backend ---

struct Running {
  // The running test application, and the fake backend's "main" window that the facility manages.
  TestApp test;
  std::shared_ptr<FakeWindow> window;
};

// Starts an application with the window-state facility bound to `file`, builds the configured
// "main" window, and fetches its fake backend window. The facility applies any saved state while
// the window is built, which is why tests can inspect `calls` right after this returns.
Running start(const fs::path& file) {
  Running running{TestApp::make([&](Builder& builder) { builder.facility(facility_at(file)); }),
                  nullptr};
  WindowBuilder builder(*running.test.app, *running.test.app->config().window("main"));
  EXPECT_TRUE(builder.build().ok());
  running.window = running.test.backend->window("main");
  return running;
}

// Any setter, a maximize or a show in the window's calls means a saved state was applied. A run
// without one applies nothing.
bool applied_anything(const FakeWindow& window) {
  for (const auto& call : window.calls) {
    if (call.starts_with("set_") || call == "maximize" || call == "show") return true;
  }
  return false;
}

// Without a file nothing is applied. At exit the window's live geometry is written, and the
// missing "cfg" folder is created along the way.
TEST(WindowStateFacility, FirstRunWritesTheWindowAtExit) {
  TempDir dir;
  const fs::path file = dir.path() / "cfg" / ".window-state.json";
  auto running = start(file);
  EXPECT_FALSE(applied_anything(*running.window));
  running.window->position = {300, 110};
  running.window->size = {1320, 860};
  running.test.app->exit(0);
  EXPECT_EQ(parse(read_text(file)),
            (StateMap{{"main", {1320, 860, 300, 110, 0, 0, false, true, true, false}}}));
}

// Closing the window also saves its state. The stored size and position stay 1000x700 and 0,0 as
// they were before maximizing. The next run maximizes at prev 250,130.
TEST(WindowStateFacility, SavedStateIsAppliedAndAMaximizedRunKeepsItsGeometry) {
  TempDir dir;
  const fs::path file = dir.path() / ".window-state.json";
  write_text(file, serialize({{"main", {1000, 700, 200, 100, 190, 90, false, true, true, false}}}));
  auto running = start(file);
  EXPECT_EQ(
      running.window->calls,
      (std::vector<std::string>{"set_decorations true", "set_position 200,100", "set_size 1000x700",
                                "set_fullscreen false", "show", "set_focus"}));
  // The user moves the window, then maximizes it, then quits by closing it.
  running.window->position = {250, 130};
  running.window->emit(WindowEvent::kMoved);
  running.window->position = {0, 0};
  running.window->emit(WindowEvent::kMoved);
  running.window->maximized = true;
  running.window->size = {1920, 1080};
  running.window->emit(WindowEvent::kResized);
  running.window->emit(WindowEvent::kStateChanged);
  ASSERT_TRUE(running.test.app->window("main")->close());
  const auto saved = parse(read_text(file));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main"), (WindowState{1000, 700, 0, 0, 250, 130, true, true, true, false}));

  // The next run maximizes the window at the remembered position.
  auto next = start(file);
  EXPECT_EQ(
      next.window->calls,
      (std::vector<std::string>{"set_decorations true", "set_position 250,130", "set_size 1000x700",
                                "maximize", "set_fullscreen false", "show", "set_focus"}));
}

// A default entry, an incomplete entry and malformed text all apply nothing and leave the file
// alone until exit. At exit it is replaced with a state that parses.
TEST(WindowStateFacility, DefaultEntryAndUnreadableFilesApplyNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"default state", serialize({{"main", WindowState{}}})},
      {"missing width", R"({"main": {"height": 600, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0,)"
                        R"( "maximized": true, "visible": true, "decorated": true,)"
                        R"( "fullscreen": false}})"},
      {"malformed", "{\"main\": "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / ".window-state.json";
    write_text(file, c.text);
    auto running = start(file);
    EXPECT_FALSE(applied_anything(*running.window)) << c.name;
    EXPECT_EQ(read_text(file), c.text) << c.name << ": the file changed before the exit";
    running.test.app->exit(0);
    EXPECT_TRUE(parse(read_text(file)).has_value()) << c.name << ": not replaced at exit";
  }
}

// Both cases must not be applied and must not stall the start. The padded file is exceeded only by
// its size, and the FIFO would block a reader.
TEST(WindowStateFacility, AStateOutsideASmallRegularFileIsNotAppliedNorWaitedFor) {
  const std::string state =
      serialize({{"main", {1000, 700, 200, 100, 190, 90, false, true, true, false}}});
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
  };
  const Case cases[] = {
      // Whitespace around the value is valid JSON: only the size keeps this state out.
      {"a valid state padded past the bound",
       [&](const fs::path& file) { write_text(file, state + std::string(kMaxFileSize, ' ')); }},
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / ".window-state.json";
    c.make(file);
    // The whole run on one thread, which the application takes as its main thread.
    const bool applied = without_waiting_on(file, state, [&] {
      auto running = start(file);
      const bool any = applied_anything(*running.window);
      running.test.app->exit(0);
      return any;
    });
    EXPECT_FALSE(applied);
    EXPECT_TRUE(parse(read_text(file)).has_value()) << "not replaced at exit";
  }
}

// The out-of-range size is left out, while the position and the other steps still apply. At exit
// the window's actual size replaces it in the file.
TEST(WindowStateFacility, ASavedSizeTheToolkitCannotTakeIsNotAppliedButTheRestIs) {
  TempDir dir;
  const fs::path file = dir.path() / ".window-state.json";
  write_text(file,
             serialize({{"main", {3000000000u, 65536, 200, 100, 0, 0, false, true, true, false}}}));
  auto running = start(file);
  EXPECT_EQ(running.window->calls,
            (std::vector<std::string>{"set_decorations true", "set_position 200,100",
                                      "set_fullscreen false", "show", "set_focus"}));
  // The next exit saves the window's real size.
  running.window->size = {1320, 860};
  running.test.app->exit(0);
  const auto saved = parse(read_text(file));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main").width, 1320u);
  EXPECT_EQ(saved->at("main").height, 860u);
}

// Saving "main" at exit keeps the entry of a window this run never opened, so the file ends with
// two entries.
TEST(WindowStateFacility, EntriesOfOtherWindowsSurviveTheExit) {
  TempDir dir;
  const fs::path file = dir.path() / ".window-state.json";
  const WindowState other{640, 480, 1, 2, 3, 4, false, false, true, false};
  write_text(file, serialize({{"other", other}}));
  auto running = start(file);
  running.test.app->exit(0);
  const auto saved = parse(read_text(file));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 2u);
  EXPECT_EQ(saved->at("other"), other);
}

}  // namespace
}  // namespace zanvo::platform::window_state
