/*
 * Decides whether a line may be written within the current minute-long period, both per subject
 * and across all subjects, and notes how many requests went without a line. line renews the shared
 * period, then finds or adds the subject through follow, then checks both limits. renew restarts a
 * period once kPeriod has passed or when the clock reads earlier than its start.
 */
#include "base/line_limit.h"

#include <iterator>
#include <utility>

namespace zanvo::base {

LineLimiter::LineLimiter(std::size_t lines_per_subject, Wording wording)
    : lines_per_subject_(lines_per_subject), wording_(std::move(wording)) {}

void LineLimiter::renew(Period& period, Clock::time_point now, bool fresh) {
  if (fresh || now < period.start || now - period.start >= kPeriod) {
    period.start = now;
    period.lines = 0;
  }
}

LineLimiter::Subject* LineLimiter::follow(std::string_view subject, Clock::time_point now) {
  if (auto known = subjects_.find(subject); known != subjects_.end()) {
    renew(known->second.period, now, false);
    return &known->second;
  }
  // Subjects whose period is over are erased, and their held counts are lost with them.
  if (subjects_.size() >= kMaxSubjects) {
    // Subjects whose period is over are forgotten first (with what they held back); while
    // every one of them is still in its period, a new one gets no line at all.
    for (auto it = subjects_.begin(); it != subjects_.end();) {
      const Period& period = it->second.period;
      it =
          now < period.start || now - period.start >= kPeriod ? subjects_.erase(it) : std::next(it);
    }
    if (subjects_.size() >= kMaxSubjects) return nullptr;
  }
  Subject& added = subjects_[std::string(subject)];
  renew(added.period, now, true);
  return &added;
}

std::optional<std::string> LineLimiter::line(std::string_view subject, std::string_view line,
                                             Clock::time_point now) {
  // The first call starts all_ at now rather than relying on its default start.
  renew(all_, now, !all_started_);
  all_started_ = true;
  Subject* followed = follow(subject, now);
  if (followed == nullptr) return std::nullopt;
  // A held request counts only for its subject, so all_.lines grows only for lines actually
  // written.
  if (followed->period.lines >= lines_per_subject_ || all_.lines >= kLinesForAll) {
    ++followed->held;
    return std::nullopt;
  }
  ++followed->period.lines;
  ++all_.lines;

  std::string text(line);
  if (followed->held > 0) {
    text += " (" + std::to_string(followed->held) + " more " + std::string(subject) + " were " +
            wording_.done + " without a line)";
    followed->held = 0;
  }
  const char* quiet = " without a line for up to a minute";
  // The notes come on the line that reaches a limit exactly. With lines_per_subject 3, the third
  // line of a period carries the note and the fourth is held.
  if (followed->period.lines == lines_per_subject_) {
    text += "; further ones " + std::string(subject) + " are " + wording_.done + quiet;
  }
  if (all_.lines == kLinesForAll) {
    text += "; further ones " + wording_.anywhere + " are " + wording_.done + quiet;
  }
  return text;
}

}  // namespace zanvo::base
