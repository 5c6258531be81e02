// URL parsing speed: this parser against libcurl's URL API on the same inputs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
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

// The valid absolute inputs of the web-platform-tests data.
const std::vector<std::string>& wpt_inputs() {
  static const std::vector<std::string> inputs = [] {
    std::ifstream in(ZANVO_CONFORMANCE_DIR "/wpt-url/urltestdata.json");
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> out;
    for (const auto& test : nlohmann::json::parse(replace_lone_surrogates(ss.str()))) {
      if (!test.is_object() || test.value("failure", false)) continue;
      if (test.contains("base") && !test["base"].is_null()) continue;
      out.push_back(test["input"].get<std::string>());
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
      // CURLU_NON_SUPPORT_SCHEME: any scheme; CURLU_URLENCODE: encode as a URL parser must.
      const CURLUcode rc = curl_url_set(handle, CURLUPART_URL, input.c_str(),
                                        CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
      failures += rc == CURLUE_OK ? 0 : 1;
      benchmark::DoNotOptimize(rc);
    }
  }
  curl_url_cleanup(handle);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.counters["failed"] = static_cast<double>(failures / state.iterations());
}

// Parsing and reading back the serialization, which this parser has already built.
void parse_and_serialize_with_curl(benchmark::State& state,
                                   const std::vector<std::string>& inputs) {
  CURLU* handle = curl_url();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      char* href = nullptr;
      if (curl_url_set(handle, CURLUPART_URL, input.c_str(),
                       CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK &&
          curl_url_get(handle, CURLUPART_URL, &href, 0) == CURLUE_OK) {
        benchmark::DoNotOptimize(href);
        curl_free(href);
      }
    }
  }
  curl_url_cleanup(handle);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}

void BM_Zanvo_Wpt(benchmark::State& state) { parse_with_zanvo(state, wpt_inputs()); }
void BM_Curl_Wpt(benchmark::State& state) { parse_with_curl(state, wpt_inputs()); }
void BM_CurlWithHref_Wpt(benchmark::State& state) {
  parse_and_serialize_with_curl(state, wpt_inputs());
}
void BM_Zanvo_Typical(benchmark::State& state) { parse_with_zanvo(state, typical_inputs()); }
void BM_Curl_Typical(benchmark::State& state) { parse_with_curl(state, typical_inputs()); }
void BM_CurlWithHref_Typical(benchmark::State& state) {
  parse_and_serialize_with_curl(state, typical_inputs());
}

// Which valid inputs each parser refuses, and why, before any timing: a parser that refuses
// more does less work, so the speeds compare only beside these counts.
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

void report_refusals() {
  const auto& inputs = wpt_inputs();
  std::vector<std::string> zanvo_refused;
  std::size_t curl_refused = 0;
  CURLU* handle = curl_url();
  for (const auto& input : inputs) {
    if (!zanvo::base::Url::parse(input)) zanvo_refused.push_back(input);
    if (curl_url_set(handle, CURLUPART_URL, input.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
      ++curl_refused;
    }
  }
  curl_url_cleanup(handle);
  std::printf("valid absolute inputs of the web-platform-tests data: %zu\n", inputs.size());
  std::printf(
      "refused by libcurl's URL API: %zu (it parses RFC 3986 URLs, not the inputs a "
      "browser accepts)\n",
      curl_refused);
  std::printf("refused by this parser: %zu\n", zanvo_refused.size());
  for (const auto& input : zanvo_refused) {
    const char* why = "NOT EXPLAINED: a conformance fault to look into";
    for (const auto& known : kKnownRefusals) {
      if (input == known.input) why = known.why;
    }
    std::printf("  %s\n    %s\n", nlohmann::json(input).dump().c_str(), why);
  }
  std::printf("\n");
  std::fflush(stdout);
}

BENCHMARK(BM_Zanvo_Wpt);
BENCHMARK(BM_Curl_Wpt);
BENCHMARK(BM_CurlWithHref_Wpt);
BENCHMARK(BM_Zanvo_Typical);
BENCHMARK(BM_Curl_Typical);
BENCHMARK(BM_CurlWithHref_Typical);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  report_refusals();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
