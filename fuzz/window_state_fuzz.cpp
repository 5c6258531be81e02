// Fuzzes the window-state file as the facility reads it at start-up: the bounded reader of a
// real file, then the map reader, with the promises of both about their results.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/facilities/window_state/window_state.h"

namespace {

namespace ws = zanvo::platform::window_state;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// One file in a folder of its own, rewritten for every input; the folder goes at exit. The
// path is never destroyed, so the exit handler can still use it.
const std::filesystem::path& state_file() {
  static const std::filesystem::path* const file = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zanvo-ws-fuzz-XXXXXX").string();
    const char* folder = ::mkdtemp(pattern.data());
    check(folder != nullptr);
    const auto* path =
        new std::filesystem::path(std::filesystem::path(folder) / ".window-state.json");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(state_file().parent_path(), ignored);
    });
    return path;
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A first byte 0xFF pads the file past the bound with whitespace (around a JSON value it is
  // still valid JSON): such a file is never read.
  const bool padded = !input.empty() && static_cast<unsigned char>(input[0]) == 0xFF;
  if (padded) input.remove_prefix(1);
  std::string content(input);
  if (padded)
    content.append(ws::kMaxFileSize + 1 - std::min(content.size(), ws::kMaxFileSize), ' ');
  {
    std::ofstream out(state_file(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    check(static_cast<bool>(out));
  }

  const auto text = ws::read_file_text(state_file());
  check(text.has_value() == (content.size() <= ws::kMaxFileSize));
  if (text) check(*text == content);

  const ws::StateMap states = ws::read_file(state_file());
  const auto parsed = text ? ws::parse(*text) : std::nullopt;
  check(states == parsed.value_or(ws::StateMap{}));
  if (parsed) {
    // What was read is written back in the fixed form and reads back the same.
    check(ws::parse(ws::serialize(*parsed)) == parsed);
  }
  return 0;
}
