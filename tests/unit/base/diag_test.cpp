/*
 * Redirects standard error to a temporary file. Checks that each diag call writes its text as one
 * prefixed line, and that lines written at once from eight threads come out whole, neither cut nor
 * interleaved.
 */
#include "base/diag.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zanvo::base {
namespace {

// Points standard error at a temporary file for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() {
    // mkstemp replaces the six X's with a unique name in place, so path_ is copied from the array
    // afterwards for reading and unlinking.
    char name[] = "/tmp/zanvo-diag-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    // Appending makes every write land at the end, whichever thread makes it.
    ::fcntl(fd_, F_SETFL, O_APPEND);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~CapturedStderr() {
    restore();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::string text() {
    // Restoring first sends any later output, such as test failure messages, to the real standard
    // error instead of into the captured text.
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      // Marking the saved descriptor gone means text() followed by the destructor restores only
      // once.
      saved_ = -1;
    }
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

TEST(Diag, WritesOnePrefixedLine) {
  CapturedStderr captured;
  diag("update check failed: network");
  diag("");
  EXPECT_EQ(captured.text(), "[Zanvo] update check failed: network\n[Zanvo] \n");
}

TEST(Diag, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  CapturedStderr captured;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string payload(3000, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesEach; ++i) diag(payload);
    });
  }
  for (std::thread& t : threads) t.join();

  std::istringstream lines(captured.text());
  std::map<char, int> counts;
  std::string line;
  while (std::getline(lines, line)) {
    // Each line must be the eight-byte prefix plus exactly one whole 3000-byte payload.
    ASSERT_EQ(line.size(), 8u + 3000u) << "a line was cut or merged";
    ASSERT_EQ(line.substr(0, 8), "[Zanvo] ");
    const char c = line[8];
    ASSERT_EQ(line.find_first_not_of(c, 8), std::string::npos) << "two lines interleaved";
    ++counts[c];
  }
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [c, n] : counts) EXPECT_EQ(n, kLinesEach) << "thread " << c;
}

}  // namespace
}  // namespace zanvo::base
