// URL parser fuzzing: the serialization must parse to itself, with and without a base, and
// after each setter; no input may crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

using zanvo::base::Url;

// Reparses the serialization with no base; a failed parse or a different href aborts, naming the
// step that produced the URL.
void check_idempotent(const Url& url, const char* after) {
  const auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "not idempotent after %s: %s -> %s\n", after, url.href().c_str(),
                 again ? again->href().c_str() : "(failure)");
    std::abort();
  }
}

void check_components(const Url& url) {
  // The views must lie inside the serialization, in order.
  const std::string& href = url.href();
  // The scheme must be a prefix of href, while the query need only occur somewhere in it.
  if (href.compare(0, url.scheme().size(), url.scheme()) != 0) std::abort();
  if (url.query() && href.find(*url.query()) == std::string::npos) std::abort();
  // The fragment must be the very end of href.
  if (url.fragment() && href.substr(href.size() - url.fragment()->size()) != *url.fragment()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input is the address, then after a NUL byte the value given to the setters.
  const std::size_t nul = bytes.find('\0');
  const std::string_view text = bytes.substr(0, nul);
  // Without a NUL the whole input is the address and the setters get an empty value.
  const std::string_view value = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);

  // Static, so each base is parsed once for all runs.
  static const Url base = *Url::parse("https://user:pw@example.com:8080/a/b?q#f");
  static const Url file_base = *Url::parse("file:///C:/dir/file");
  // A null base means parsing the address on its own.
  for (const Url* b : {static_cast<const Url*>(nullptr), &base, &file_base}) {
    const auto url = Url::parse(text, b);
    if (!url) continue;
    check_idempotent(*url, "parse");
    check_components(*url);
    (void)url->origin();

    using Setter = void (Url::*)(std::string_view);
    constexpr std::pair<Setter, const char*> kSetters[] = {
        {&Url::set_protocol, "protocol"}, {&Url::set_username, "username"},
        {&Url::set_password, "password"}, {&Url::set_host, "host"},
        {&Url::set_hostname, "hostname"}, {&Url::set_port, "port"},
        {&Url::set_pathname, "pathname"}, {&Url::set_search, "search"},
        {&Url::set_hash, "hash"},
    };
    for (const auto& [setter, name] : kSetters) {
      // Each setter works on a fresh copy, so one setter's changes never carry into the next
      // check.
      Url copy = *url;
      (copy.*setter)(value);
      check_idempotent(copy, name);
      check_components(copy);
    }
    Url copy = *url;
    // Both parts are set together before one idempotence check.
    copy.set_query(value);
    copy.set_fragment(value);
    check_idempotent(copy, "set_query/set_fragment");
    copy.set_query(std::nullopt);
    copy.set_fragment(std::nullopt);
    // Clearing with nullopt must remove the query and fragment entirely, not leave them empty.
    if (copy.query() || copy.fragment()) std::abort();
  }
  return 0;
}
