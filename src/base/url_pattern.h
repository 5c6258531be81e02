// URL patterns, compiled once and matched against parsed URLs.
//
// Supported: "scheme://host/path" where scheme and host are literal and the path is literal
// or ends in "*"; the components the pattern leaves out take the defaults of a pattern built
// from a constructor string (query, fragment, user name and password match anything; the port
// must be empty). Anything else fails to compile; nothing is ever matched silently.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace zanvo::base {

class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string hostname_;
  std::string path_prefix_;  // the literal part of the path
  bool path_wildcard_ = false;
};

}  // namespace zanvo::base
