/*
 * Reads deep-link input without touching app state: event payloads become URL lists, links with
 * host "open" become a return link, a page link or NotRouted, and page targets are rebuilt into
 * https addresses of first-party pages. Rejection is reported by an empty optional, NotRouted, a
 * PageAddress kind or false, never by an error. The code and age checks here decide whether
 * deep_link.cpp finishes a pending sign-in.
 */
#include "signin/deep_link_reading.h"

#include "base/form_urlencoded.h"
#include "base/json.h"
#include "firstparty/address.h"

namespace zanvo::signin {

std::optional<std::string> query_param(const base::Url& url, std::string_view key) {
  const auto query = url.query();
  if (!query) return std::nullopt;
  // A key that appears more than once yields its first value.
  for (auto& [name, value] : base::form_urlencoded::parse(*query)) {
    if (name == key) return std::move(value);
  }
  return std::nullopt;
}

std::optional<std::vector<base::Url>> read_url_list(std::string_view payload) {
  // Strict reading: surrounding whitespace is fine, trailing text or comments are not, and
  // neither is a byte-order mark, which the JSON reader would otherwise skip.
  if (payload.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // A failed read does not give an array, so the next check refuses it.
  const base::Json json = base::read_json(payload);
  if (!json.is_array()) return std::nullopt;
  std::vector<base::Url> urls;
  urls.reserve(json.size());
  for (const auto& element : json) {
    // One non-string or unparsable element voids the whole list.
    if (!element.is_string()) return std::nullopt;
    auto url = base::Url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

DeepLink read_deep_link(const base::Url& url) {
  // Only host "open" routes; a code wins over url, so ?url=x&code=y is a return link.
  if (url.host() != std::string_view("open")) return NotRouted{};
  if (auto code = query_param(url, "code")) {
    // A missing ds becomes empty, which take_matching_attempt never matches.
    return ReturnLink{std::move(*code), query_param(url, "ds").value_or(std::string())};
  }
  if (auto target = query_param(url, "url")) return PageLink{std::move(*target)};
  return NotRouted{};
}

bool is_acceptable_code(std::string_view code) {
  // Length first: a 7-byte code fails at once; "abcd-1234" (9 bytes) passes both checks.
  if (code.size() < 8 || code.size() > 128) return false;
  for (const char c : code) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_attempt_void(std::chrono::steady_clock::duration age) {
  // duration_cast truncates, so an age of 899.9 s counts as 899 and is still valid, while 900.0 s
  // is void.
  return std::chrono::duration_cast<std::chrono::seconds>(age) >= kAttemptLifetime;
}

PageAddress page_link_address(std::string_view target_text) {
  using Kind = PageAddress::Kind;
  const auto target = base::Url::parse(target_text);
  if (!target) return {Kind::kIgnored, std::nullopt};

  const std::string_view path = target->path();
  // A "//" anywhere in the path is refused, e.g. "/a//b".
  if (!firstparty::is_our_page(*target) || firstparty::has_unsafe_chars(path) ||
      path.find("//") != std::string_view::npos) {
    return {Kind::kRefused, std::nullopt};
  }
  const auto host = target->host();
  if (!host) return {Kind::kRefused, std::nullopt};
  // The address is rebuilt from the host alone, so the target's scheme and query never reach it;
  // the path and fragment are copied after checking.
  auto address = base::Url::parse("https://" + std::string(*host));
  if (!address) return {Kind::kRefused, std::nullopt};

  address->set_path(path);
  // A fragment that is empty, over 200 bytes or has unsafe characters is dropped, but the link is
  // still accepted.
  if (const auto fragment = target->fragment(); fragment && !fragment->empty() &&
                                                fragment->size() <= 200 &&
                                                !firstparty::has_unsafe_chars(*fragment)) {
    address->set_fragment(*fragment);
  }
  return {Kind::kAccepted, std::move(address)};
}

}  // namespace zanvo::signin
