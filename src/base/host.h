// Host parsing and serialization: domains, IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanvo::base::host {

// Parses `input` (already free of tabs and newlines) as the URL Standard's host parser does
// and returns the serialized host, or nothing on failure. `is_opaque` is true for
// non-special schemes.
std::optional<std::string> parse(std::string_view input, bool is_opaque);

// The parts of the parser, exposed for the tests and the domain setter checks.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
bool ends_in_a_number(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace zanvo::base::host
