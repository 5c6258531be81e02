// The executable with its desktop module missing, broken or from another build, run from a
// copied folder: the launch ends (aborts) with a "[Zanvo] " line that says what is wrong and
// what to do. Each run gets a /tmp of its own, so its single-instance claim meets no other copy;
// the copied folder stays at its path there, even when the build lies under /tmp.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/private_tmp.h"

namespace zanvo::platform {
namespace {

namespace fs = std::filesystem;

using test_support::make_private_tmp;

struct Ended {
  bool aborted = false;
  std::string err;
  bool isolated = true;
  bool started = true;
};

// Runs `binary` with a link as its argument in a private /tmp that keeps the binary's folder;
// its standard error and end.
Ended run(const fs::path& binary) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (!make_private_tmp(binary.parent_path().string())) ::_exit(77);
    ::setenv("HOME", "/tmp", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    const std::string path = binary.string();
    char* const argv[] = {const_cast<char*>(path.c_str()),
                          const_cast<char*>("zanvoai://open?url=x"), nullptr};
    ::execv(path.c_str(), argv);
    ::_exit(78);
  }
  ::close(pipe_fds[1]);
  Ended ended;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    ended.err.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ended.isolated = !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
  ended.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 78);
  ended.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  return ended;
}

class ModuleLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside the test binary; the runs hide the system's /tmp but keep this folder. One
    // folder a test: ctest runs the cases of this suite side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::canonical("/proc/self/exe").parent_path() / ("module-loader-test-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(ZANVO_EXECUTABLE, folder_ / "Zanvo");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(ModuleLoader, AMissingBrokenOrForeignModuleEndsTheLaunchWithWhatToDo) {
  const std::string module = (folder_ / "libzanvo-desktop.so").string();
  const std::string reinstall = ". Zanvo needs its desktop module beside the executable, as " +
                                module + "; reinstall the release to put it back.\n";
  // Each case: how the folder is spoiled, what the line says is wrong, and what it says to do.
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string first_part;  // a regular expression
    std::string what_to_do;  // the line's exact end
  } cases[] = {
      {"missing", [] {}, "cannot load the desktop module: .*No such file or directory", reinstall},
      {"not a library", [&] { std::ofstream(module) << "this is not a module\n"; },
       "cannot load the desktop module: " + module + ": .*", reinstall},
      {"another build's",
       [&] { fs::copy_file(ZANVO_FOREIGN_MODULE, module, fs::copy_options::overwrite_existing); },
       "the desktop module at " + module + " does not belong to this executable", reinstall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(module);
    c.prepare();
    const Ended ended = run(folder_ / "Zanvo");
    if (!ended.isolated) GTEST_SKIP() << "no private /tmp here (needs root or user namespaces)";
    ASSERT_TRUE(ended.started) << "could not start " << (folder_ / "Zanvo") << " in a private /tmp";
    EXPECT_TRUE(ended.aborted) << ended.err;
    ASSERT_TRUE(ended.err.starts_with("[Zanvo] ")) << ended.err;
    ASSERT_TRUE(ended.err.ends_with(c.what_to_do)) << ended.err;
    const std::string first = ended.err.substr(8, ended.err.size() - 8 - c.what_to_do.size());
    EXPECT_TRUE(std::regex_match(first, std::regex(c.first_part))) << first;
    EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << "one line";
  }
}

// The module in place but a library it needs absent or broken: reinstalling the release would
// not help, so the line names the library and says the system must provide it.
TEST_F(ModuleLoader, AModuleWhoseLibraryIsMissingNamesItAndSaysTheSystemMustProvideIt) {
  const fs::path module = folder_ / "libzanvo-desktop.so";
  fs::copy_file(ZANVO_MODULE_NEEDING_ABSENT, module);
  const fs::path libs = folder_ / "libs";
  fs::create_directories(libs);
  const std::string truncated = (libs / ZANVO_ABSENT_LIBRARY).string();
  const struct {
    const char* name;
    bool on_library_path;  // the truncated copy's folder is the run's LD_LIBRARY_PATH
    std::string library;
    std::string error;
  } cases[] = {
      {"absent", false, ZANVO_ABSENT_LIBRARY,
       std::string(ZANVO_ABSENT_LIBRARY) + ": cannot open shared object file: No such file or "
                                           "directory"},
      {"truncated", true, truncated, truncated + ": file too short"},
  };
  std::ofstream(truncated) << "short\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.on_library_path) ::setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
    const Ended ended = run(folder_ / "Zanvo");
    ::unsetenv("LD_LIBRARY_PATH");
    if (!ended.isolated) GTEST_SKIP() << "no private /tmp here (needs root or user namespaces)";
    EXPECT_TRUE(ended.aborted) << ended.err;
    const std::string prefix =
        "[Zanvo] cannot load the desktop module: a library it needs is missing or unusable: ";
    const std::string ending = ". " + c.library +
                               " is not part of Zanvo: the system must provide it (the packages "
                               "to install are named under \"Install a release\" in Zanvo's "
                               "README).\n";
    ASSERT_TRUE(ended.err.starts_with(prefix)) << ended.err;
    ASSERT_TRUE(ended.err.ends_with(ending)) << ended.err;
    const std::string error =
        ended.err.substr(prefix.size(), ended.err.size() - prefix.size() - ending.size());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ended.err.find("reinstall"), std::string::npos) << ended.err;
  }
}

}  // namespace
}  // namespace zanvo::platform
