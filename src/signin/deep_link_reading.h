// The pure part of deep-link routing: reading links, event payloads and page targets.
// Depends on nothing but base, so it can be fuzzed on its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.h"

namespace zanvo::signin {

// The decoded value of the first query pair whose key is `key`.
std::optional<std::string> query_param(const base::Url& url, std::string_view key);

// The payload of "deep-link://new-url": a JSON array of strings, each an absolute URL.
// Nothing when any part of it is not, so one bad element voids the whole event.
std::optional<std::vector<base::Url>> read_url_list(std::string_view payload);

// A link with host "open": a return link (has "code"), a page link (has "url"), or neither.
struct NotRouted {};
struct ReturnLink {
  std::string code;
  std::string ds;  // empty when absent
};
struct PageLink {
  std::string target;
};
using DeepLink = std::variant<NotRouted, ReturnLink, PageLink>;
DeepLink read_deep_link(const base::Url& url);

// 8 to 128 bytes of ASCII letters, digits and "-".
bool is_acceptable_code(std::string_view code);

// An attempt aged 900 whole seconds or more no longer counts.
inline constexpr std::chrono::seconds kAttemptLifetime{900};
bool is_attempt_void(std::chrono::steady_clock::duration age);

// Where a page link leads: the first-party address rebuilt from the target's host, path and
// a short plain fragment; kIgnored when the target is not a URL at all, kRefused when it is
// not a plain page of ours.
struct PageAddress {
  enum class Kind { kIgnored, kRefused, kAccepted };
  Kind kind = Kind::kIgnored;
  std::optional<base::Url> address;
};
PageAddress page_link_address(std::string_view target);

}  // namespace zanvo::signin
