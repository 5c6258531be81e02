// PermissionCatalogue: the platform's description of what pages could be permitted to call.
// It grants nothing by itself; only the resolved PagePermissions decide a call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace zanvo::config {

struct Permission {
  std::string id;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<base::Json>> allowed_scope;
  std::optional<std::vector<base::Json>> denied_scope;
  std::optional<std::vector<std::string>> target_platforms;
  std::optional<std::uint64_t> permission_version;
};

struct PermissionSet {
  std::string id;
  std::string description;
  std::vector<std::string> members;  // in stated order; "module:id" for another module's entry
};

struct ModuleManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
  std::optional<base::Json> scope_schema;
};

using PermissionCatalogue = std::map<std::string, ModuleManifest>;

// The catalogue of the platform core and the six facilities that pages could address.
PermissionCatalogue build_permission_catalogue();

}  // namespace zanvo::config
