#include "platform/gtk/unserved_filter.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "base/diag.h"
#include "base/json.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/internal_urls.h"

namespace zanvo::platform::gtk {
namespace {

constexpr const char* kIdentifier = "unserved-local-host";

struct State {
  bool compiling = false;
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;  // kept for the life of the process
  std::string storage_dir;
  std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;
};

State& state() {
  static State shared;
  return shared;
}

std::string escaped_host() {
  std::string out;
  for (const char* c = kLocalHost; *c != '\0'; ++c) {
    if (*c == '.')
      out += "\\.";
    else
      out += *c;
  }
  return out;
}

void on_compiled(GObject* source, GAsyncResult* result, gpointer /*data*/) {
  // The compilation's reference to the store, handed over when it began.
  GObjectPtr<WebKitUserContentFilterStore> store{WEBKIT_USER_CONTENT_FILTER_STORE(source)};
  GErrorSlot error;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(store.get(), result, error.out());
  if (filter == nullptr) {
    // The engine words a store it cannot write to as an "unspecified error during compile".
    base::diag(std::string("pages are not kept from ") + kLocalHost +
               ": the rule that blocks it could not be compiled in " + state().storage_dir + " (" +
               error.message("unknown") +
               "). Pages could reach programs that listen on this computer under that name; "
               "make that folder writable.");
  }
  State& shared = state();
  shared.done = true;
  shared.filter = filter;
  auto waiting = std::move(shared.waiting);
  for (auto& ready : waiting) ready(filter);
}

}  // namespace

std::string unserved_rule_source() {
  // Any scheme, the host exactly, then a port or the path (addresses that go to the network
  // always have one). The engine's rules know no alternation and no end anchor.
  base::Json rule = {{"trigger",
                      {{"url-filter", "^[a-z]+://" + escaped_host() + "[:/]"},
                       {"url-filter-is-case-sensitive", false}}},
                     {"action", {{"type", "block"}}}};
  return base::Json::array({rule}).dump();
}

void with_unserved_filter(const std::string& storage_dir,
                          std::function<void(WebKitUserContentFilter*)> ready) {
  State& shared = state();
  if (shared.done) return ready(shared.filter);
  shared.waiting.push_back(std::move(ready));
  if (shared.compiling) return;
  shared.compiling = true;
  shared.storage_dir = storage_dir;
  std::string source = unserved_rule_source();
  GBytesPtr bytes{g_bytes_new(source.data(), source.size())};
  GObjectPtr<WebKitUserContentFilterStore> store{
      webkit_user_content_filter_store_new(storage_dir.c_str())};
  // The store's reference goes to the compilation; on_compiled takes it back.
  webkit_user_content_filter_store_save(store.release(), kIdentifier, bytes.get(), nullptr,
                                        on_compiled, nullptr);
}

}  // namespace zanvo::platform::gtk
