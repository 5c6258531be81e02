// The cost of one navigation decision beside the cost of parsing the same address once.
// The pure decision (classify_address) must cost less than a parse; the full handler adds
// what an outside address really does: the sign-in start's random values and challenge,
// token stripping and the hand-over to the (recording) system opener.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/url.h"
#include "firstparty/home.h"
#include "shell/link_policy.h"
#include "signin/pending.h"
#include "support/test_app.h"
#include "zanvo/build_settings.h"

namespace {

using namespace zanvo;

const std::string kFirstParty =
    std::string("https://") + settings::kAppHost + "/deals/42/notes?tab=activity#note-3";
const std::string kOutside = "https://docs.example.com/guide/getting-started?ref=zanvo#install";
const std::string kInternal = "zanvo-app://localhost/index.html";

const std::string& address(int which) {
  switch (which) {
    case 0:
      return kFirstParty;
    case 1:
      return kOutside;
    default:
      return kInternal;
  }
}

void BM_ParseAddress(benchmark::State& state) {
  const std::string& text = address(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto url = base::Url::parse(text);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseAddress)->ArgName("first_outside_internal")->DenseRange(0, 2);

void BM_ClassifyAddress(benchmark::State& state) {
  const auto url = *base::Url::parse(address(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto kind = shell::classify_address(url);
    benchmark::DoNotOptimize(kind);
  }
}
BENCHMARK(BM_ClassifyAddress)->ArgName("first_outside_internal")->DenseRange(0, 2);

// The whole handler on the fake backend, as the web view calls it.
void BM_OnMainNavigation(benchmark::State& state) {
  auto home = std::make_shared<firstparty::Home>();
  auto test = testing::TestApp::make([&](platform::Builder& builder) {
    builder.manage(home);
    builder.manage(std::make_shared<signin::PendingSignIn>());
  });
  home->url = base::Url::parse(std::string("https://") + settings::kAppHost + "/");
  const auto url = *base::Url::parse(address(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    bool stays = shell::on_main_navigation(*test.app, url, platform::Gesture::kUser);
    benchmark::DoNotOptimize(stays);
    if (test.backend->opened.size() >= 4096) {
      state.PauseTiming();
      test.backend->opened.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_OnMainNavigation)->ArgName("first_outside_internal")->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
