// The URL Standard's basic URL parser. Internal to the URL module: others use base/url.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

namespace zanvo::base {

// A URL as the parser builds it: separate components, the path kept serialized ("/a/b",
// one "/" before each segment) so that shortening it is a truncation.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class UrlParser {
 public:
  // The parser's states, named as the standard names them.
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kHostname,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // The basic URL parser without a state override.
  static std::optional<Url> parse(std::string_view input, const Url* base);

  // The basic URL parser with `url` and a state override, as the API setters run it.
  // A failure keeps what the parser had set before it, as the setters need.
  static void parse_into(Url& url, std::string_view input, State state_override);

  static UrlRecord to_record(const Url& url);
  static Url from_record(const UrlRecord& record);

  // The setters that do not run the state machine for their whole value.
  static void set_username(Url& url, std::string_view value);
  static void set_password(Url& url, std::string_view value);
  static void set_port(Url& url, std::string_view value);
};

// The special schemes' default ports; nothing for "file" and non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace zanvo::base
