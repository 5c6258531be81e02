#include "base/random.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace zanvo::base {
namespace {

void ensure_sodium() {
  // sodium_init is safe to call from several threads; a static makes it happen once.
  static const int ready = sodium_init();
  if (ready < 0) std::abort();  // no secure random source: nothing safe to hand out
}

}  // namespace

std::string uuid_v4_simple() {
  ensure_sodium();
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

}  // namespace zanvo::base
