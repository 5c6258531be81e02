// The executable path a process keeps: the one it started from, whatever happens to the file.
#include "platform/core/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zanvo::platform {
namespace {

namespace fs = std::filesystem;

struct Probe {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs a copy of the probe named "Zanvo" in a fresh folder.
Probe run_probe(const fs::path& folder, const std::string& mode) {
  const fs::path copy = folder / "Zanvo";
  fs::copy_file(ZANVO_EXECUTABLE_PROBE, copy, fs::copy_options::overwrite_existing);
  const std::string command = "'" + copy.string() + "' '" + copy.string() + "' " + mode;
  Probe probe;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return probe;
  std::string out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
    out += buffer.data();
  }
  probe.status = ::pclose(pipe);
  std::size_t start = 0;
  for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
    probe.lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return probe;
}

TEST(ProcessExecutable, IsThePathTheProcessStartedFromAfterTheFileIsReplaced) {
  struct Case {
    const char* mode;
    const char* link_suffix;  // what /proc/self/exe says by then, after ".../Zanvo"
  };
  const std::vector<Case> cases = {
      {"move", ".old"},          // the installer moves the old bundle aside
      {"delete", " (deleted)"},  // the old bundle is gone
  };
  for (const auto& c : cases) {
    const fs::path folder =
        fs::temp_directory_path() / ("zanvo-exe-" + std::to_string(::getpid()) + "-" + c.mode);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const Probe probe = run_probe(folder, c.mode);
    ASSERT_EQ(probe.status, 0) << c.mode;
    ASSERT_EQ(probe.lines.size(), 2u) << c.mode;
    const std::string started = (folder / "Zanvo").string();
    EXPECT_EQ(probe.lines[0], started) << c.mode;
    // The link itself has moved on, which is why the process does not read it again.
    EXPECT_EQ(probe.lines[1], started + c.link_suffix) << c.mode;
    fs::remove_all(folder);
  }
}

TEST(ProcessExecutable, NamesThisTestProgram) {
  const std::string& path = process_executable();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
  EXPECT_EQ(&path, &process_executable()) << "one reading for the whole run";
}

}  // namespace
}  // namespace zanvo::platform
