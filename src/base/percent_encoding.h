// Percent-encoding and decoding with the URL Standard's encode sets, and UTF-8 repair.
#pragma once

#include <string>
#include <string_view>

namespace zanvo::base::percent {

// The encode sets, each a superset of the one before it (except kFragment and the two
// query sets, which branch off kC0Control).
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

// True when `byte` must be percent-encoded in `set`. Bytes >= 0x80 always are.
bool in_set(unsigned char byte, EncodeSet set);

// Appends `text` to `out`, each byte of `set` as "%XX" (upper-case hex). The text is UTF-8,
// so encoding byte by byte gives the code point's UTF-8 percent-encoding.
void encode_append(std::string& out, std::string_view text, EncodeSet set);

// Appends one byte as "%XX".
void append_escaped(std::string& out, unsigned char byte);

// Percent-decodes: "%" followed by two hex digits becomes that byte; anything else stays.
std::string decode(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed UTF-8 sequence with U+FFFD (the maximal-subpart rule the
// Encoding Standard's decoder uses).
std::string repair_utf8(std::string_view text);

}  // namespace zanvo::base::percent
