// The proxy of the program's own requests: which of GIO's answers is taken, and the bound on
// a lookup that never ends.
#include "platform/net/proxy.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zanvo::platform::proxy {
namespace {

using Kind = Route::Kind;

// One row of the choice table: the resolver's answers in the order given, and the route kind and
// URI that choose() must make of them.
struct ChooseCase {
  const char* name;
  std::vector<std::string> answers;
  Kind kind;
  const char* uri;
};

TEST(ProxyChoice, TakesTheFirstAnswerTheClientCanUse) {
  // Longer than kMaxUriLength by its scheme and port, so the answer is skipped although its scheme
  // is usable, and the "over-long answer skipped" case falls through to the direct answer behind
  // it.
  const std::string long_proxy = "http://" + std::string(kMaxUriLength, 'p') + ":8080";
  // kMaxAnswers unusable answers and then a usable one at index kMaxAnswers: the expected kDefault
  // shows that the answer past the limit is never looked at.
  std::vector<std::string> many(kMaxAnswers, "ftp://unusable:21");
  many.push_back("http://too-far:3128");
  const std::vector<ChooseCase> cases = {
      {"direct", {"direct://"}, Kind::kDirect, ""},
      {"http proxy", {"http://proxy.example:3128"}, Kind::kProxy, "http://proxy.example:3128"},
      {"with credentials", {"http://u:p@proxy:3128"}, Kind::kProxy, "http://u:p@proxy:3128"},
      {"socks5h", {"socks5h://127.0.0.1:1080"}, Kind::kProxy, "socks5h://127.0.0.1:1080"},
      {"https proxy", {"https://proxy:443"}, Kind::kProxy, "https://proxy:443"},
      {"scheme in capitals", {"HTTP://proxy:3128"}, Kind::kProxy, "HTTP://proxy:3128"},
      {"unusable first", {"ftp://x:21", "socks4a://s:1080"}, Kind::kProxy, "socks4a://s:1080"},
      {"direct after a proxy", {"http://p:1", "direct://"}, Kind::kProxy, "http://p:1"},
      {"proxy after direct", {"direct://", "http://p:1"}, Kind::kDirect, ""},
      {"nothing after the scheme", {"http://"}, Kind::kDefault, ""},
      {"no scheme", {"proxy:3128"}, Kind::kDefault, ""},
      {"empty answer", {}, Kind::kDefault, ""},
      {"over-long answer skipped", {long_proxy, "direct://"}, Kind::kDirect, ""},
      {"only the first answers are looked at", many, Kind::kDefault, ""},
  };
  for (const auto& c : cases) {
    const Route route = choose(c.answers);
    EXPECT_EQ(route.kind, c.kind) << c.name;
    EXPECT_EQ(route.uri, c.uri) << c.name;
  }
}

TEST(ProxyLookup, AsksTheResolverForEachAddress) {
  const gchar* ignored[] = {"localhost", "*.internal.test", nullptr};
  GProxyResolver* resolver =
      g_simple_proxy_resolver_new("http://127.0.0.9:3128", const_cast<gchar**>(ignored));
  const Route through = route_for("https://backend.zanvo.test/auth/v1/token", resolver);
  EXPECT_EQ(through.kind, Kind::kProxy);
  EXPECT_EQ(through.uri, "http://127.0.0.9:3128");
  const Route around = route_for("https://api.internal.test/x", resolver);
  EXPECT_EQ(around.kind, Kind::kDirect);
  g_object_unref(resolver);
}

// A resolver that never answers and ignores cancellation (a PAC script on a server that
// never replies, say).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
struct SilentResolver {
  // GObject requires the parent instance struct as the first member; the class struct below keeps
  // the same rule.
  GObject parent;
};
struct SilentResolverClass {
  GObjectClass parent;
};
void silent_resolver_iface_init(GProxyResolverInterface* iface);
G_DEFINE_TYPE_WITH_CODE(SilentResolver, silent_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, silent_resolver_iface_init))
void silent_resolver_class_init(SilentResolverClass*) {}
void silent_resolver_init(SilentResolver*) {}
// Each task is kept and never given a result, so the lookup's callback is never called and
// cancelling it changes nothing.
std::vector<GTask*>& held_tasks() {
  static std::vector<GTask*> tasks;
  return tasks;
}
// held_tasks ends the test with one task, so the lookup runs the asynchronous form; this blocking
// form answers nothing.
gchar** silent_lookup(GProxyResolver*, const gchar*, GCancellable*, GError**) { return nullptr; }
void silent_lookup_async(GProxyResolver* resolver, const gchar*, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer data) {
  held_tasks().push_back(g_task_new(resolver, cancellable, callback, data));
}
gchar** silent_lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  // Reached only for a task that received a result, and the tasks held above never do.
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}
void silent_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->lookup = silent_lookup;
  iface->lookup_async = silent_lookup_async;
  iface->lookup_finish = silent_lookup_finish;
}
#pragma GCC diagnostic pop

TEST(ProxyLookup, ALookupThatNeverEndsGivesUpAtTheLimit) {
  auto* resolver = static_cast<GProxyResolver*>(g_object_new(silent_resolver_get_type(), nullptr));
  const auto started = std::chrono::steady_clock::now();
  // An explicit 200 ms limit stands in for kLookupLimit, so the test waits a fraction of a second
  // rather than the product's limit.
  const Route route =
      route_for("https://backend.zanvo.test/", resolver, std::chrono::milliseconds(200));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(route.kind, Kind::kDefault);
  EXPECT_EQ(held_tasks().size(), 1u) << "the resolver was asked";
  // At least 200 ms shows the lookup waited out the whole limit rather than failing at once; under
  // kLookupLimit shows the shorter given limit replaced the default.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, kLookupLimit) << "the given limit, not the default one, applies";
  // The product's limit itself is a few seconds, far below any request's own time budget.
  EXPECT_LE(kLookupLimit, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zanvo::platform::proxy
