// Fuzzes the update manifest reader and the decisions made from it: any body must give a
// manifest or the check's error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zanvo::platform::updater;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto answer = read_manifest_answer(200, body);
  if (answer.ok() && answer->has_value()) {
    const Manifest& manifest = **answer;
    (void)is_update(zanvo::base::Version{0, 1, 0, "", ""}, manifest.version);
    auto release = select_release(manifest, platform_keys("linux", "x86_64", "app"));
    (void)release;
  }
  (void)is_rfc3339_date_time(body);
  (void)fill_endpoint(body, "0.1.0", TargetWords{"linux", "x86_64", "app"});
  return 0;
}
