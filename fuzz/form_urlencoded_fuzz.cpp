// form-urlencoded fuzzing: parse, serialize and parse again must give the same pairs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/form_urlencoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace form = zanvo::base::form_urlencoded;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const form::Pairs pairs = form::parse(input);
  const std::string text = form::serialize(pairs);
  if (form::parse(text) != pairs) {
    std::fprintf(stderr, "round trip changed the pairs of %s\n", text.c_str());
    std::abort();
  }
  // The serialization uses only the characters the serializer may write.
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') ||
                         std::string_view("*-._+%=&").find(c) != std::string_view::npos;
    if (!allowed) std::abort();
  }
  return 0;
}
