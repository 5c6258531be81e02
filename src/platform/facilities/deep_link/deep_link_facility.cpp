/*
 * Decides at set-up which launch arguments are links of the program's configured schemes. setup
 * chains the two free helpers: configured_schemes turns the "deep-link" settings into lower-cased
 * schemes, and launch_urls keeps the arguments that parse as URLs of those schemes. current_urls
 * hands the result to the program, and emit_urls sends later links to page listeners as a JSON
 * array.
 */
#include "platform/facilities/deep_link/deep_link_facility.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/core/process_info.h"

namespace zanvo::platform {

std::vector<std::string> configured_schemes(const base::Json& settings) {
  std::vector<std::string> schemes;
  const base::Json::json_pointer pointer("/desktop/schemes");
  // Settings that are not an object or have no "/desktop/schemes" give no schemes, so no argument
  // counts as a link.
  if (!settings.is_object() || !settings.contains(pointer)) return schemes;
  const base::Json& list = settings.at(pointer);
  if (!list.is_array()) return schemes;
  for (const auto& entry : list) {
    // Entries that are not strings are skipped: ["MyApp", 3] gives {"myapp"}.
    if (!entry.is_string()) continue;
    // Parsed URLs carry their scheme in lower case.
    schemes.push_back(base::to_ascii_lower(entry.get<std::string>()));
  }
  return schemes;
}

std::vector<base::Url> launch_urls(const std::vector<std::string>& args,
                                   const std::vector<std::string>& schemes) {
  std::vector<base::Url> urls;
  // Index 0 is the executable's path and is never taken as a link.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto url = base::Url::parse(args[i]);
    if (!url) continue;
    // Matching is exact against the lower-cased list. An argument given twice is kept twice.
    if (std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end()) continue;
    urls.push_back(std::move(*url));
  }
  return urls;
}

DeepLinkFacility::DeepLinkFacility() = default;

DeepLinkFacility::DeepLinkFacility(std::vector<std::string> args) : args_(std::move(args)) {}

base::Result<void> DeepLinkFacility::setup(App& app) {
  const auto& settings = app.config().facility_settings;
  const auto entry = settings.find("deep-link");
  // Without a "deep-link" entry there are no schemes, and so no launch links.
  const auto schemes =
      entry == settings.end() ? std::vector<std::string>{} : configured_schemes(entry->second);
  // Arguments given to the constructor, for tests, take the place of the process's own.
  launch_urls_ = launch_urls(args_ ? *args_ : process_arguments(), schemes);
  return {};
}

base::Result<std::optional<std::vector<base::Url>>> DeepLinkFacility::current_urls() const {
  // An empty list is reported as no value rather than as an empty vector.
  if (launch_urls_.empty()) return std::optional<std::vector<base::Url>>();
  return std::optional<std::vector<base::Url>>(launch_urls_);
}

void DeepLinkFacility::emit_urls(const App& app, const std::vector<std::string>& urls) {
  // Compact JSON with non-ASCII characters kept as UTF-8. Ill-formed UTF-8 is replaced with U+FFFD
  // instead of making dump throw.
  app.emit(kDeepLinkEvent,
           base::Json(urls).dump(-1, ' ', false, base::Json::error_handler_t::replace));
}

std::unique_ptr<Facility> deep_link_facility() { return std::make_unique<DeepLinkFacility>(); }

// The program asks the application, which finds the facility among those registered.
base::Result<std::optional<std::vector<base::Url>>> App::deep_link_current() const {
  const auto* deep_link = facility<DeepLinkFacility>();
  // Without a registered deep-link facility the call fails rather than reporting no links.
  if (deep_link == nullptr) return base::error("the deep-link facility is not registered");
  return deep_link->current_urls();
}

}  // namespace zanvo::platform
