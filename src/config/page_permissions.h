// PagePermissions: the resolved grants that decide which page may call which command.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/url_pattern.h"
#include "config/permission_catalogue.h"

namespace zanvo::config {

// A glob over window or web-view labels ("*" and "?"), compared case-sensitively.
class LabelPattern {
 public:
  explicit LabelPattern(std::string glob) : glob_(std::move(glob)) {}
  bool matches(std::string_view label) const;
  const std::string& text() const { return glob_; }

 private:
  std::string glob_;
};

// Where a grant admits calls from: local content, or remote pages matching a pattern.
struct CallContext {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::optional<base::UrlPattern> pattern;  // set for kRemote

  static CallContext local() { return {}; }
  static CallContext remote(base::UrlPattern p) { return {Kind::kRemote, std::move(p)}; }
};

struct CommandGrant {
  CallContext context;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::int64_t> scope_ref;
};

struct ScopeEntries {
  std::vector<base::Json> allow;
  std::vector<base::Json> deny;
};

struct PagePermissions {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::int64_t, ScopeEntries> scopes;
  std::map<std::string, ScopeEntries> module_scopes;
};

// A capability as the configuration states it: which windows and which pages get which
// permissions of the catalogue.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // label globs
  std::vector<std::string> webviews;     // label globs
  bool local = true;                     // local content admitted
  std::vector<std::string> remote_urls;  // URL patterns, in order
  // "module:id" references to permissions or sets of the catalogue ("notification:default").
  std::vector<std::string> permissions;
};

// Resolves the capabilities against the catalogue into the table the platform checks calls
// against. For each command a permission allows (or denies), the key
// "plugin:" + module + "|" + command gets one grant per context: local first, then each remote
// pattern in order. Every pattern is compiled here; an unknown reference or a pattern that
// does not compile fails with a message.
base::Result<PagePermissions> resolve_capabilities(const std::vector<Capability>& capabilities,
                                                   const PermissionCatalogue& catalogue);

}  // namespace zanvo::config
