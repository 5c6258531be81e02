/*
 * Resolves capabilities into the grant table that calls are checked against. For each capability,
 * resolve_capabilities builds the call contexts and label patterns, has expand flatten every
 * permission reference through nested sets, then files one grant per context under each command
 * key, or files a command-free scope under its module.
 */
#include "config/page_permissions.h"

#include <fnmatch.h>

#include <set>
#include <utility>

namespace zanvo::config {

bool LabelPattern::matches(std::string_view label) const {
  // fnmatch wants terminated text; labels are short, so the copy costs nothing.
  const std::string text(label);
  // With flags 0, '*' also matches '/' and leading dots; any non-zero result, whether no match or
  // an error, counts as no match.
  return ::fnmatch(glob_.c_str(), text.c_str(), 0) == 0;
}

namespace {

// A reference reached through more than eight nested sets fails, which also stops a set that lists
// itself from recursing forever.
constexpr int kMaxSetDepth = 8;

struct Resolved {
  std::string module;
  const Permission* permission = nullptr;
};

// Core modules are called as "plugin:" + their name without the "core:" prefix.
std::string command_key(std::string_view module, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  // So "core:app" with "version" gives "plugin:app|version", while "opener" with "open_url" gives
  // "plugin:opener|open_url".
  if (module.starts_with(kCorePrefix)) module.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key += module;
  key += '|';
  key += command;
  return key;
}

// Expands a reference ("module:id", or a bare id inside `module`) into the permissions it
// names, following sets in their stated order.
base::Result<void> expand(const PermissionCatalogue& catalogue, std::string_view reference,
                          std::string_view module, int depth, std::vector<Resolved>& out) {
  if (depth > kMaxSetDepth) {
    return base::error("permission sets nest too deeply at \"" + std::string(reference) + "\"");
  }
  std::string_view module_key = module;
  std::string_view id = reference;
  // rfind splits at the last colon, so "core:path:default" is module "core:path" and id "default";
  // without a colon the id is looked up in the enclosing module.
  if (const std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
    module_key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  const auto found = catalogue.find(std::string(module_key));
  if (found == catalogue.end()) {
    return base::error("unknown permission module \"" + std::string(module_key) + "\" in \"" +
                       std::string(reference) + "\"");
  }
  const ModuleManifest& manifest = found->second;
  const PermissionSet* set = nullptr;
  // The default set is tried before named sets, then plain permissions, so a set shadows a
  // permission of the same id.
  if (manifest.default_set && id == manifest.default_set->id) {
    set = &*manifest.default_set;
  } else if (const auto s = manifest.sets.find(std::string(id)); s != manifest.sets.end()) {
    set = &s->second;
  }
  if (set != nullptr) {
    for (const std::string& member : set->members) {
      // Members expand in order inside this module, so bare member ids stay in it; the first
      // failure stops everything.
      if (base::Result<void> ok = expand(catalogue, member, found->first, depth + 1, out); !ok) {
        return ok;
      }
    }
    return {};
  }
  const auto p = manifest.permissions.find(std::string(id));
  if (p == manifest.permissions.end()) {
    return base::error("unknown permission \"" + std::string(reference) + "\"");
  }
  out.push_back({found->first, &p->second});
  return {};
}

}  // namespace

base::Result<PagePermissions> resolve_capabilities(const std::vector<Capability>& capabilities,
                                                   const PermissionCatalogue& catalogue) {
  PagePermissions table;
  std::int64_t next_scope = 0;
  for (const Capability& capability : capabilities) {
    const std::string where = " of capability \"" + capability.identifier + "\"";

    std::vector<CallContext> contexts;
    // Local comes first, then each remote pattern in stated order; a pattern that does not compile
    // fails the whole resolution.
    if (capability.local) contexts.push_back(CallContext::local());
    for (const std::string& url : capability.remote_urls) {
      base::Result<base::UrlPattern> pattern = base::UrlPattern::compile(url);
      if (!pattern) {
        return base::error("invalid remote address pattern \"" + url + "\"" + where + ": " +
                           pattern.error());
      }
      contexts.push_back(CallContext::remote(std::move(pattern).value()));
    }
    std::vector<LabelPattern> windows(capability.windows.begin(), capability.windows.end());
    std::vector<LabelPattern> webviews(capability.webviews.begin(), capability.webviews.end());

    std::vector<Resolved> resolved;
    for (const std::string& reference : capability.permissions) {
      if (base::Result<void> ok = expand(catalogue, reference, "", 0, resolved); !ok) {
        return base::error(ok.error() + where);
      }
    }

    // A command reached through two permissions of the same capability is granted once.
    std::set<std::pair<bool, std::string>> granted;
    auto grant = [&](bool allow, const std::string& key, std::optional<std::int64_t> scope) {
      // Only unscoped grants are deduplicated; each scoped permission has its own scope id, so its
      // grants are always added. Allow and deny of one command are tracked apart.
      if (!scope && !granted.emplace(allow, key).second) return;
      // operator[] creates the key's list on first use; every context gets its own grant sharing
      // the capability's label patterns.
      auto& grants = (allow ? table.allowed : table.denied)[key];
      for (const CallContext& context : contexts) {
        grants.push_back(CommandGrant{context, windows, webviews, scope});
      }
    };
    for (const Resolved& r : resolved) {
      const Permission& permission = *r.permission;
      std::optional<std::int64_t> scope;
      if (permission.allowed_scope || permission.denied_scope) {
        const std::vector<base::Json> none;
        const std::vector<base::Json>& allow =
            permission.allowed_scope ? *permission.allowed_scope : none;
        const std::vector<base::Json>& deny =
            permission.denied_scope ? *permission.denied_scope : none;
        if (permission.allowed_commands.empty() && permission.denied_commands.empty()) {
          // Scope without commands: it applies to every command of its module.
          ScopeEntries& entries = table.module_scopes[r.module];
          entries.allow.insert(entries.allow.end(), allow.begin(), allow.end());
          entries.deny.insert(entries.deny.end(), deny.begin(), deny.end());
          continue;
        }
        // Scoped commands get a fresh id from the counter shared by all capabilities, e.g. the
        // first scoped permission overall gets 0 and the next 1, and their grants point to it
        // through scope_ref.
        scope = next_scope++;
        table.scopes[*scope] = ScopeEntries{allow, deny};
      }
      for (const std::string& command : permission.allowed_commands) {
        grant(true, command_key(r.module, command), scope);
      }
      for (const std::string& command : permission.denied_commands) {
        grant(false, command_key(r.module, command), scope);
      }
    }
  }
  return table;
}

}  // namespace zanvo::config
