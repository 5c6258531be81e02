#include "base/base64.h"

#include <array>
#include <cstdint>
#include <string>

namespace zanvo::base::base64 {
namespace {

constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::string_view kStandardSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view symbols) {
  DecodeTable table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    table[static_cast<unsigned char>(symbols[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr DecodeTable kStandardTable = make_decode_table(kStandardSymbols);
constexpr DecodeTable kUrlTable = make_decode_table(kUrlSymbols);

std::string_view symbols_of(Alphabet alphabet) {
  return alphabet == Alphabet::kUrl ? kUrlSymbols : kStandardSymbols;
}

const DecodeTable& table_of(Alphabet alphabet) {
  return alphabet == Alphabet::kUrl ? kUrlTable : kStandardTable;
}

std::uint8_t byte_at(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
               ".");
}

Error invalid_last_symbol(std::size_t offset, std::uint8_t byte) {
  return error("Invalid last symbol " + std::to_string(byte) + ", offset " +
               std::to_string(offset) + ".");
}

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding) {
  const std::string_view symbols = symbols_of(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{byte_at(bytes, i)} << 16) |
                            (std::uint32_t{byte_at(bytes, i + 1)} << 8) |
                            std::uint32_t{byte_at(bytes, i + 2)};
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    out += symbols[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16;
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    if (padding == Padding::kWith) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n =
        (std::uint32_t{byte_at(bytes, i)} << 16) | (std::uint32_t{byte_at(bytes, i + 1)} << 8);
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    if (padding == Padding::kWith) out += '=';
  }
  return out;
}

// The decoder reports the first fault it meets, with the checks in the order and the texts of
// the Rust base64 crate's strict engines, so the errors about signature and key texts read the
// same as those of the tools that produce them:
//  - a text whose length leaves one byte over and whose last byte is neither a symbol nor
//    padding is reported at that last byte first (usually a stray line feed);
//  - every group of four before the last is decoded; any byte outside the alphabet there,
//    "=" included, is an invalid symbol;
//  - in the last (possibly short) group, "=" may only follow two or three symbols, and no
//    symbol may follow "="; a lone symbol makes the length invalid;
//  - then the padding rule of the caller's choice, then the unused bits of the last symbol,
//    which must be zero.
Result<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding) {
  const DecodeTable& table = table_of(alphabet);
  const std::size_t rem = text.size() % 4;

  if (rem == 1) {
    const std::uint8_t last = byte_at(text, text.size() - 1);
    if (last != kPad && table[last] == kInvalid) return invalid_symbol(text.size() - 1, last);
  }

  // Whole groups before the last one, which may carry padding.
  std::size_t body_len = text.size() - rem;
  if (rem == 0 && body_len >= 4) body_len -= 4;

  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body_len; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t b = byte_at(text, i + j);
      const std::uint8_t v = table[b];
      if (v == kInvalid) return invalid_symbol(i + j, b);
      n = (n << 6) | v;
    }
    out += static_cast<char>((n >> 16) & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
  }

  std::array<std::uint8_t, 4> morsels{};
  std::size_t morsel_count = 0;
  std::size_t pad_count = 0;
  std::size_t first_pad = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = 0; body_len + k < text.size(); ++k) {
    const std::size_t offset = body_len + k;
    const std::uint8_t b = byte_at(text, offset);
    if (b == kPad) {
      if (k < 2) return invalid_symbol(offset, b);
      if (pad_count == 0) first_pad = offset;
      ++pad_count;
      continue;
    }
    if (pad_count > 0) return invalid_symbol(first_pad, kPad);
    const std::uint8_t v = table[b];
    if (v == kInvalid) return invalid_symbol(offset, b);
    last_symbol = b;
    morsels[morsel_count++] = v;
  }

  if (!text.empty() && morsel_count < 2) {
    return error("Invalid input length: " + std::to_string(body_len + morsel_count));
  }
  if (padding == Padding::kWith && (pad_count + morsel_count) % 4 != 0) {
    return error("Invalid padding");
  }
  if (padding == Padding::kWithout && pad_count > 0) return error("Invalid padding");

  const std::size_t tail_bytes = morsel_count * 6 / 8;
  const std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::uint32_t unused_bits = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((n & unused_bits) != 0) {
    return invalid_last_symbol(body_len + morsel_count - 1, last_symbol);
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) {
    out += static_cast<char>((n >> (24 - 8 * k)) & 0xff);
  }
  return out;
}

}  // namespace zanvo::base::base64
