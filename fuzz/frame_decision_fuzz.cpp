// Fuzzes what the window decides from a page's addresses before any request leaves: which
// frame a navigation belongs to, which addresses serve nothing, which pages are local, and
// which addresses stay in the window as the platform's own. Inputs: target, referrer, main
// document and frame addresses, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "firstparty/address.h"
#include "platform/webview/frame_hints.h"
#include "platform/webview/page_origin.h"

namespace {

using namespace zanvo;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t nul = text.find('\0');
    parts.push_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    text.remove_prefix(nul + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = split(input);
  parts.resize(std::max<std::size_t>(parts.size(), 3));
  const std::string_view target = parts[0];
  const std::string_view referrer = parts[1];
  const std::string_view main_document = parts[2];
  platform::webview::FrameReport report;
  for (std::size_t i = 3; i < parts.size(); ++i) report.addresses.emplace_back(parts[i]);
  report.count = report.addresses.size() % 3;

  using platform::webview::FrameGuess;
  const FrameGuess guess = platform::webview::guess_frame(target, referrer, main_document, report);
  if (guess == FrameGuess::kMainFrame) {
    // Main only on evidence: no frames at all, or sent from the main document's origin to
    // none of the frames' addresses.
    check((report.addresses.empty() && report.count == 0) ||
          (platform::webview::sent_from_main_origin(referrer, main_document) &&
           !platform::webview::is_frame_address(target, report.addresses)));
  }
  check(platform::webview::guess_frame(target, referrer, main_document, std::nullopt) ==
        FrameGuess::kSubFrame);

  if (const auto url = base::Url::parse(target)) {
    if (platform::webview::serves_nothing(*url)) {
      check(!platform::webview::is_local_content(url->href()));
    }
    if (platform::webview::is_local_content(url->href())) check(firstparty::is_internal_url(*url));
    if (url->scheme() == "blob" && firstparty::is_internal_url(*url)) {
      const auto maker = base::Url::parse(url->path());
      check(maker.has_value() &&
            (firstparty::is_our_page(*maker) || maker->scheme() == "zanvo-app"));
    }
    if (url->scheme() == "about" && firstparty::is_internal_url(*url)) {
      check(url->path() == "blank" || url->path() == "srcdoc");
    }
  }
  return 0;
}
