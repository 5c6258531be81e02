// The platform's readings of protocol words (accelerators, file extensions, configured
// schemes, proxy schemes) lower-case ASCII only, whatever locale the toolkit has set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/facilities/deep_link/deep_link_facility.h"
#include "platform/net/proxy.h"
#include "platform/webview/accelerator.h"
#include "platform/webview/asset_response.h"
#include "support/turkish_locale.h"

namespace zanvo::platform {
namespace {

TEST(PlatformLowercasing, ReadsCapitalIAsIInATurkishLocale) {
  testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << "the build could not make the tr_TR.ISO-8859-9 locale";
  ASSERT_EQ(turkish.locale_tolower('I'), 0xFD) << "the locale does not fold I to a dotless i";

  // Accelerators: modifier words and the key.
  for (const char* text : {"CTRL+I", "Ctrl+SHIFT+I"}) {
    base::Result<webview::Accelerator> accel = webview::parse_accelerator(text);
    ASSERT_TRUE(accel.ok()) << text << ": " << accel.error();
    EXPECT_EQ(accel->key, "i") << text;
    EXPECT_TRUE(accel->control) << text;
  }
  // A letter past ASCII is no key, though this locale counts it as alphanumeric.
  ASSERT_TRUE(turkish.locale_isalnum(0xC7))
      << "the locale does not count a Latin-5 capital as a letter";
  for (const char* text : {"Ctrl+\xC7", "Ctrl+\xDD", "\xFD"}) {
    base::Result<webview::Accelerator> accel = webview::parse_accelerator(text);
    EXPECT_FALSE(accel.ok()) << "accepted a key past ASCII: " << accel->key;
  }
  // The content type of a built-in file by its extension.
  EXPECT_EQ(webview::mime_type_for("/FAVICON.ICO"), "image/vnd.microsoft.icon");
  EXPECT_EQ(webview::mime_type_for("/INDEX.HTML"), "text/html");
  // The configured deep-link schemes, which parsed URLs carry in lower case.
  EXPECT_EQ(configured_schemes({{"desktop", {{"schemes", {"ZANVOAI"}}}}}),
            std::vector<std::string>{"zanvoai"});
  // The desktop proxy's answer.
  EXPECT_EQ(proxy::choose({"DIRECT://"}).kind, proxy::Route::Kind::kDirect);
}

}  // namespace
}  // namespace zanvo::platform
