// Window geometry and state kept from one run to the next in ".window-state.json". The pieces
// are exposed for the tests; the program uses window_state_facility() from facilities.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/facilities.h"
#include "platform/window.h"

namespace zanvo::platform::window_state {

struct WindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Window label -> state.
using StateMap = std::map<std::string, WindowState>;

// The file's text as a map, or nothing when it is not exactly such a map: every member of a
// state object present once, with its type and range; no name twice in any object.
std::optional<StateMap> parse(std::string_view text);

// What the window system takes: X11 holds a window's size in 16 bits, and the toolkit takes
// 1 to 32767 pixels each way; positions are signed 16-bit numbers. The file's ranges are far
// wider, so a saved value outside these is one the window could never have had.
inline constexpr std::uint32_t kMaxWindowExtent = 32767;
inline constexpr std::int32_t kMinWindowPosition = -32768;
inline constexpr std::int32_t kMaxWindowPosition = 32767;

// A state as read from the file, with a size outside 1..kMaxWindowExtent either way taken as
// no saved size (width and height 0). The file itself is left as it is.
WindowState within_toolkit(WindowState state);
// The file's text: indented by two spaces, members in their fixed order, no final line feed.
std::string serialize(const StateMap& states);

// True when a corner of the saved rectangle lies on one of the monitors.
bool on_some_monitor(const WindowState& state, const std::vector<Monitor>& monitors);

// Applies a saved state to a new window; the first failing operation ends the applying. A
// state without a saved size (0 either way) keeps the window's size; a position outside the
// window system's range is not applied. Runs on the main thread.
void apply(WindowImpl& window, const WindowState& state);
// Takes the state of a live window into `state` (before closing and before writing).
void update_from(WindowImpl& window, WindowState& state);
// Follows a move or resize of a live window.
void follow(WindowImpl& window, WindowState& state, WindowEvent event);

// The largest window-state file that is read. A real file holds a few hundred bytes per
// window; anything larger is not one of ours.
inline constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;  // 1 MiB

// The text of the file when it is a regular file (a link to one is followed) of at most
// kMaxFileSize bytes; nothing for anything else: missing or unreadable, a folder, a device,
// a FIFO or a socket (never waited on), or larger than the bound.
std::optional<std::string> read_file_text(const std::filesystem::path& file);
// The saved states in the file, each within_toolkit(); empty when read_file_text or parse
// gives nothing.
StateMap read_file(const std::filesystem::path& file);

// "$XDG_CONFIG_HOME/<identifier>/.window-state.json" ($XDG_CONFIG_HOME defaults to
// ~/.config); nothing when no home folder is known.
std::optional<std::filesystem::path> default_file(std::string_view identifier);
// Creates the folder, then replaces the file through a synced temporary file beside it, so
// the file is always either the old or the new content.
base::Result<void> write_file(const std::filesystem::path& file, std::string_view text);

// The facility with an explicit file (the tests' own).
std::unique_ptr<Facility> facility_at(std::filesystem::path file);

}  // namespace zanvo::platform::window_state
