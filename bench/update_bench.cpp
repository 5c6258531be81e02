// The updater's heavy steps as whole processes, driven by bench/update_bench.sh, which times
// them interleaved against `minisign -V`, `tar xzf` and `curl` on a 100 MiB archive:
//   update_bench verify   <archive> <minisig> <pub>   read the archive from disk, verify it
//   update_bench unpack   <archive> <empty folder>    read the archive from disk, unpack it
//   update_bench download <url>                       download into memory as the updater does
//   update_bench install  <url> <minisig> <pub> <version> <bundle folder>
//                                                     download, verify and install
// verify and unpack read the same file as the reference tools, but whole, into one buffer
// written once: that is where a finished download leaves the update's bytes, since nothing
// touches the disk before the signature is checked (the tools stream it in small pieces).
// Each prints the time of its step alone (time_ms; read_ms for reading the file before it)
// and the process's peak resident memory: the script times the whole process itself and
// keeps the figures apart.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// The whole file in one buffer, written once: what a download with a known length leaves
// (the updater verifies and unpacks those bytes in memory).
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

Bytes read_file(const std::string& path) {
  Bytes bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return bytes;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  bytes.data.reset(new char[size]);  // not zeroed: read() writes each byte once
  while (bytes.size < size) {
    ssize_t n = read(fd, bytes.data.get() + bytes.size, size - bytes.size);
    if (n <= 0) break;
    bytes.size += static_cast<std::size_t>(n);
  }
  close(fd);
  return bytes;
}

std::string read_text(const std::string& path) { return std::string(read_file(path).view()); }

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `read_ms` (when reading the file came first) is how long that took, apart from the step.
int report(const char* step, Clock::time_point start, const std::string& error,
           double read_ms = -1) {
  const double ms = ms_since(start);
  char read[48] = "";
  if (read_ms >= 0) std::snprintf(read, sizeof read, " read_ms=%.1f", read_ms);
  std::printf("%s %s time_ms=%.1f%s peak_rss_kib=%ld\n", step, error.empty() ? "ok" : "failed", ms,
              read, peak_rss_kib());
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", step, error.c_str());
  return error.empty() ? 0 : 1;
}

int verify(const std::vector<std::string>& args) {
  const auto read_start = Clock::now();
  Bytes data = read_file(args[0]);
  const double read_ms = ms_since(read_start);
  std::string signature = base::base64::encode(read_text(args[1]));
  std::string pubkey = base::base64::encode(read_text(args[2]));
  auto start = Clock::now();
  auto result = platform::minisign::verify(data.view(), signature, pubkey);
  return report("verify", start, result.ok() ? "" : result.error(), read_ms);
}

int unpack(const std::vector<std::string>& args) {
  const auto read_start = Clock::now();
  Bytes data = read_file(args[0]);
  const double read_ms = ms_since(read_start);
  auto start = Clock::now();
  auto result = platform::updater::unpack_bundle(data.view(), args[1]);
  return report("unpack", start, result.ok() ? "" : result.error(), read_ms);
}

// The download as the updater makes it (its size bound and stall limit), the body kept.
int download(const std::vector<std::string>& args) {
  const platform::updater::Limits limits;
  platform::http::Request request;
  request.url = args[0];
  request.headers = {{"Accept", "application/octet-stream"}};
  request.connect_timeout = limits.download_connect_time;
  request.stall_limit = platform::http::Request::StallLimit{limits.stall_time, limits.stall_bytes};
  request.max_body = limits.max_download_bytes;
  auto start = Clock::now();
  auto outcome = platform::http::send(request);
  std::string error;
  if (!outcome.response) {
    error = outcome.detail;
  } else if (outcome.response->status != 200) {
    error = "status " + std::to_string(outcome.response->status);
  }
  return report("download", start, error);
}

int install(const std::vector<std::string>& args) {
  namespace updater = platform::updater;
  auto start = Clock::now();
  updater::Update update;
  update.download_url = args[0];
  update.signature = base::base64::encode(read_text(args[1]));
  update.pubkey = base::base64::encode(read_text(args[2]));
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
  if (args.size() == 2 && args[0] == "download") return download({args.begin() + 1, args.end()});
  if (args.size() == 6 && args[0] == "install") return install({args.begin() + 1, args.end()});
  std::fprintf(stderr,
               "usage: update_bench verify <archive> <minisig> <pub>\n"
               "       update_bench unpack <archive> <empty folder>\n"
               "       update_bench download <url>\n"
               "       update_bench install <url> <minisig> <pub> <version> <bundle>\n");
  return 2;
}
