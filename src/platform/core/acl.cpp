/*
 * Decides whether a page may call a command. A key without the "plugin:" prefix is not found, the
 * channel fetch command always passes, and a deny entry refuses as soon as its context matches,
 * whatever the labels. Otherwise some allow entry must match both the context and a window or
 * webview label.
 */
#include "platform/core/acl.h"

#include <string>

namespace zanvo::platform {
namespace {

// A local context admits only local calls; any other needs a remote call with a page address that
// its pattern matches.
bool context_matches(const config::CallContext& context, const CommandCall& call) {
  if (context.kind == config::CallContext::Kind::kLocal) return call.local;
  if (call.local || call.page_url == nullptr || !context.pattern) return false;
  return context.pattern->matches(*call.page_url);
}

bool labels_match(const config::CommandGrant& grant, const CommandCall& call) {
  for (const auto& pattern : grant.webview_patterns) {
    if (pattern.matches(call.webview_label)) return true;
  }
  for (const auto& pattern : grant.window_patterns) {
    if (pattern.matches(call.window_label)) return true;
  }
  return false;
}

bool any_grant_applies(const std::vector<config::CommandGrant>& grants, const CommandCall& call) {
  for (const auto& grant : grants) {
    if (context_matches(grant.context, call) && labels_match(grant, call)) return true;
  }
  return false;
}

}  // namespace

base::Result<void> check_command(const config::PagePermissions& permissions,
                                 const CommandCall& call) {
  const std::string key(call.key);
  // Commands without the prefix are the program's own, and it defines none.
  if (!call.key.starts_with("plugin:")) return base::error("Command " + key + " not found");
  // Returns before the deny entries are read, so no configuration can refuse it.
  if (call.key == kChannelFetchCommand) return {};

  const std::string refused = "Command " + key + " not allowed by ACL";
  if (auto denied = permissions.denied.find(key); denied != permissions.denied.end()) {
    for (const auto& grant : denied->second) {
      if (context_matches(grant.context, call)) return base::error(refused);
    }
  }
  auto allowed = permissions.allowed.find(key);
  if (allowed == permissions.allowed.end() || !any_grant_applies(allowed->second, call)) {
    return base::error(refused);
  }
  return {};
}

}  // namespace zanvo::platform
