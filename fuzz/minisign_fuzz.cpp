// Fuzzes minisign verification: the input as the base64 signature text, and (to get past the
// outer base64) as the signature file itself; also the trusted comment's version binding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "platform/updater/minisign.h"

namespace {
// The demo key's public half (tests/fixtures/demo-update.pub).
constexpr const char* kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjZFM0QzNUEyQjdDOEJDNApSV1RFaTN3cld0UGp0"
    "anVNejROQUU0dDUvdmljK0UrNmoydkNDU3ptZVl1OHp4aFFvUzNXV1EvNwo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace minisign = zanvo::platform::minisign;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)minisign::verify("signed data", input, kPubkey);
  (void)minisign::verify("signed data", zanvo::base::base64::encode(input), kPubkey);
  (void)minisign::verify("signed data", kPubkey, zanvo::base::base64::encode(input));
  (void)minisign::check_signed_version(input, "0.2.0", true);
  (void)minisign::signed_version(input);
  return 0;
}
