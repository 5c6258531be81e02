// Fuzzes the bounded JSON reader and what callers do with its value: any text must give a
// value or a refusal, and a value must survive being copied, compared, written and destroyed
// (each recurses once per level of nesting).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zanvo::base::Json;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json value = zanvo::base::read_json(text);
  if (value.is_discarded()) return 0;
  const Json copy = value;  // NOLINT(performance-unnecessary-copy-initialization)
  (void)(copy == value);
  (void)copy.dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
