// A URL parsed and serialized as the WHATWG URL Standard defines it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanvo::base {

class Url {
 public:
  // The basic URL parser with no state override. Returns nothing on failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The URL serializer (with fragment).
  const std::string& href() const { return href_; }

  // Components. Views stay valid until the URL is changed or destroyed.
  std::string_view scheme() const;                   // lower case, without ":"
  std::string_view username() const;                 // percent-encoded
  std::string_view password() const;                 // percent-encoded; empty means none
  std::optional<std::string_view> host() const;      // serialized host; nothing for a null host
  std::optional<std::uint16_t> port() const;         // nothing when absent or the scheme's default
  std::string_view path() const;                     // serialized path ("/a/b", or the opaque path)
  std::optional<std::string_view> query() const;     // without "?"; nothing when absent
  std::optional<std::string_view> fragment() const;  // without "#"; nothing when absent
  bool has_opaque_path() const;
  bool is_special() const;
  std::string origin() const;  // the ASCII serialization of the origin, "null" for opaque

  // The URL Standard's API getters, as the web platform exposes them.
  std::string_view protocol() const;  // scheme + ":"
  std::string_view hostname() const;  // host, or empty
  std::string host_and_port() const;  // the API's "host" getter
  std::string port_text() const;      // the API's "port" getter
  std::string_view pathname() const { return path(); }
  std::string_view search() const;  // "?" + query, or empty
  std::string_view hash() const;    // "#" + fragment, or empty

  // Setters used by the program. Each re-encodes its input with the component's
  // percent-encode set, as the corresponding state of the parser would.
  void set_path(std::string_view path);                         // the pathname setter
  void set_query(std::optional<std::string_view> query);        // nothing: no "?" at all
  void set_fragment(std::optional<std::string_view> fragment);  // nothing: no "#" at all

  // The URL Standard's API setters (they strip a leading "?" / "#", and "" clears).
  void set_pathname(std::string_view value) { set_path(value); }
  void set_search(std::string_view value);
  void set_hash(std::string_view value);
  // The remaining API setters. Like the browser's, they ignore a value they cannot use and
  // keep what they could set before it (the host setter keeps the host of "h:99999").
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);  // the API's "host" setter: host and port
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);  // "" removes the port

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  // The serialization, with the offsets of each component inside it.
  std::string href_;
  std::uint32_t scheme_end_ = 0;    // index of ":"
  std::uint32_t username_end_ = 0;  // end of the user name
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  // A default-constructed Url is empty: no query, no fragment.
  std::uint32_t query_start_ = UINT32_MAX;     // index of "?", or UINT32_MAX
  std::uint32_t fragment_start_ = UINT32_MAX;  // index of "#", or UINT32_MAX
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

}  // namespace zanvo::base
