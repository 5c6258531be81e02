// Digests over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zanvo::base {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The PKCE S256 code challenge: base64url without padding of SHA-256 over the verifier.
std::string pkce_challenge(std::string_view verifier);

}  // namespace zanvo::base
