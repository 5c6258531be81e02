// A /tmp of the calling process's own, for tests that run the program's single-instance claim
// and must not meet another copy's socket in the shared /tmp.
#pragma once

namespace zanvo::test_support {

// Gives the calling process (a forked child) a private, empty /tmp: as root with a mount
// namespace, or as another user inside a user namespace. False where neither is allowed.
bool make_private_tmp();

}  // namespace zanvo::test_support
