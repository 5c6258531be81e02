// Fuzzes the pure part of deep-link routing: the event payload reader, the link reader and
// the page-link address, checking what each promises about its result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/url.h"
#include "firstparty/address.h"
#include "signin/deep_link_reading.h"

namespace {

using namespace zanvo;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void route(const base::Url& url) {
  const signin::DeepLink link = signin::read_deep_link(url);
  if (const auto* back = std::get_if<signin::ReturnLink>(&link)) {
    check(url.host() == std::string_view("open"));
    check(signin::query_param(url, "code").value_or("\x01") == back->code);
    if (signin::is_acceptable_code(back->code)) {
      check(back->code.size() >= 8 && back->code.size() <= 128);
      check(!firstparty::has_unsafe_chars(back->code) &&
            back->code.find_first_of("./_") == std::string::npos);
    }
  } else if (const auto* page = std::get_if<signin::PageLink>(&link)) {
    check(!signin::query_param(url, "code").has_value());
    const signin::PageAddress address = signin::page_link_address(page->target);
    if (address.kind == signin::PageAddress::Kind::kAccepted) {
      // A plain page of ours: https, first-party host, safe path, no query, short fragment.
      const base::Url& out = *address.address;
      check(firstparty::is_our_page(out));
      check(!out.query().has_value());
      check(!firstparty::has_unsafe_chars(out.path()));
      check(out.path().find("//") == std::string_view::npos);
      if (const auto fragment = out.fragment()) {
        check(!fragment->empty() && fragment->size() <= 200 &&
              !firstparty::has_unsafe_chars(*fragment));
      }
      // What we navigate to reads back as the same address.
      const auto again = base::Url::parse(out.href());
      check(again.has_value() && again->href() == out.href());
    } else {
      check(!address.address.has_value());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As an event payload: all or nothing.
  if (const auto urls = signin::read_url_list(input)) {
    for (const auto& url : *urls) route(url);
  }
  // As one link, and as the target of a page link.
  if (const auto url = base::Url::parse(input)) route(*url);
  const signin::PageAddress page = signin::page_link_address(input);
  check((page.kind == signin::PageAddress::Kind::kAccepted) == page.address.has_value());
  return 0;
}
