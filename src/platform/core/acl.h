// The permission check of every command a page calls.
#pragma once

#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "config/page_permissions.h"

namespace zanvo::platform {

// The platform's internal command that fetches a channel's data; never refused.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel|fetch";

struct CommandCall {
  std::string_view key;                 // as the page sent it
  bool local = false;                   // content the platform serves itself
  const base::Url* page_url = nullptr;  // the calling page's address (remote calls)
  std::string_view window_label;
  std::string_view webview_label;
};

// Admits the call, or refuses it with "Command {key} not found" (no "plugin:" prefix) or
// "Command {key} not allowed by ACL".
base::Result<void> check_command(const config::PagePermissions& permissions,
                                 const CommandCall& call);

}  // namespace zanvo::platform
