// The bounds on script messages: each channel takes messages up to its bound and refuses longer
// ones, telling so at most once a minute per channel.
#include <gtest/gtest.h>

#include <string>

#include "platform/webview/script_messages.h"

namespace zanvo::platform::webview {
namespace {

using Clock = MessageGate::Clock;
using std::chrono::seconds;

TEST(ScriptMessages, EachChannelTakesUpToItsBoundAndRefusesPastIt) {
  struct Case {
    Channel channel;
    std::size_t bound;
    const char* refusal;  // the line for a message one past the bound
  };
  const Case cases[] = {
      {Channel::kPrintPass, 4096,
       "refused a message of 4097 characters on the print channel: it takes at most 4096 "
       "characters"},
      {Channel::kInput, 4096,
       "refused a message of 4097 characters on the input channel: it takes at most 4096 "
       "characters"},
      {Channel::kFrameLink, 2097152,
       "refused a message of 2097153 characters on the frame channel: it takes at most 2097152 "
       "characters"},
      {Channel::kBridge, 1048576,
       "refused a message of 1048577 bytes on the page-command bridge: it takes at most 1048576 "
       "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(max_message_length(c.channel), c.bound);
    MessageGate gate;
    const Clock::time_point now{seconds(100)};
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, c.bound}) {
      MessageGate::Verdict taken = gate.check(c.channel, length, now);
      EXPECT_TRUE(taken.taken);
      EXPECT_FALSE(taken.line.has_value());
    }
    MessageGate::Verdict refused = gate.check(c.channel, c.bound + 1, now);
    EXPECT_FALSE(refused.taken);
    ASSERT_TRUE(refused.line.has_value());
    EXPECT_TRUE(refused.line->starts_with(c.refusal)) << *refused.line;
  }
}

TEST(ScriptMessages, ABurstOfOverSizeMessagesGivesOneLinePerChannel) {
  MessageGate gate;
  const Clock::time_point start{seconds(100)};
  const std::size_t huge = std::size_t{64} << 20;
  int lines = 0;
  for (int i = 0; i < 1000; ++i) {
    MessageGate::Verdict verdict = gate.check(Channel::kPrintPass, huge, start + seconds(i % 50));
    EXPECT_FALSE(verdict.taken);
    if (verdict.line) {
      ++lines;
      EXPECT_EQ(*verdict.line,
                "refused a message of 67108864 characters on the print channel: it takes at "
                "most 4096 characters; further ones on the print channel are refused without a "
                "line for up to a minute");
    }
  }
  EXPECT_EQ(lines, 1);
  // Another channel has its own line; messages that fit go on being taken all along.
  EXPECT_TRUE(gate.check(Channel::kBridge, huge, start).line.has_value());
  EXPECT_TRUE(gate.check(Channel::kPrintPass, 40, start).taken);
  // After the minute, the next refusal tells how many went without a line.
  MessageGate::Verdict later = gate.check(Channel::kPrintPass, huge, start + seconds(60));
  ASSERT_TRUE(later.line.has_value());
  EXPECT_NE(later.line->find("(999 more on the print channel were refused without a line)"),
            std::string::npos)
      << *later.line;
}

}  // namespace
}  // namespace zanvo::platform::webview
