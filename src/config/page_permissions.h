// PagePermissions: the resolved grants that decide which page may call which command.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/url_pattern.h"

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

}  // namespace zanvo::config
