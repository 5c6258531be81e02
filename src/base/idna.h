// Domain names to ASCII (UTS #46 processing as the URL Standard's "domain to ASCII" asks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zanvo::base::idna {

// `domain` is UTF-8. Returns the lower-case ASCII form, or nothing when the name is not valid
// (non-strict mode: hyphens, STD3 rules and DNS lengths are not checked).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace zanvo::base::idna
