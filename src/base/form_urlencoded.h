// application/x-www-form-urlencoded reading and writing, as the URL Standard defines it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zanvo::base::form_urlencoded {

using Pair = std::pair<std::string, std::string>;
using Pairs = std::vector<Pair>;

// The parser: split at "&" (empty pieces skipped), each piece at its first "=", "+" read as
// a space, then percent-decoded; invalid UTF-8 is replaced by U+FFFD.
Pairs parse(std::string_view input);

// The serializer: "=" between key and value, "&" between pairs; each text encoded by
// encode() below.
std::string serialize(const Pairs& pairs);

// The byte serializer: space becomes "+", ASCII alphanumerics and "*-._" stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text);

}  // namespace zanvo::base::form_urlencoded
