// Base64 (RFC 4648 section 4) and base64url (section 5), with and without padding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zanvo::base::base64 {

enum class Alphabet { kStandard, kUrl };
enum class Padding { kWith, kWithout };

std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::kStandard,
                   Padding padding = Padding::kWith);

// Strict decoding. Errors: "Invalid symbol {byte}, offset {n}.", "Invalid last symbol {byte},
// offset {n}.", "Invalid padding", "Invalid input length: {n}". With Padding::kWith the
// padding is required; with kWithout it is refused.
Result<std::string> decode(std::string_view text, Alphabet alphabet = Alphabet::kStandard,
                           Padding padding = Padding::kWith);

}  // namespace zanvo::base::base64
