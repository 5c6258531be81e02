/*
 * Computes SHA-256 digests with libsodium and builds the PKCE S256 challenge by
 * base64url-encoding, without padding, the 32-byte digest of a verifier.
 */
#include "base/hash.h"

#include <sodium.h>

#include "base/base64.h"

namespace zanvo::base {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return digest;
}

std::string pkce_challenge(std::string_view verifier) {
  const std::array<std::uint8_t, 32> digest = sha256(verifier);
  // The digest bytes are viewed in place as chars for the encoder, without a copy.
  const std::string_view raw(reinterpret_cast<const char*>(digest.data()), digest.size());
  return base64::encode(raw, base64::Alphabet::kUrl, base64::Padding::kWithout);
}

}  // namespace zanvo::base
