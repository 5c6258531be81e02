#include <gtest/gtest.h>

#include "platform/webview/accelerator.h"

namespace zanvo::platform::webview {
namespace {

struct Case {
  const char* text;
  const char* key;
  bool control;
  bool shift;
  bool alt;
  bool super;
};

TEST(WebviewAccelerator, ReadsModifiersAndKey) {
  const Case cases[] = {
      {"CmdOrCtrl+R", "r", true, false, false, false},
      {"CmdOrCtrl+Shift+H", "h", true, true, false, false},
      {"cmdorctrl+shift+h", "h", true, true, false, false},
      {"CommandOrControl+Q", "q", true, false, false, false},
      {"F11", "F11", false, false, false, false},
      {"Alt+F4", "F4", false, false, true, false},
      {"Option+1", "1", false, false, true, false},
      {"Ctrl+Plus", "plus", true, false, false, false},
      {"Super+Space", "space", false, false, false, true},
      {"Cmd+PageDown", "Page_Down", false, false, false, true},
      {"Shift+Escape", "Escape", false, true, false, false},
  };
  for (const Case& c : cases) {
    base::Result<Accelerator> accel = parse_accelerator(c.text);
    ASSERT_TRUE(accel.ok()) << c.text << ": " << accel.error();
    EXPECT_EQ(accel->key, c.key) << c.text;
    EXPECT_EQ(accel->control, c.control) << c.text;
    EXPECT_EQ(accel->shift, c.shift) << c.text;
    EXPECT_EQ(accel->alt, c.alt) << c.text;
    EXPECT_EQ(accel->super, c.super) << c.text;
  }
}

TEST(WebviewAccelerator, RefusesMalformedText) {
  const char* cases[] = {"", "Ctrl+", "+", "Hyper+R", "Ctrl+NotAKey", "F25", "F0", "Ctrl+Shift"};
  for (const char* text : cases) {
    base::Result<Accelerator> accel = parse_accelerator(text);
    ASSERT_FALSE(accel.ok()) << "accepted \"" << text << "\" as key " << accel->key;
    EXPECT_FALSE(accel.error().empty()) << text;
  }
}

}  // namespace
}  // namespace zanvo::platform::webview
