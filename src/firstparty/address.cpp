#include "firstparty/address.h"

#include <optional>

#include "platform/internal_urls.h"
#include "zanvo/build_settings.h"

namespace zanvo::firstparty {

bool is_our_page(const base::Url& url) {
  if (url.scheme() != "https") return false;
  // The parser has already dropped an explicit 443, so any port left is a foreign one.
  if (url.port().has_value()) return false;
  if (!url.username().empty() || !url.password().empty()) return false;
  const auto host = url.host();
  if (!host) return false;
  for (const settings::HostSetting& setting : settings::kHostSettings) {
    if (setting.kind == settings::HostKind::kApplication && *host == setting.value) return true;
  }
  return false;
}

namespace {

// about:blank and about:srcdoc, with any query or fragment: the empty documents that
// frames and the main frame start from. Other about: addresses are the engine's own pages.
bool is_empty_document(const base::Url& url) {
  return url.path() == "blank" || url.path() == "srcdoc";
}

// A blob: address belongs to the document that made it; only those made by the platform's
// own content or by a first-party page may show in the window, else any frame could put
// its own document there.
bool is_own_blob(const base::Url& url) {
  const std::optional<base::Url> maker = base::Url::parse(url.path());
  if (!maker) return false;
  if (platform::own_address(*maker) == platform::OwnAddress::kBuiltIn) return true;
  return is_our_page(*maker);
}

}  // namespace

bool is_internal_url(const base::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "about") return is_empty_document(url);
  if (scheme == "blob") return is_own_blob(url);
  return platform::own_address(url) != platform::OwnAddress::kNone;
}

bool has_unsafe_chars(std::string_view text) {
  for (const char c : text) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '/' || c == '_';
    if (!safe) return true;
  }
  return false;
}

}  // namespace zanvo::firstparty
