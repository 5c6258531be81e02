// The deep-link facility: which of the launch arguments are links of the program's own
// schemes, and the event "deep-link://new-url" that carries links to a running program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/url.h"
#include "platform/app.h"

namespace zanvo::platform {

inline constexpr char kDeepLinkEvent[] = "deep-link://new-url";

class DeepLinkFacility : public Facility {
 public:
  // Reads the process's own arguments at set-up.
  DeepLinkFacility();
  // Uses these arguments (the executable's path first) instead: for tests.
  explicit DeepLinkFacility(std::vector<std::string> args);

  std::string_view name() const override { return "deep-link"; }
  base::Result<void> setup(App& app) override;

  // The links the program was launched with, in order; nothing when there are none.
  base::Result<std::optional<std::vector<base::Url>>> current_urls() const;

  // Emits "deep-link://new-url" with the links as a JSON array of strings.
  static void emit_urls(const App& app, const std::vector<std::string>& urls);

 private:
  std::optional<std::vector<std::string>> args_;
  std::vector<base::Url> launch_urls_;
};

// The schemes of "/desktop/schemes" in the deep-link settings, lower-cased; strings only.
std::vector<std::string> configured_schemes(const base::Json& settings);

// The arguments after the first that parse as absolute URLs of one of `schemes`, in order.
std::vector<base::Url> launch_urls(const std::vector<std::string>& args,
                                   const std::vector<std::string>& schemes);

}  // namespace zanvo::platform
