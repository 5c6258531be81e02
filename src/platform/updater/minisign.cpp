/*
 * Checks minisign signatures with libsodium, over data held in memory. parse_public_key and
 * parse_signature each decode two layers of base64, first the whole file and then the line inside
 * it, into fixed-size parts. verify checks, in order, that the key identifiers match, the Ed25519
 * signature over the data (or over its BLAKE2b-512 hash for prehashed signatures), and the global
 * signature over the signature bytes plus the trusted comment; it then returns that comment.
 * check_signed_version reads the "version:" field from the returned comment and compares it with
 * the version the manifest announced.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/semver.h"

namespace zanvo::platform::minisign {
namespace {

// Line prefixes: the signature file needs both, and the key file needs only the untrusted one.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionField = "version:";

// Algorithm tags: the key's, the plain signature's (same bytes) and the prehashed one's.
constexpr std::string_view kAlgorithmEd25519 = "Ed";
constexpr std::string_view kAlgorithmPrehashed = "ED";

constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = crypto_sign_PUBLICKEYBYTES;  // 32
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;           // 64
constexpr std::size_t kPrehashSize = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

// After parsing, key_id holds exactly 8 raw bytes and key holds exactly 32.
struct PublicKey {
  std::string key_id;
  std::string key;
};

// prehashed is set for the "ED" tag. signature and global_signature are 64 raw bytes each, and
// trusted_comment is the text after its prefix.
struct Signature {
  bool prehashed = false;
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

// Splits text into lines at "\n", dropping one "\r" before each break.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Example: "a\r\nb\n" gives ["a", "b"]. A final newline adds no empty line, but "a\n\n" gives
  // ["a", ""].
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr clamps its length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

base::Result<PublicKey> parse_public_key(std::string_view file_base64) {
  auto file = base::base64::decode(file_base64);
  if (!file) return base::error_of(file);
  auto lines = split_lines(*file);
  // A key file has an untrusted comment, then the key line; a bare key line is accepted too.
  std::string_view key_line;
  // A commented file uses its second line as the key, and any lines after it are not examined. A
  // one-line file is taken as the bare key line.
  if (lines.size() >= 2 && starts_with(lines[0], kUntrustedPrefix)) {
    key_line = lines[1];
  } else if (lines.size() == 1) {
    key_line = lines[0];
  } else {
    return base::error(kInvalidEncoding);
  }
  auto raw = base::base64::decode(key_line);
  if (!raw) return base::error_of(raw);
  if (raw->size() != kAlgorithmSize + kKeyIdSize + kPublicKeySize) {
    return base::error(kInvalidEncoding);
  }
  if (std::string_view(*raw).substr(0, kAlgorithmSize) != kAlgorithmEd25519) {
    return base::error("This signature algorithm is not supported by this implementation");
  }
  return PublicKey{raw->substr(kAlgorithmSize, kKeyIdSize),
                   raw->substr(kAlgorithmSize + kKeyIdSize)};
}

base::Result<Signature> parse_signature(std::string_view file_base64) {
  auto file = base::base64::decode(file_base64);
  if (!file) return base::error_of(file);
  auto lines = split_lines(*file);
  // Layout: untrusted comment, the signature line, trusted comment, then the global signature
  // line.
  if (lines.size() < 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return base::error(kInvalidEncoding);
  }
  // Lines after the fourth may only be blank, so trailing newlines pass but any other content
  // fails.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return base::error(kInvalidEncoding);
  }
  auto raw = base::base64::decode(lines[1]);
  if (!raw) return base::error_of(raw);
  if (raw->size() != kAlgorithmSize + kKeyIdSize + kSignatureSize) {
    return base::error(kInvalidEncoding);
  }
  Signature sig;
  std::string_view algorithm = std::string_view(*raw).substr(0, kAlgorithmSize);
  // "ED" selects the prehashed form; any tag other than "ED" or "Ed" is refused.
  if (algorithm == kAlgorithmPrehashed) {
    sig.prehashed = true;
  } else if (algorithm != kAlgorithmEd25519) {
    return base::error("Unexpected signature algorithm");
  }
  sig.key_id = raw->substr(kAlgorithmSize, kKeyIdSize);
  sig.signature = raw->substr(kAlgorithmSize + kKeyIdSize);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base::base64::decode(lines[3]);
  if (!global) return base::error_of(global);
  // The global signature line has no algorithm or key-id header, only the 64 signature bytes.
  if (global->size() != kSignatureSize) return base::error(kInvalidEncoding);
  sig.global_signature = std::move(*global);
  return sig;
}

// Reinterprets the characters as the unsigned bytes that libsodium takes, without copying.
const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// libsodium reads a fixed 64-byte signature and a 32-byte key through these pointers, so the size
// checks made during parsing must hold first.
bool ed25519_verify(std::string_view signature, std::string_view message, std::string_view key) {
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(),
                                     bytes(key)) == 0;
}

std::string_view strip_v(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return version;
}

// The first tab-separated field that starts with "version:", without that prefix.
std::optional<std::string_view> version_field(std::string_view trusted_comment) {
  // Fields are tried in order and the first match wins. Example: "a:1\tversion:2.0\tversion:3"
  // gives "2.0", and a bare "version:" gives an empty view.
  while (true) {
    std::size_t tab = trusted_comment.find('\t');
    std::string_view field = trusted_comment.substr(0, tab);
    if (starts_with(field, kVersionField)) return field.substr(kVersionField.size());
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace

base::Result<std::string> verify(std::string_view data, std::string_view signature_base64,
                                 std::string_view pubkey_base64) {
  // libsodium must be initialised before any other libsodium call. A negative result means it
  // failed, while repeated calls succeed.
  if (sodium_init() < 0) return base::error("The signature verification failed");
  auto key = parse_public_key(pubkey_base64);
  if (!key) return base::error_of(key);
  auto sig = parse_signature(signature_base64);
  if (!sig) return base::error_of(sig);

  // Compared before any cryptography, so a key mismatch gets its own error text.
  if (sig->key_id != key->key_id) {
    return base::error("The signature was created with a different key than the one provided");
  }

  bool data_ok = false;
  if (sig->prehashed) {
    // The prehash is unkeyed BLAKE2b with a 64-byte output, and that digest is what the Ed25519
    // signature covers.
    std::array<unsigned char, kPrehashSize> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
    data_ok = ed25519_verify(
        sig->signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()),
        key->key);
  } else {
    data_ok = ed25519_verify(sig->signature, data, key->key);
  }
  if (!data_ok) return base::error("The signature verification failed");

  // The global signature covers the raw signature bytes followed by the comment text, so the
  // comment cannot be altered without invalidating it.
  std::string signed_comment = sig->signature + sig->trusted_comment;
  if (!ed25519_verify(sig->global_signature, signed_comment, key->key)) {
    return base::error("The signature verification failed");
  }
  return std::move(sig->trusted_comment);
}

std::string signed_version(std::string_view trusted_comment) {
  // A missing field and an empty "version:" field both give "".
  return std::string(version_field(trusted_comment).value_or(std::string_view()));
}

base::Result<void> check_signed_version(std::string_view trusted_comment,
                                        std::string_view announced_version, bool require) {
  std::optional<std::string_view> field = version_field(trusted_comment);
  if (!field) {
    // A comment without a version passes unless `require` is set.
    if (!require) return {};
    return base::error(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  std::string signed_text(*field);
  auto signed_parsed = base::Version::parse(strip_v(signed_text));
  auto announced_parsed = base::Version::parse(strip_v(announced_version));
  bool same = false;
  if (signed_parsed && announced_parsed) {
    // The build metadata is compared as well, so 1.2.0+a and 1.2.0+b count as different.
    same = *signed_parsed == *announced_parsed && signed_parsed->build == announced_parsed->build;
  } else {
    // Fallback when either text does not parse: the raw texts are compared, 'v' included, so
    // "vnightly" and "nightly" differ.
    same = signed_text == announced_version;
  }
  if (same) return {};
  return base::error("The update was signed for version " + signed_text +
                     " but the update endpoint announced version " +
                     std::string(announced_version) +
                     ". The endpoint response may have been tampered with to force installing a "
                     "different release.");
}

}  // namespace zanvo::platform::minisign
