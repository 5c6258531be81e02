// Reading a page's command call from the bridge's message, and the texts it is refused with.
#include <gtest/gtest.h>

#include <string>

#include "platform/webview/page_call.h"

namespace zanvo::platform::webview {
namespace {

// This must equal the "key" that `message` writes, so that calls built by `message` count as
// coming from the main frame's bridge.
constexpr char kKey[] = "k3y";

// Builds `depth` nested empty arrays, for example depth 3 gives "[[[]]]", to probe the nesting
// bound on arguments.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Wraps `args` as the "args" member of a bridge message carrying the right key and a fixed
// command.
std::string message(const std::string& args) {
  return R"({"key":"k3y","cmd":"plugin:notification|notify","args":)" + args + "}";
}

// A case with an empty `error` must read, and its arguments must serialize back exactly. Otherwise
// the read must fail with exactly that text.
TEST(PageCall, ReadsTheCallOrSaysWhatIsWrong) {
  const std::string deep = "the command's arguments are nested deeper than 64 levels";
  // A wrong key, a missing key, a non-object, broken JSON and empty text all get this one refusal,
  // so the reader does not tell these causes apart.
  const std::string foreign = "command calls are accepted only from the main frame's bridge";
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // empty: read
    std::string args;   // the arguments read, as JSON
  };
  // Surrogate escapes without a partner become U+FFFD, whose UTF-8 bytes are EF BF BD. A proper
  // pair decodes to a single four-byte character. A missing "args" reads as an empty object. The
  // 100000 unclosed braces get the depth error rather than the parse error, so depth is judged
  // before the text is found to be unbalanced.
  const Case cases[] = {
      {"a call", message(R"({"options":{"title":"Hi"}})"), "", R"({"options":{"title":"Hi"}})"},
      {"no arguments", R"({"key":"k3y","cmd":"c"})", "", "{}"},
      {"arguments at the bound", message(nested(kMaxArgumentDepth)), "", nested(kMaxArgumentDepth)},
      {"arguments past the bound", message(nested(kMaxArgumentDepth + 1)), deep, ""},
      {"far past it, unbalanced", message(std::string(100000, '{')), deep, ""},
      {"a lone high surrogate", message(R"({"title":"\ud800x"})"), "",
       "{\"title\":\"\xef\xbf\xbdx\"}"},
      {"a lone low surrogate and a pair", message(R"(["\uDC00","\ud83d\ude00"])"), "",
       "[\"\xef\xbf\xbd\",\"\xf0\x9f\x98\x80\"]"},
      {"another key", R"({"key":"other","cmd":"c","args":{}})", foreign, ""},
      {"no key", R"({"cmd":"c","args":{}})", foreign, ""},
      {"not an object", R"(["k3y","c"])", foreign, ""},
      {"not JSON", R"({"key":"k3y",)", foreign, ""},
      {"empty", "", foreign, ""},
      {"a command that is no string", R"({"key":"k3y","cmd":7})", "the command must be a string",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = read_page_call(c.json, kKey);
    if (!c.error.empty()) {
      ASSERT_FALSE(call.ok());
      EXPECT_EQ(call.error(), c.error);
      continue;
    }
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call->args.dump(), c.args);
  }
  // The command name is checked on its own, from a call with empty arguments.
  const auto call = read_page_call(message("{}"), kKey);
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->command, "plugin:notification|notify");
}

}  // namespace
}  // namespace zanvo::platform::webview
