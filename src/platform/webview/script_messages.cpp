#include "platform/webview/script_messages.h"

namespace zanvo::platform::webview {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

const char* channel_name(Channel channel) {
  switch (channel) {
    case Channel::kPrintPass:
      return "the print channel";
    case Channel::kInput:
      return "the input channel";
    case Channel::kFrameLink:
      return "the frame channel";
    case Channel::kBridge:
      return "the page-command bridge";
  }
  return "a channel";
}

}  // namespace

std::size_t max_message_length(Channel channel) {
  switch (channel) {
    case Channel::kPrintPass:  // a 32-digit key, an origin and two line feeds
    case Channel::kInput:      // a 26-character identifier and an origin
      return 4 * kKiB;
    case Channel::kFrameLink:  // a link's address: the longest that browsers take
      return 2 * kMiB;
    case Channel::kBridge:  // a command and its arguments: a notification's text at most
      return 1 * kMiB;
  }
  return 0;
}

MessageGate::Verdict MessageGate::check(Channel channel, std::size_t length,
                                        Clock::time_point now) {
  const std::size_t bound = max_message_length(channel);
  if (length <= bound) return {true, std::nullopt};
  const char* unit = channel == Channel::kBridge ? " bytes" : " characters";
  const std::string subject = std::string("on ") + channel_name(channel);
  return {false, lines_.line(subject,
                             "refused a message of " + std::to_string(length) + unit + " " +
                                 subject + ": it takes at most " + std::to_string(bound) + unit,
                             now)};
}

}  // namespace zanvo::platform::webview
