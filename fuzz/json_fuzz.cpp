// Fuzzes the bounded JSON reader and what callers do with its value: any text must give a
// value or a refusal, and a value must survive being copied, compared, written and destroyed
// (each recurses once per level of nesting). Also the replacement of lone surrogates that
// page calls go through: it leaves valid JSON as it is, is idempotent, and keeps the nesting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zanvo::base::Json;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string replaced = zanvo::base::replace_lone_surrogates(text);
  check(replaced.size() == text.size());  // each escape is replaced by one of its length
  check(zanvo::base::replace_lone_surrogates(replaced) == replaced);
  check(zanvo::base::json_depth(replaced, 1 << 20) == zanvo::base::json_depth(text, 1 << 20));

  const Json value = zanvo::base::read_json(text);
  if (value.is_discarded()) return 0;
  // The reader refuses zero bytes and lone surrogates, so text it reads holds neither.
  check(text.find('\0') == std::string_view::npos);
  check(replaced == text);
  const Json copy = value;  // NOLINT(performance-unnecessary-copy-initialization)
  (void)(copy == value);
  (void)copy.dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
