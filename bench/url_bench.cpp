// URL parsing speed: this parser against libcurl's URL API on the same inputs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/url.h"

namespace {

// JSON "\u" escapes of lone surrogates cannot be held in UTF-8; they become U+FFFD, as a
// browser's URL API would see them.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    const int unit = unit_at(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const int next = high ? unit_at(i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 11;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

constexpr const char* kWptFile = ZANVO_CONFORMANCE_DIR "/wpt-url/urltestdata.json";

// The valid absolute inputs of the web-platform-tests data. A missing, unreadable or
// malformed file ends the benchmark with a line naming it: timing an empty set would print
// figures that mean nothing.
const std::vector<std::string>& wpt_inputs() {
  static const std::vector<std::string> inputs = [] {
    std::ifstream in(kWptFile);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    if (!in || ss.str().empty()) {
      std::fprintf(stderr, "url_bench: cannot read the URL test data %s\n", kWptFile);
      std::exit(1);
    }
    auto tests = nlohmann::json::parse(replace_lone_surrogates(ss.str()), nullptr, false);
    if (!tests.is_array()) {
      std::fprintf(stderr, "url_bench: %s is not a JSON array of URL tests\n", kWptFile);
      std::exit(1);
    }
    std::vector<std::string> out;
    for (const auto& test : tests) {
      if (!test.is_object() || test.value("failure", false)) continue;
      if (test.contains("base") && !test["base"].is_null()) continue;
      out.push_back(test["input"].get<std::string>());
    }
    if (out.empty()) {
      std::fprintf(stderr, "url_bench: %s holds no valid absolute inputs\n", kWptFile);
      std::exit(1);
    }
    return out;
  }();
  return inputs;
}

// Addresses the program handles all the time.
const std::vector<std::string>& typical_inputs() {
  static const std::vector<std::string> inputs = [] {
    std::string authorize =
        "https://backend.zanvo.test/auth/v1/authorize?provider=google&redirect_to=https%3A%2F%2F"
        "app.zanvo.test%2Fauth%2Fcallback&code_challenge=";
    authorize += std::string(43, 'A');
    authorize += "&code_challenge_method=s256&ds=";
    authorize += std::string(32, 'b');
    return std::vector<std::string>{
        "https://app.zanvo.test/dashboard?tab=1#x",
        "https://crm.zanvo.test/contacts/42",
        "https://APP.zanvo.test:443/",
        "mailto:someone@example.com?subject=Hello%20there",
        "zanvoai://open?code=abc123&ds=xyz789",
        "https://agency.zanvo.test/reports/2024/q1?from=2024-01-01&to=2024-03-31#summary",
        authorize,
    };
  }();
  return inputs;
}

constexpr unsigned int kCurlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

// Whether libcurl's URL API takes the input (any scheme; encoding what a URL parser must).
bool curl_accepts(CURLU* handle, const std::string& input) {
  return curl_url_set(handle, CURLUPART_URL, input.c_str(), kCurlFlags) == CURLUE_OK;
}

// The inputs of `all` that both parsers accept: the only set on which their speeds compare,
// since a refusal stops early and skips the work.
std::vector<std::string> accepted_by_both(const std::vector<std::string>& all) {
  CURLU* handle = curl_url();
  std::vector<std::string> out;
  for (const auto& input : all) {
    if (zanvo::base::Url::parse(input) && curl_accepts(handle, input)) out.push_back(input);
  }
  curl_url_cleanup(handle);
  return out;
}

const std::vector<std::string>& wpt_both() {
  static const std::vector<std::string> inputs = accepted_by_both(wpt_inputs());
  return inputs;
}
const std::vector<std::string>& typical_both() {
  static const std::vector<std::string> inputs = accepted_by_both(typical_inputs());
  return inputs;
}

// This parser builds the serialization while it parses; taking a copy of it gives the
// caller an owned string, as curl_url_get does.
void parse_and_serialize_with_zanvo(benchmark::State& state,
                                    const std::vector<std::string>& inputs) {
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = zanvo::base::Url::parse(input);
      if (!url) {
        ++failures;
        continue;
      }
      std::string href = url->href();
      benchmark::DoNotOptimize(href);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.counters["failed"] = static_cast<double>(failures / state.iterations());
}

void parse_and_serialize_with_curl(benchmark::State& state,
                                   const std::vector<std::string>& inputs) {
  CURLU* handle = curl_url();
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      char* href = nullptr;
      if (curl_accepts(handle, input) &&
          curl_url_get(handle, CURLUPART_URL, &href, 0) == CURLUE_OK) {
        benchmark::DoNotOptimize(href);
        curl_free(href);
      } else {
        ++failures;
      }
    }
  }
  curl_url_cleanup(handle);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.counters["failed"] = static_cast<double>(failures / state.iterations());
}

// Parsing alone, on the same common inputs: what each costs before anything reads the result.
void parse_with_zanvo(benchmark::State& state, const std::vector<std::string>& inputs) {
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = zanvo::base::Url::parse(input);
      failures += url ? 0 : 1;
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.counters["failed"] = static_cast<double>(failures / state.iterations());
}

void parse_with_curl(benchmark::State& state, const std::vector<std::string>& inputs) {
  CURLU* handle = curl_url();
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      const bool ok = curl_accepts(handle, input);
      failures += ok ? 0 : 1;
      benchmark::DoNotOptimize(ok);
    }
  }
  curl_url_cleanup(handle);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.counters["failed"] = static_cast<double>(failures / state.iterations());
}

// The headline pairs: parse and serialize, on the inputs both accept.
void BM_Zanvo_ParseHref_WptBoth(benchmark::State& state) {
  parse_and_serialize_with_zanvo(state, wpt_both());
}
void BM_Curl_ParseHref_WptBoth(benchmark::State& state) {
  parse_and_serialize_with_curl(state, wpt_both());
}
void BM_Zanvo_ParseHref_TypicalBoth(benchmark::State& state) {
  parse_and_serialize_with_zanvo(state, typical_both());
}
void BM_Curl_ParseHref_TypicalBoth(benchmark::State& state) {
  parse_and_serialize_with_curl(state, typical_both());
}
// Parsing alone, on the same inputs.
void BM_Zanvo_Parse_WptBoth(benchmark::State& state) { parse_with_zanvo(state, wpt_both()); }
void BM_Curl_Parse_WptBoth(benchmark::State& state) { parse_with_curl(state, wpt_both()); }

// Which valid inputs each parser refuses, and why, before any timing: those inputs are left
// out of the timed sets.
struct KnownRefusal {
  const char* input;
  const char* why;
};
// Refusals this parser makes on purpose; each is also a listed known failure of the unit
// tests' run of the same data (tests/unit/base/url_wpt_test.cpp).
constexpr const char* kSnowmanHost =
    "the host decodes to U+2603, valid under UTS #46 as the URL Standard applies it (expected "
    "xn--n3h) but disallowed by IDNA2008, which libidn2 applies: a conformance fault, known "
    "and kept (it fails closed: the address is refused, never misread)";
constexpr KnownRefusal kKnownRefusals[] = {
    {"https://%e2%98%83", kSnowmanHost},
    {"ftp://%e2%98%83", kSnowmanHost},
};

void report_refusals(const char* set, const std::vector<std::string>& inputs,
                     const std::vector<std::string>& both) {
  std::vector<std::string> zanvo_refused;
  std::vector<std::pair<std::string, std::string>> curl_refused;
  CURLU* handle = curl_url();
  for (const auto& input : inputs) {
    if (!zanvo::base::Url::parse(input)) zanvo_refused.push_back(input);
    const CURLUcode rc = curl_url_set(handle, CURLUPART_URL, input.c_str(), kCurlFlags);
    if (rc != CURLUE_OK) curl_refused.emplace_back(input, curl_url_strerror(rc));
  }
  curl_url_cleanup(handle);
  std::printf("%s: %zu valid inputs, %zu accepted by both parsers (the timed set)\n", set,
              inputs.size(), both.size());
  std::printf("  refused by this parser: %zu\n", zanvo_refused.size());
  for (const auto& input : zanvo_refused) {
    const char* why = "NOT EXPLAINED: a conformance fault to look into";
    for (const auto& known : kKnownRefusals) {
      if (input == known.input) why = known.why;
    }
    std::printf("    %s\n      %s\n", nlohmann::json(input).dump().c_str(), why);
  }
  std::printf(
      "  refused by libcurl's URL API: %zu (it parses RFC 3986 URLs, not every input a "
      "browser accepts)\n",
      curl_refused.size());
  for (const auto& [input, why] : curl_refused) {
    std::printf("    %s  (%s)\n",
                nlohmann::json(input)
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    .c_str(),
                why.c_str());
  }
  std::printf("\n");
}

BENCHMARK(BM_Zanvo_ParseHref_WptBoth);
BENCHMARK(BM_Curl_ParseHref_WptBoth);
BENCHMARK(BM_Zanvo_ParseHref_TypicalBoth);
BENCHMARK(BM_Curl_ParseHref_TypicalBoth);
BENCHMARK(BM_Zanvo_Parse_WptBoth);
BENCHMARK(BM_Curl_Parse_WptBoth);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  report_refusals("web-platform-tests data, valid absolute inputs", wpt_inputs(), wpt_both());
  report_refusals("typical addresses of the program", typical_inputs(), typical_both());
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
