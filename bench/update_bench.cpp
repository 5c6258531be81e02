// Whole-process measurements of the updater's heavy steps, driven by bench/update_bench.sh,
// which compares them with `minisign -V` and `tar xzf` on a 100 MiB archive:
//   update_bench verify  <archive> <minisig> <pub>        verify a signature file
//   update_bench unpack  <archive> <empty folder>         unpack as the installer does
//   update_bench install <url> <minisig> <pub> <version> <bundle folder>
//                                                         download, verify and install
// Each prints the step's wall time in milliseconds and the process's peak resident memory.
// verify and unpack time the step on bytes already in memory (as after a download); the
// reference tools' times include reading their file, which they do in small pieces.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "platform/updater/check.h"
#include "platform/updater/install.h"
#include "platform/updater/minisign.h"

namespace {

using namespace zanvo;
using Clock = std::chrono::steady_clock;

// The whole file in heap memory, where a finished download leaves the update's bytes.
std::string read_file(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  data.resize(done);
  return data;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int report(const char* step, Clock::time_point start, const std::string& error) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%s %s time_ms=%.1f peak_rss_kib=%ld\n", step, error.empty() ? "ok" : "failed", ms,
              peak_rss_kib());
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", step, error.c_str());
  return error.empty() ? 0 : 1;
}

// The step alone, on bytes already in memory: loading the file first is not timed.
int verify(const std::vector<std::string>& args) {
  std::string data = read_file(args[0]);
  std::string signature = base::base64::encode(read_file(args[1]));
  std::string pubkey = base::base64::encode(read_file(args[2]));
  auto start = Clock::now();
  auto result = platform::minisign::verify(data, signature, pubkey);
  return report("verify", start, result.ok() ? "" : result.error());
}

int unpack(const std::vector<std::string>& args) {
  std::string data = read_file(args[0]);
  auto start = Clock::now();
  auto result = platform::updater::unpack_bundle(data, args[1]);
  return report("unpack", start, result.ok() ? "" : result.error());
}

int install(const std::vector<std::string>& args) {
  namespace updater = platform::updater;
  auto start = Clock::now();
  updater::Update update;
  update.download_url = args[0];
  update.signature = base::base64::encode(read_file(args[1]));
  update.pubkey = base::base64::encode(read_file(args[2]));
  update.version_text = args[3];
  update.version = base::Version::parse(args[3]).value();
  update.bundle_path = args[4];
  update.bundle = {"Zanvo", "ai.zanvo.desktop", "Zanvo"};
  auto result = updater::download_and_install_with(
      update, [](const platform::http::Request& request) { return platform::http::send(request); },
      updater::InstallPaths{args[4], std::filesystem::temp_directory_path(), update.bundle, {}},
      updater::InstallSystem::real(), {}, {});
  return report("install", start, result.ok() ? "" : result.error());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "verify") return verify({args.begin() + 1, args.end()});
  if (args.size() == 3 && args[0] == "unpack") return unpack({args.begin() + 1, args.end()});
  if (args.size() == 6 && args[0] == "install") return install({args.begin() + 1, args.end()});
  std::fprintf(stderr,
               "usage: update_bench verify <archive> <minisig> <pub>\n"
               "       update_bench unpack <archive> <empty folder>\n"
               "       update_bench install <url> <minisig> <pub> <version> <bundle>\n");
  return 2;
}
