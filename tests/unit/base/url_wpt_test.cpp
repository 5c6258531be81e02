// The web-platform-tests URL data, run through the parser and the setters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/url.h"

namespace zanvo::base {
namespace {

using nlohmann::json;

// The data files use JSON "\u" escapes for lone surrogates, which a UTF-8 string cannot hold
// (nlohmann::json rejects them). A browser's URL API turns them into U+FFFD before parsing,
// so the loader does the same.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    const int unit = hex_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = hex_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

json load(const std::string& name) {
  std::ifstream in(std::string(ZANVO_CONFORMANCE_DIR) + "/wpt-url/" + name);
  if (!in) ADD_FAILURE() << "cannot read " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(replace_lone_surrogates(ss.str()));
}

// The getters the web platform exposes, by the names the data files use.
std::string getter(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin();
  if (name == "protocol") return std::string(url.protocol());
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "host") return url.host_and_port();
  if (name == "hostname") return std::string(url.hostname());
  if (name == "port") return url.port_text();
  if (name == "pathname") return std::string(url.pathname());
  if (name == "search") return std::string(url.search());
  if (name == "hash") return std::string(url.hash());
  ADD_FAILURE() << "unknown getter " << name;
  return {};
}

void set(Url& url, const std::string& name, const std::string& value) {
  if (name == "protocol") return url.set_protocol(value);
  if (name == "username") return url.set_username(value);
  if (name == "password") return url.set_password(value);
  if (name == "host") return url.set_host(value);
  if (name == "hostname") return url.set_hostname(value);
  if (name == "port") return url.set_port(value);
  if (name == "pathname") return url.set_pathname(value);
  if (name == "search") return url.set_search(value);
  if (name == "hash") return url.set_hash(value);
  ADD_FAILURE() << "unknown setter " << name;
}

// Cases that still fail, each with its reason. They are asserted to fail so that a fix shows
// up here and the list cannot go stale. All of them come from libidn2, which checks labels
// against IDNA2008's code point table and carries older Unicode data than the URL Standard's
// UTS #46 processing expects.
const std::map<std::string, std::string>& known_url_failures() {
  static const std::map<std::string, std::string> failures = {
      {R"(input "ftp://%e2%98%83")", "U+2603 is valid in UTS #46 but disallowed by IDNA2008"},
      {R"(input "https://%e2%98%83")", "U+2603 is valid in UTS #46 but disallowed by IDNA2008"},
  };
  return failures;
}

const std::map<std::string, std::string>& known_toascii_failures() {
  static const std::map<std::string, std::string> failures = {
      {"a\u2020--", "U+2020 disallowed by IDNA2008; libidn2 also applies the hyphen rules"},
      {"-\u2020", "U+2020 disallowed by IDNA2008; libidn2 also applies the hyphen rules"},
      {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
       "U+2020 disallowed by IDNA2008; libidn2 also limits labels to 63 octets"},
      {"www.lookout\u2027net", "U+2027 disallowed by IDNA2008"},
      {"look\u180eout.net", "U+180E is ignored by newer UTS #46 data, disallowed in libidn2's"},
      {"look\u206bout.net", "U+206B is ignored by newer UTS #46 data, disallowed in libidn2's"},
      {"\u2665.net", "U+2665 disallowed by IDNA2008"},
      {"\u04c0.com", "U+04C0 maps to U+04CF in newer UTS #46 data, disallowed in libidn2's"},
      {"\U0002F868.com", "U+2F868 maps to U+36FC in newer UTS #46 data, disallowed in libidn2's"},
      {"\u2183.com", "U+2183 disallowed by IDNA2008"},
      {"\u1e9e.com", "libidn2's older UTS #46 data maps U+1E9E to \"ss\", newer to U+00DF"},
      {"\u1e9e.foo.com", "libidn2's older UTS #46 data maps U+1E9E to \"ss\", newer to U+00DF"},
  };
  return failures;
}

std::string case_name(const json& test) {
  std::string name = "input " + json(test["input"]).dump();
  if (test.contains("base") && !test["base"].is_null()) name += " base " + test["base"].dump();
  return name;
}

// Returns the first mismatch between `test` and the parse result, or "" when it passes.
std::string check_url_case(const json& test) {
  const std::string input = test["input"];
  std::optional<Url> base;
  if (test.contains("base") && !test["base"].is_null()) {
    base = Url::parse(test["base"].get<std::string>());
    if (!base) return "the base does not parse";
  }
  const auto url = Url::parse(input, base ? &*base : nullptr);
  const bool failure = test.value("failure", false);
  if (failure) return url ? "parsed as " + url->href() + " but must fail" : "";
  if (!url) return "failed to parse";
  std::string mismatches;
  for (const char* key : {"href", "origin", "protocol", "username", "password", "host", "hostname",
                          "port", "pathname", "search", "hash"}) {
    if (!test.contains(key)) continue;
    const std::string got = getter(*url, key);
    if (got != test[key].get<std::string>()) {
      mismatches +=
          std::string(key) + ": got " + json(got).dump() + " want " + test[key].dump() + "; ";
    }
  }
  // Idempotence: the serialization parses to itself.
  const auto again = Url::parse(url->href());
  if (!again || again->href() != url->href()) mismatches += "href does not re-parse to itself; ";
  return mismatches;
}

TEST(UrlWpt, UrlTestData) {
  const json data = load("urltestdata.json");
  std::size_t ran = 0;
  for (const json& test : data) {
    if (!test.is_object()) continue;
    ++ran;
    const std::string name = case_name(test);
    const std::string mismatch = check_url_case(test);
    if (known_url_failures().count(name)) {
      EXPECT_FALSE(mismatch.empty()) << name << " is listed as a known failure but passes";
      continue;
    }
    EXPECT_TRUE(mismatch.empty()) << name << ": " << mismatch;
  }
  EXPECT_GT(ran, 800u);
}

TEST(UrlWpt, Setters) {
  const json data = load("setters_tests.json");
  for (const auto& [attribute, tests] : data.items()) {
    if (attribute == "comment" || attribute == "href") continue;
    for (const json& test : tests) {
      const std::string href = test["href"];
      const std::string value = test["new_value"];
      auto url = Url::parse(href);
      ASSERT_TRUE(url) << attribute << " setter: " << href << " does not parse";
      set(*url, attribute, value);
      for (const auto& [key, want] : test["expected"].items()) {
        EXPECT_EQ(getter(*url, key), want.get<std::string>())
            << attribute << " setter on " << json(href).dump() << " with " << json(value).dump()
            << ": getter " << key;
      }
    }
  }
}

TEST(UrlWpt, ToAscii) {
  const json data = load("toascii.json");
  for (const json& test : data) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    const json& want = test["output"];
    const std::string name = "toascii " + json(input).dump();
    std::string mismatch;
    // As the data's own harness does: the name as a host of a special URL.
    const auto url = Url::parse("https://" + input + "/x");
    if (want.is_null()) {
      if (url) mismatch = "parsed to host " + std::string(url->hostname()) + " but must fail";
    } else if (!url) {
      mismatch = "failed, want " + want.get<std::string>();
    } else if (url->hostname() != want.get<std::string>()) {
      mismatch = "got " + std::string(url->hostname()) + " want " + want.get<std::string>();
    }
    // The hostname setter must agree: a failure leaves the host unchanged.
    auto target = Url::parse("https://x/x");
    target->set_hostname(input);
    const std::string expect_host = want.is_null() ? "x" : want.get<std::string>();
    if (target->hostname() != expect_host) {
      mismatch += " (hostname setter gave " + std::string(target->hostname()) + ")";
    }
    if (known_toascii_failures().count(input)) {
      EXPECT_FALSE(mismatch.empty()) << name << " is listed as a known failure but passes";
      continue;
    }
    EXPECT_TRUE(mismatch.empty()) << name << ": " << mismatch;
  }
}

TEST(UrlWpt, PercentEncodingUtf8) {
  // The data lists the bytes for several document encodings; this program only ever parses
  // with UTF-8, so only the "utf-8" column applies. Other encodings are skipped on purpose.
  const json data = load("percent-encoding.json");
  for (const json& test : data) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    const std::string want = test["output"]["utf-8"];
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url) << json(input).dump();
    EXPECT_EQ(url->query().value_or("<none>"), want) << "query of " << json(input).dump();
    EXPECT_EQ(url->fragment().value_or("<none>"), want) << "fragment of " << json(input).dump();
  }
}

}  // namespace
}  // namespace zanvo::base
