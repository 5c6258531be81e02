#include "base/host.h"

#include <algorithm>
#include <vector>

#include "base/idna.h"
#include "base/percent_encoding.h"

namespace zanvo::base::host {
namespace {

constexpr std::string_view kForbiddenHost = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

struct HostTables {
  bool forbidden_host[256] = {};
  bool forbidden_domain[256] = {};
};

constexpr HostTables make_host_tables() {
  HostTables t;
  for (char c : kForbiddenHost) t.forbidden_host[static_cast<unsigned char>(c)] = true;
  for (int i = 0; i < 256; ++i) t.forbidden_domain[i] = t.forbidden_host[i];
  for (int i = 0; i <= 0x1F; ++i) t.forbidden_domain[i] = true;
  t.forbidden_domain[static_cast<unsigned char>('%')] = true;
  t.forbidden_domain[0x7F] = true;
  return t;
}

constexpr HostTables kHostTables = make_host_tables();

bool is_forbidden_host_code_point(char c) {
  return kHostTables.forbidden_host[static_cast<unsigned char>(c)];
}

bool is_forbidden_domain_code_point(char c) {
  return kHostTables.forbidden_domain[static_cast<unsigned char>(c)];
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < radix ? value : -1;
}

// The IPv4 number parser. Values above 2^32 saturate: any of them fails the same way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2-4. Pick the radix from the prefix and drop the prefix.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return 0.
  if (input.empty()) return 0;
  // 6-7. Every code point must be a radix-R digit; return the value.
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = std::min<std::uint64_t>(
        value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
        std::uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The opaque-host parser.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, then return failure.
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  // 2-3. Percent-encode with the C0 control set.
  std::string out;
  percent::encode_append(out, input, percent::EncodeSet::kC0Control);
  return out;
}

bool is_ascii_lower_domain(std::string_view input) {
  return std::none_of(input.begin(), input.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'A' && c <= 'Z') || is_forbidden_domain_code_point(c);
  });
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  // 2. If the last item in parts is the empty string: if parts has one item, return false;
  //    otherwise remove the last item.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  // 3. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  std::vector<std::string_view> parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string, remove it (when not the only one).
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, return failure.
  if (parts.size() > 4) return std::nullopt;
  // 4-5. Parse each part as an IPv4 number.
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // 6-7. Any item but the last above 255 fails.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. If the last item is greater than or equal to 256^(5 - numbers's size), failure.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  // 9-12. Combine.
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // 1-4. address is eight 0 pieces; pieceIndex 0; compress null; pointer 0.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto eof = [&] { return pointer >= input.size(); };
  // 5. A leading ":" must be "::".
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (!eof()) {
    // 6.1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return std::nullopt;
    // 6.2. A second ":" starts the compressed run, only once.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 6.3-6.4. Up to four hex digits.
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && digit_value(at(pointer), 16) >= 0) {
      value = value * 0x10 + static_cast<std::uint32_t>(digit_value(at(pointer), 16));
      ++pointer;
      ++length;
    }
    // 6.5. An embedded IPv4 address ends the input.
    if (at(pointer) == '.' && !eof()) {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4)
            ++pointer;
          else
            return std::nullopt;
        }
        if (eof() || !is_ascii_digit(at(pointer))) return std::nullopt;
        while (!eof() && is_ascii_digit(at(pointer))) {
          const auto number = static_cast<std::uint32_t>(at(pointer) - '0');
          if (!ipv4_piece)
            ipv4_piece = number;
          else if (*ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // 6.6. A ":" must be followed by more.
    if (!eof() && at(pointer) == ':') {
      ++pointer;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      // 6.7. Anything else is invalid.
      return std::nullopt;
    }
    // 6.8. Store the piece.
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  // 7. Move the pieces after the compressed run to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Without compression all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Find the first longest run of zero pieces of length two or more.
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHexLower[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[i] >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHexLower[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse(std::string_view input, bool is_opaque) {
  // 1. A bracketed host is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string (callers check; fail rather than trust it).
  if (input.empty()) return std::nullopt;
  // NOTE: the common case (lower-case ASCII without "%" or forbidden code points) gives the
  // input itself, as domain to ASCII lower-cases ASCII names only; checking that first avoids
  // the decode and the copies.
  std::optional<std::string> ascii_domain;
  if (is_ascii_lower_domain(input)) {
    ascii_domain.emplace(input);
  } else {
    // 4. Let domain be the result of running UTF-8 decode without BOM on the
    //    percent-decoding of input.
    const std::string domain = percent::repair_utf8(percent::decode(input));
    // 5-6. Let asciiDomain be the result of running domain to ASCII with domain.
    ascii_domain = idna::domain_to_ascii(domain);
    if (!ascii_domain) return std::nullopt;
  }
  // 7. Forbidden domain code points fail.
  if (std::any_of(ascii_domain->begin(), ascii_domain->end(), is_forbidden_domain_code_point)) {
    return std::nullopt;
  }
  // 8. If asciiDomain ends in a number, return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  // 9. Return asciiDomain.
  return ascii_domain;
}

}  // namespace zanvo::base::host
