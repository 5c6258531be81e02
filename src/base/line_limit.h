// Lines on standard error that a page can make the program write at will, one for each of its
// requests (a cancelled request for a password, a refused message), are limited so that a page
// cannot flood the log. For each subject (a host, a channel) the first lines of a minute are
// written, the last of them saying that further ones go without a line; the next line written
// for that subject tells how many did. All subjects together are limited too, since a page can
// make up any number of host names.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zanvo::base {

class LineLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPeriod{60};
  static constexpr std::size_t kLinesForAll = 30;   // in one period, all subjects together
  static constexpr std::size_t kMaxSubjects = 256;  // subjects followed at once

  // How the notes in the lines speak of what happens to the requests: `done` ("cancelled"),
  // and `anywhere` for any subject at all ("from any host").
  struct Wording {
    std::string done;
    std::string anywhere;
  };

  LineLimiter(std::size_t lines_per_subject, Wording wording);

  // The line to write for one more request about `subject` ("from evil.test"), whose own line
  // is `line`, or nothing while lines about it are held back.
  std::optional<std::string> line(std::string_view subject, std::string_view line,
                                  Clock::time_point now);

 private:
  struct Period {
    Clock::time_point start{};
    std::size_t lines = 0;
  };
  struct Subject {
    Period period;
    std::size_t held = 0;  // requests that went without a line since the last one
  };
  // A period that began at least kPeriod before `now` (or never) starts afresh there.
  static void renew(Period& period, Clock::time_point now, bool fresh);
  Subject* follow(std::string_view subject, Clock::time_point now);

  std::size_t lines_per_subject_;
  Wording wording_;
  Period all_;
  bool all_started_ = false;
  std::map<std::string, Subject, std::less<>> subjects_;
};

}  // namespace zanvo::base
