/*
 * Percent-encodes bytes against eight ASCII membership tables built at compile time, decodes %XX
 * escapes, and checks or repairs UTF-8. Each table is built by copying an earlier one and adding
 * characters, so component contains userinfo, which contains path, which contains query. Bytes at
 * or above 0x80 are escaped in every set. sequence_length is the shared UTF-8 check used by both
 * is_valid_utf8 and repair_utf8.
 */
#include "base/percent_encoding.h"

#include <array>
#include <cstdint>

namespace zanvo::base::percent {
namespace {

// Must match the number of EncodeSet values, since they index member.
constexpr int kSetCount = 8;

// One 128-bit membership table per set for the ASCII range.
struct Tables {
  std::array<std::array<bool, 128>, kSetCount> member{};
};

constexpr void add(std::array<bool, 128>& table, std::string_view chars) {
  for (char c : chars) table[static_cast<unsigned char>(c)] = true;
}

constexpr Tables make_tables() {
  Tables t;
  std::array<bool, 128> c0{};
  for (int i = 0; i < 0x20; ++i) c0[static_cast<std::size_t>(i)] = true;
  c0[0x7F] = true;

  auto fragment = c0;
  add(fragment, " \"<>`");
  auto query = c0;
  add(query, " \"#<>");
  auto special_query = query;
  add(special_query, "'");
  auto path = query;
  add(path, "?^`{}");
  auto userinfo = path;
  add(userinfo, "/:;=@[\\]|");
  auto component = userinfo;
  add(component, "$%&+,");
  auto form = component;
  add(form, "!'()~");

  t.member[static_cast<int>(EncodeSet::kC0Control)] = c0;
  t.member[static_cast<int>(EncodeSet::kFragment)] = fragment;
  t.member[static_cast<int>(EncodeSet::kQuery)] = query;
  t.member[static_cast<int>(EncodeSet::kSpecialQuery)] = special_query;
  t.member[static_cast<int>(EncodeSet::kPath)] = path;
  t.member[static_cast<int>(EncodeSet::kUserinfo)] = userinfo;
  t.member[static_cast<int>(EncodeSet::kComponent)] = component;
  t.member[static_cast<int>(EncodeSet::kFormUrlencoded)] = form;
  return t;
}

constexpr Tables kTables = make_tables();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0 when ill-formed. On failure
// `bad` receives the length of the maximal subpart to replace with one U+FFFD.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // The narrowed range for the first continuation byte rejects overlong forms (E0, F0), surrogates
  // (ED) and values past U+10FFFF (F4).
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut short by the end of the text fails, and bad covers the continuation bytes
    // accepted so far.
    if (i + k >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // bad grows with each accepted continuation byte. For E2 82 41, bad is 2 after 82, so the
    // failure at 41 replaces E2 82 with one U+FFFD.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool in_set(unsigned char byte, EncodeSet set) {
  return byte >= 0x80 || kTables.member[static_cast<int>(set)][byte];
}

void append_escaped(std::string& out, unsigned char byte) {
  const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(escaped, 3);
}

void encode_append(std::string& out, std::string_view text, EncodeSet set) {
  const auto& table = kTables.member[static_cast<int>(set)];
  // Bytes that stay unchanged are appended in runs. For "a b" with space in the set, "a" is
  // flushed, then "%20" is written, then "b" is appended after the loop.
  std::size_t run = 0;  // start of the pending run of bytes that stay as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 && !table[byte]) continue;
    out.append(text.data() + run, i - run);
    append_escaped(out, byte);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is copied unchanged, so "%4" and "%zz" stay literal.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      // The decoded byte may have any value, including zero or a byte that is not valid UTF-8.
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i, bad);
    if (n == 0) {
      // These are the UTF-8 bytes of U+FFFD. Skipping bad bytes, which is always at least 1, makes
      // one replacement stand for the maximal subpart, and the loop always advances.
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace zanvo::base::percent
