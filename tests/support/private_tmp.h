// A /tmp of the calling process's own, for tests that run the program's single-instance claim
// and must not meet another copy's socket in the shared /tmp.
#pragma once

#include <string>

namespace zanvo::test_support {

// Gives the calling process (a forked child) a private, empty /tmp: as root with a mount
// namespace, or as another user inside a user namespace. False where neither is allowed.
// `keep`, when given, is a folder the process still needs at its own path: if it lies under
// /tmp (a checkout or build there), it is bound into the private /tmp at the same path.
bool make_private_tmp(const std::string& keep = {});

}  // namespace zanvo::test_support
