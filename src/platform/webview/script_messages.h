// What a window takes from the engine's script-message channels. The engine hands the native
// side whatever a script posts, and any page or frame may post to a channel of the pages' own
// world, so a message longer than its channel's bound is refused before it is copied or read,
// on the length the engine already holds. The bounds lie far above what each channel's own
// sender ever posts. A refusal is told on standard error, at most one line a minute for each
// channel, so a page posting in a loop cannot flood the log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/line_limit.h"

namespace zanvo::platform::webview {

enum class Channel {
  kPrintPass,  // the dialog guard's print pass: the window's key and an origin
  kInput,      // the input helper's frame identifier and origin, together
  kFrameLink,  // the frame helper's address of a link the user clicked
  kBridge,     // a page-command call, as JSON text
};

// The longest message a channel takes: for the bridge in bytes of its JSON text, for the others
// in the length of the string (UTF-16 code units, as a page counts it).
std::size_t max_message_length(Channel channel);

class MessageGate {
 public:
  using Clock = base::LineLimiter::Clock;

  struct Verdict {
    bool taken = false;
    std::optional<std::string> line;  // for standard error
  };

  // Whether a message of `length` on `channel` is taken; a refused one may come with a line.
  Verdict check(Channel channel, std::size_t length, Clock::time_point now);

 private:
  base::LineLimiter lines_{1, {"refused", "on any channel"}};
};

}  // namespace zanvo::platform::webview
