/*
 * Reads, checks, writes and applies the saved geometry of windows, keyed by window label. parse
 * turns JSON text into a StateMap and rejects the whole text for duplicate names, missing members,
 * non-integer or out-of-range numbers; serialize writes a map back in a fixed layout that parse
 * accepts. read_file reads a bounded regular file, parses it and clears sizes the toolkit cannot
 * take, while write_file replaces the file through a temporary copy and a rename. apply puts a
 * state onto a window; update_from and follow keep the state current from window queries and move
 * or resize events, holding on to the normal geometry while a window is maximized.
 */
#include "platform/facilities/window_state/window_state.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "base/json.h"
#include "base/unique_fd.h"
#include "platform/backend/window_impl.h"

namespace zanvo::platform::window_state {
namespace {

// Every member state_from requires; an object missing any one of them is rejected whole, so these
// names must match those serialize writes.
constexpr std::array<const char*, 10> kMembers = {"width",     "height",    "x",         "y",
                                                  "prev_x",    "prev_y",    "maximized", "visible",
                                                  "decorated", "fullscreen"};

// Yields a value only for a JSON integer inside T's range: for std::uint32_t, 4294967296 fails the
// unsigned branch and -1 fails the signed branch (below the minimum 0).
template <typename T>
std::optional<T> integer(const base::Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return std::nullopt;
    }
    return static_cast<T>(n);
  }
  return std::nullopt;  // floats ("1320.0") and every other type
}

// All or nothing: a missing member, a flag that is not a boolean or a number outside its type
// gives nullopt, while unknown extra members are ignored.
std::optional<WindowState> state_from(const base::Json& object) {
  if (!object.is_object()) return std::nullopt;
  for (const char* member : kMembers) {
    if (!object.contains(member)) return std::nullopt;
  }
  WindowState state;
  const auto width = integer<std::uint32_t>(object["width"]);
  const auto height = integer<std::uint32_t>(object["height"]);
  const auto x = integer<std::int32_t>(object["x"]);
  const auto y = integer<std::int32_t>(object["y"]);
  const auto prev_x = integer<std::int32_t>(object["prev_x"]);
  const auto prev_y = integer<std::int32_t>(object["prev_y"]);
  // Every number is checked before any is stored, so a partly filled state is never returned.
  if (!width || !height || !x || !y || !prev_x || !prev_y) return std::nullopt;
  for (const char* flag : {"maximized", "visible", "decorated", "fullscreen"}) {
    if (!object[flag].is_boolean()) return std::nullopt;
  }
  state.width = *width;
  state.height = *height;
  state.x = *x;
  state.y = *y;
  state.prev_x = *prev_x;
  state.prev_y = *prev_y;
  state.maximized = object["maximized"].get<bool>();
  state.visible = object["visible"].get<bool>();
  state.decorated = object["decorated"].get<bool>();
  state.fullscreen = object["fullscreen"].get<bool>();
  return state;
}

const char* text_of(bool value) { return value ? "true" : "false"; }

std::optional<PhysicalSize> size_of(WindowImpl& window) {
  auto size = window.inner_size();
  if (!size) return std::nullopt;
  return size.value();
}

}  // namespace

// One bad window entry discards the whole text, not just that entry.
std::optional<StateMap> parse(std::string_view text) {
  // The JSON reader keeps the last of two equal names; a name seen twice is caught here.
  std::vector<std::set<std::string>> names;
  bool duplicate = false;
  const base::Json::parser_callback_t watch = [&](int, base::Json::parse_event_t event,
                                                  base::Json& parsed) {
    switch (event) {
      case base::Json::parse_event_t::object_start:
        names.emplace_back();
        break;
      case base::Json::parse_event_t::object_end:
        if (!names.empty()) names.pop_back();
        break;
      case base::Json::parse_event_t::key:
        if (!names.empty() && !names.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    // Returning true keeps every parsed value; the callback only watches.
    return true;
  };
  const base::Json document = base::read_json(text, base::kMaxJsonDepth, watch);
  if (document.is_discarded() || duplicate || !document.is_object()) return std::nullopt;
  StateMap states;
  for (const auto& [label, value] : document.items()) {
    auto state = state_from(value);
    if (!state) return std::nullopt;
    states.emplace(label, *state);
  }
  return states;
}

std::string serialize(const StateMap& states) {
  // An empty map is written as "{}" on one line.
  if (states.empty()) return "{}";
  std::string out = "{\n";
  bool first_window = true;
  for (const auto& [label, state] : states) {
    if (!first_window) out += ",\n";
    first_window = false;
    // The label goes through the JSON writer with ill-formed UTF-8 replaced, so any label still
    // gives valid JSON; the members are written by hand in a fixed order and indentation.
    out += "  " + base::Json(label).dump(-1, ' ', false, base::Json::error_handler_t::replace);
    out += ": {\n";
    out += "    \"width\": " + std::to_string(state.width) + ",\n";
    out += "    \"height\": " + std::to_string(state.height) + ",\n";
    out += "    \"x\": " + std::to_string(state.x) + ",\n";
    out += "    \"y\": " + std::to_string(state.y) + ",\n";
    out += "    \"prev_x\": " + std::to_string(state.prev_x) + ",\n";
    out += "    \"prev_y\": " + std::to_string(state.prev_y) + ",\n";
    out += std::string("    \"maximized\": ") + text_of(state.maximized) + ",\n";
    out += std::string("    \"visible\": ") + text_of(state.visible) + ",\n";
    out += std::string("    \"decorated\": ") + text_of(state.decorated) + ",\n";
    out += std::string("    \"fullscreen\": ") + text_of(state.fullscreen) + "\n";
    out += "  }";
  }
  out += "\n}";
  return out;
}

// A width or height of zero or above kMaxWindowExtent zeroes both: width 0 with height 600 becomes
// 0 x 0, which apply takes as leaving the size alone.
WindowState within_toolkit(WindowState state) {
  const auto fits = [](std::uint32_t extent) { return extent >= 1 && extent <= kMaxWindowExtent; };
  if (!fits(state.width) || !fits(state.height)) {
    state.width = 0;
    state.height = 0;
  }
  return state;
}

// True when any corner of the rectangle at (x, y) lies on a monitor, right and bottom edges
// excluded: at (1900, 0), 200 x 100 against a 1920 x 1080 monitor at the origin, corner (1900, 0)
// is inside. No monitors gives false.
bool on_some_monitor(const WindowState& state, const std::vector<Monitor>& monitors) {
  // 64-bit sums: a far position plus a large size must not wrap around.
  const std::int64_t left = state.x;
  const std::int64_t top = state.y;
  const std::int64_t right = left + state.width;
  const std::int64_t bottom = top + state.height;
  const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const Monitor& monitor : monitors) {
    const std::int64_t m_left = monitor.position.x;
    const std::int64_t m_top = monitor.position.y;
    const std::int64_t m_right = m_left + monitor.size.width;
    const std::int64_t m_bottom = m_top + monitor.size.height;
    for (const auto& [cx, cy] : corners) {
      if (cx >= m_left && cx < m_right && cy >= m_top && cy < m_bottom) return true;
    }
  }
  return false;
}

// Steps run in order (decorations, position, size, maximize, fullscreen, show) and the first one
// that fails ends the rest; a failed focus does not.
void apply(WindowImpl& window, const WindowState& state) {
  if (!window.set_decorations(state.decorated)) return;
  // A state on no monitor keeps whatever position the toolkit chose.
  if (on_some_monitor(state, window.monitors())) {
    const PhysicalPosition position = state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                      : PhysicalPosition{state.x, state.y};
    // The corners checked are those of (x, y); a maximized window goes to (prev_x, prev_y),
    // which the check says nothing of. The window system would wrap a position past its
    // range to somewhere else entirely.
    const auto in_range = [](std::int32_t v) {
      return v >= kMinWindowPosition && v <= kMaxWindowPosition;
    };
    if (in_range(position.x) && in_range(position.y) && !window.set_position(position)) return;
  }
  // A size cleared by within_toolkit is skipped here.
  if (state.width != 0 && state.height != 0 && !window.set_size({state.width, state.height})) {
    return;
  }
  if (state.maximized && !window.maximize()) return;
  if (!window.set_fullscreen(state.fullscreen)) return;
  if (state.visible) {
    if (!window.show()) return;
    (void)window.set_focus();
  }
}

// Nothing changes unless both the maximized and minimized states can be read; the other flags are
// copied only when known.
void update_from(WindowImpl& window, WindowState& state) {
  const auto maximized = window.is_maximized();
  const auto minimized = window.is_minimized();
  if (!maximized || !minimized) return;
  const auto fullscreen = window.is_fullscreen();
  const auto decorated = window.is_decorated();
  const auto visible = window.is_visible();
  state.maximized = *maximized;
  if (fullscreen) state.fullscreen = *fullscreen;
  if (decorated) state.decorated = *decorated;
  if (visible) state.visible = *visible;
  // Size and position are taken only from a normal window, so a maximized or minimized one leaves
  // the saved normal geometry untouched.
  if (*maximized || *minimized) return;
  // A reported size of zero is ignored rather than saved.
  if (const auto size = size_of(window); size && size->width > 0 && size->height > 0) {
    state.width = size->width;
    state.height = size->height;
  }
  if (const auto position = window.outer_position()) {
    state.x = position->x;
    state.y = position->y;
  }
}

void follow(WindowImpl& window, WindowState& state, WindowEvent event) {
  if (event != WindowEvent::kMoved && event != WindowEvent::kResized) return;
  // A maximized or minimized window, or one being restored from that, keeps the normal
  // geometry it had before.
  const auto maximized = window.is_maximized();
  const auto minimized = window.is_minimized();
  // An unreadable state, or a minimized window, leaves the state as it is.
  if (!maximized || !minimized || *minimized) return;
  if (*maximized) {
    // When the window reports itself maximized before the move that maximization causes,
    // `x` and `y` still hold the position from before the maximization: keep it at hand.
    if (event != WindowEvent::kMoved) return;
    const auto position = window.outer_position();
    // Only prev_x and prev_y change here: with x = 100, y = 50 and a maximization that moves the
    // window to (0, 0), prev becomes (100, 50) while x and y stay as they were.
    if (position && (position->x != state.x || position->y != state.y)) {
      state.prev_x = state.x;
      state.prev_y = state.y;
    }
    return;
  }
  if (event == WindowEvent::kMoved) {
    const auto position = window.outer_position();
    if (!position) return;
    // The position before this move stays at hand: when the move was the start of a
    // maximization, that is where the window is put back on the next run.
    state.prev_x = state.x;
    state.prev_y = state.y;
    state.x = position->x;
    state.y = position->y;
  } else if (const auto size = size_of(window); size && size->width > 0 && size->height > 0) {
    state.width = size->width;
    state.height = size->height;
  }
}

// $XDG_CONFIG_HOME when absolute, else $HOME/.config, else the home folder from the password
// database; with none of them, nullopt. For HOME=/home/u and identifier "app":
// /home/u/.config/app/.window-state.json.
std::optional<std::filesystem::path> default_file(std::string_view identifier) {
  std::filesystem::path base;
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (config_home != nullptr && config_home[0] == '/') {
    base = config_home;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home != nullptr ? home : "";
    if (home_dir.empty()) {
      if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        home_dir = entry->pw_dir;
      }
    }
    if (home_dir.empty()) return std::nullopt;
    base = std::filesystem::path(home_dir) / ".config";
  }
  return base / std::string(identifier) / ".window-state.json";
}

// Every failure (missing, not a regular file, too large, unreadable) gives nullopt.
std::optional<std::string> read_file_text(const std::filesystem::path& file) {
  // Only a regular file is opened at all: opening a FIFO waits for a writer, and a device
  // may act on being opened. The descriptor is checked again, for a file swapped meanwhile.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A file already over the bound is refused before it is opened.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) return std::nullopt;
  // O_NONBLOCK keeps the open itself from waiting; O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // One byte more than the bound is asked for, so a file that grew past it is seen.
  std::string text(kMaxFileSize + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Reading kMaxFileSize + 1 bytes means the file grew past the bound after stat.
  if (length > kMaxFileSize) return std::nullopt;
  text.resize(length);
  // Gives back the memory reserved for the full bound.
  text.shrink_to_fit();
  return text;
}

// Anything unreadable or unparsable gives an empty map, so the caller starts with no saved state
// instead of an error.
StateMap read_file(const std::filesystem::path& file) {
  const auto text = read_file_text(file);
  if (!text) return {};
  auto parsed = parse(*text);
  if (!parsed) return {};
  // Sizes the toolkit cannot take are cleared before any state reaches apply.
  for (auto& [label, state] : *parsed) state = within_toolkit(state);
  return std::move(*parsed);
}

// The text goes to a temporary file in the same folder, is synced, then renamed over the target,
// so a reader sees either the old file or the new one whole.
base::Result<void> write_file(const std::filesystem::path& file, std::string_view text) {
  std::error_code code;
  std::filesystem::create_directories(file.parent_path(), code);
  if (code) return base::error("create " + file.parent_path().string() + ": " + code.message());

  // The process id in the name keeps two processes from writing the same temporary file;
  // O_NOFOLLOW refuses a link placed at that name, and 0666 is reduced by the umask.
  const std::string temp = file.string() + ".tmp-" + std::to_string(::getpid());
  base::UniqueFd fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return base::error("open " + temp + ": " + std::strerror(errno));
  // The message is built before closing and unlinking, since those calls can change errno.
  const auto fail = [&](const char* step) {
    const std::string message = std::string(step) + " " + temp + ": " + std::strerror(errno);
    fd.reset();
    ::unlink(temp.c_str());
    return base::error(message);
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // A short write leaves the rest for the next round.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return fail("fsync");
  if (fd.close() != 0) return fail("close");
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("rename");
  // Make the rename itself durable.
  const base::UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened or synced does not fail the write; the rename has already
  // happened.
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace zanvo::platform::window_state
