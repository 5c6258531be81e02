/*
 * Resolves the proxy for one URL synchronously by running GIO's asynchronous proxy lookup on a
 * private main context with a deadline, then picking the first answer the HTTP client can use. A
 * heap-allocated Lookup record is shared by the completion callback, which fills `answers` and
 * sets `done`, and the deadline callback, which sets `late` and cancels. The waiting loop turns
 * the private context until either flag is set. Only a completed lookup's answers reach choose; a
 * late or failed one gives the default route.
 */
#include "platform/net/proxy.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "platform/glib/gobject_ptr.h"

namespace zanvo::platform::proxy {
namespace {

// Returns the text before the first "://", or an empty view when there is none, so an answer
// without a scheme never matches a usable scheme.
std::string_view scheme_of(std::string_view uri) {
  const auto colon = uri.find("://");
  return colon == std::string_view::npos ? std::string_view() : uri.substr(0, colon);
}

struct Lookup {
  bool done = false;
  bool late = false;
  GObjectPtr<GCancellable> cancellable;
  std::vector<std::string> answers;
};

// The resolver's error is not inspected: a failed lookup leaves `answers` empty and still sets
// `done`, so the waiting loop ends and route_for returns kDefault.
void on_lookup_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* lookup = static_cast<Lookup*>(data);
  GErrorSlot error;
  GStrvPtr uris{g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, error.out())};
  if (uris) {
    // The answer list is null-terminated, and at most kMaxAnswers entries are copied however many
    // the resolver returns.
    for (gchar** uri = uris.get(); *uri != nullptr && lookup->answers.size() < kMaxAnswers; ++uri) {
      lookup->answers.emplace_back(*uri);
    }
  }
  lookup->done = true;
}

gboolean on_deadline(gpointer data) {
  auto* lookup = static_cast<Lookup*>(data);
  lookup->late = true;
  g_cancellable_cancel(lookup->cancellable.get());
  // Removing the source makes the deadline fire at most once.
  return G_SOURCE_REMOVE;
}

}  // namespace

Route choose(const std::vector<std::string>& answers) {
  static constexpr std::array<std::string_view, 6> kUsable = {"http",    "https",  "socks4",
                                                              "socks4a", "socks5", "socks5h"};
  std::size_t looked = 0;
  for (const std::string& answer : answers) {
    // The counter stops the scan after kMaxAnswers entries, even when the vector holds more.
    if (++looked > kMaxAnswers) break;
    if (answer.size() > kMaxUriLength) continue;
    // Scheme matching ignores case, but the returned proxy uri keeps the answer's own spelling.
    const std::string scheme = base::to_ascii_lower(scheme_of(answer));
    if (scheme == "direct") return {Route::Kind::kDirect, ""};
    if (std::find(kUsable.begin(), kUsable.end(), scheme) != kUsable.end() &&
        answer.size() > scheme.size() + 3) {
      return {Route::Kind::kProxy, answer};
    }
  }
  return {};
}

Route route_for(std::string_view url, GProxyResolver* resolver, std::chrono::milliseconds limit) {
  if (resolver == nullptr) resolver = g_proxy_resolver_get_default();  // owned by GIO
  if (resolver == nullptr) return {};
  const std::string address(url);

  // A private main context on this thread: the asynchronous lookup and its deadline run here
  // without touching the application's main loop.
  GMainContextPtr context{g_main_context_new()};
  // The context must be the thread default before the lookup starts, because GIO delivers an
  // asynchronous result to the context that was the thread default at the call.
  g_main_context_push_thread_default(context.get());
  auto* lookup = new Lookup;
  lookup->cancellable.reset(g_cancellable_new());
  GSourcePtr deadline{
      g_timeout_source_new(static_cast<guint>(std::max<long long>(limit.count(), 0)))};
  g_source_set_callback(deadline.get(), on_deadline, lookup, nullptr);
  g_source_attach(deadline.get(), context.get());

  g_proxy_resolver_lookup_async(resolver, address.c_str(), lookup->cancellable.get(),
                                on_lookup_done, lookup);
  while (!lookup->done && !lookup->late) g_main_context_iteration(context.get(), TRUE);

  // The deadline is detached before the record can be deleted, so on_deadline can no longer run
  // against a freed Lookup.
  g_source_destroy(deadline.get());
  deadline.reset();
  g_main_context_pop_thread_default(context.get());
  context.reset();
  if (!lookup->done) {
    // A resolver that ignores the cancellation still owes its answer to the private context,
    // which nobody runs any more: the answer is never delivered, and the small record stays.
    return {};
  }
  const std::vector<std::string> answers = std::move(lookup->answers);
  delete lookup;
  if (answers.empty()) return {};
  return choose(answers);
}

}  // namespace zanvo::platform::proxy
