// The installer's "I/O error: ..." texts, shared by its unpacking and its system calls.
#pragma once

#include <cstring>
#include <string>

#include "base/result.h"

namespace zanvo::platform::updater::installer {

inline base::Error io_error(const std::string& text) { return base::error("I/O error: " + text); }
inline base::Error io_error(int err) { return io_error(std::string(std::strerror(err))); }

}  // namespace zanvo::platform::updater::installer
