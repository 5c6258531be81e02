// minisign signatures: verifies a signature file against a public-key file, both given as the
// base64 text of the whole file, over bytes in memory. Pure functions; errors are values.
//
// Which condition gives which error:
//  - base64 of the outer texts or of the key/signature lines: the base64 decoder's own text
//    ("Invalid symbol {}, offset {}." and so on);
//  - a missing line, a missing comment prefix, or a line that decodes to the wrong length:
//    "Invalid encoding in minisign data";
//  - a signature line whose algorithm tag is neither "Ed" (plain) nor "ED" (BLAKE2b-512
//    prehashed): "Unexpected signature algorithm";
//  - a public key whose algorithm tag is not "Ed" (a key for a scheme other than Ed25519):
//    "This signature algorithm is not supported by this implementation".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zanvo::platform::minisign {

// Checks, in this order: the key identifiers match, the signature over `data`, the global
// signature over signature and trusted comment. Returns the trusted comment (without its
// "trusted comment: " prefix), which is trustworthy only once all three checks passed.
base::Result<std::string> verify(std::string_view data, std::string_view signature_base64,
                                 std::string_view pubkey_base64);

// The version a trusted comment names: the first tab-separated field that starts with
// "version:", without that prefix. Empty when there is none.
std::string signed_version(std::string_view trusted_comment);

// The version binding: when the trusted comment names a version, it must equal the announced
// one. Both are compared as semantic versions (build metadata included) after leading "v"s
// are removed; when either does not parse, byte for byte. With `require` set, a comment that
// names no version is refused too.
base::Result<void> check_signed_version(std::string_view trusted_comment,
                                        std::string_view announced_version, bool require = false);

}  // namespace zanvo::platform::minisign
