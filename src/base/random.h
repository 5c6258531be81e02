// Identifiers from the operating system's secure random source.
#pragma once

#include <string>

namespace zanvo::base {

// A fresh random version-4 UUID in simple form: 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();

}  // namespace zanvo::base
