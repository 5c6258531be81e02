/*
 * Covers building the updater from settings, checking endpoints for an update, downloading and
 * installing it, and the time and size bounds on both. Most tests replace the network with
 * FakeServer: its client() records each request and returns the queued outcome with the same
 * index. A test therefore fills answers before the call and reads requests after it. The install
 * tests work in a fresh temporary folder holding a bundle whose executable reads "old". They count
 * calls to the install system's device_of to show that a failure came before any disk step. The
 * last test uses a real loopback server that stays silent, so it exercises http::send with short
 * limits.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/unique_fd.h"
#include "platform/facilities.h"
#include "platform/updater.h"
#include "platform/updater/check.h"
#include "support/loopback.h"
#include "support/test_app.h"
#include "update_test_files.h"

namespace zanvo::platform::updater {
namespace {

namespace fs = std::filesystem;
using update_testing::demo_pubkey;
using update_testing::fixture_base64;
using update_testing::read_fixture;

// The single message expected for every bad status or unreadable manifest during a check.
constexpr const char* kNoRelease = "Could not fetch a valid release JSON from the remote";

// An HTTP client that records each request and answers from a queue.
struct FakeServer {
  std::vector<http::Request> requests;
  std::vector<http::Outcome> answers;

  // A completed response with no headers; failure stays at its default value.
  static http::Outcome answer(long status, std::string body, std::string reason = "") {
    http::Outcome outcome;
    outcome.response = http::Response{status, std::move(reason), {}, std::move(body)};
    return outcome;
  }
  // An outcome without a response whose detail is what the tests expect as the error text.
  static http::Outcome unreachable(std::string detail) {
    http::Outcome outcome;
    outcome.failure = http::Failure::kNetwork;
    outcome.detail = std::move(detail);
    return outcome;
  }

  // The lambda captures this, so the server must outlive each use of the returned Send; tests
  // reassign the object in place, which keeps the address. The nth request receives answers[n-1],
  // and at() throws when more requests arrive than answers were queued. With a progress callback
  // the body is reported in two chunks with its total; a 5-byte body gives chunks of 2 and 3, each
  // with total 5.
  Send client() {
    return [this](const http::Request& request) {
      requests.push_back(request);
      http::Outcome outcome = answers.at(requests.size() - 1);
      if (outcome.response && request.on_chunk) {
        const std::string& body = outcome.response->body;
        std::size_t half = body.size() / 2;
        request.on_chunk(half, body.size());
        request.on_chunk(body.size() - half, body.size());
      }
      return outcome;
    };
  }
};

std::string header(const http::Request& request, const std::string& name) {
  std::string found;
  int count = 0;
  for (const auto& [key, value] : request.headers) {
    if (base::equals_ignoring_ascii_case(key, name)) {
      found = value;
      ++count;
    }
  }
  return count == 1 ? found : (count == 0 ? "<none>" : "<repeated>");
}

// A bundle folder for the checks, made once for the test program and removed at its end.
const fs::path& test_bundle() {
  struct Folder {
    fs::path path;
    Folder() {
      std::string templ = (fs::temp_directory_path() / "zanvo-check-bundle-XXXXXX").native();
      if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary folder");
      path = fs::path(templ) / "Zanvo";
      update_testing::make_bundle(path, "#!/bin/sh\n");
    }
    ~Folder() { fs::remove_all(path.parent_path()); }
  };
  static const Folder folder;
  return folder.path;
}

const BundleIdentity kIdentity{"Zanvo", "ai.zanvo.desktop", "Zanvo"};

// Fixes current version 0.1.0, a linux/x86_64/app target and a placeholder pubkey; the check tests
// expect that pubkey to reach the Update unchanged.
Updater::Settings settings_for(std::vector<std::string> endpoints) {
  Updater::Settings settings;
  settings.endpoints = std::move(endpoints);
  settings.pubkey = "PUBKEY";
  settings.current_version = base::Version::parse("0.1.0").value();
  settings.target = TargetWords{"linux", "x86_64", "app"};
  settings.bundle_path = test_bundle();
  settings.bundle = kIdentity;
  return settings;
}

// A manifest with a single platform entry under platform_key, using the URL and signature that
// DecidesFromTheAnswer expects in an offered update.
std::string manifest(const std::string& version, const std::string& platform_key) {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2024-05-01T12:00:00Z",)" +
         R"("platforms":{")" + platform_key +
         R"(":{"url":"https://dl.test/Zanvo.tar.gz","signature":"U0lH"}}})";
}

// Endpoints must form a non-empty array, and null settings, a missing key or a non-array all
// report no endpoints. Each endpoint is checked, so one insecure entry after a secure one still
// fails. Plain http passes only with the flag set to boolean true, under either spelling; the
// string "true" or false keeps it refused. A text without a scheme, or a non-text entry, is not a
// valid URL.
TEST(UpdaterBuildTest, ReadsTheSettings) {
  const base::Version current = base::Version::parse("0.1.0").value();
  const TargetWords words{"linux", "x86_64", "app"};
  const char* no_endpoints = "Updater does not have any endpoints set.";
  const char* insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    const char* name;
    const char* settings;
    const char* error;  // nullptr: builds
  };
  const Case cases[] = {
      {"https endpoint", R"({"endpoints":["https://b.test/latest.json"],"pubkey":"k"})", nullptr},
      {"no settings at all", "null", no_endpoints},
      {"no endpoints key", R"({"pubkey":"k"})", no_endpoints},
      {"empty endpoints", R"({"endpoints":[]})", no_endpoints},
      {"endpoints not a list", R"({"endpoints":"https://b.test/"})", no_endpoints},
      {"http endpoint", R"({"endpoints":["http://b.test/latest.json"]})", insecure},
      {"second endpoint insecure", R"({"endpoints":["https://b.test/a","ftp://b.test/b"]})",
       insecure},
      {"http allowed (camel case)",
       R"({"endpoints":["http://b.test/"],"dangerousInsecureTransportProtocol":true})", nullptr},
      {"http allowed (hyphenated)",
       R"({"endpoints":["http://b.test/"],"dangerous-insecure-transport-protocol":true})", nullptr},
      {"only a true boolean allows http",
       R"({"endpoints":["http://b.test/"],"dangerousInsecureTransportProtocol":"true"})", insecure},
      {"explicitly false",
       R"({"endpoints":["http://b.test/"],"dangerousInsecureTransportProtocol":false})", insecure},
      {"not a URL", R"({"endpoints":["b.test/latest.json"]})",
       "The configured updater endpoint is not a valid URL."},
      {"not text", R"({"endpoints":[42]})", "The configured updater endpoint is not a valid URL."},
  };
  for (const auto& c : cases) {
    auto updater = build_updater_from(base::Json::parse(c.settings), current, words, "/opt/Z");
    if (c.error == nullptr) {
      EXPECT_TRUE(updater.ok()) << c.name << ": " << updater.error();
    } else {
      ASSERT_FALSE(updater.ok()) << c.name;
      EXPECT_EQ(updater.error(), c.error) << c.name;
    }
  }
}

// build_updater reads the "updater" section of the application's settings. The insecure endpoint
// is refused with the same text whether or not the facility is registered.
TEST(UpdaterBuildTest, BuildsFromTheApplicationsSettings) {
  auto facility = updater_facility();
  EXPECT_EQ(facility->name(), "updater");
  auto with_facility =
      testing::TestApp::make([](Builder& builder) { builder.facility(updater_facility()); });
  auto updater = build_updater(*with_facility.app);
  EXPECT_TRUE(updater.ok()) << updater.error();

  auto config = config::build_app_config(config::EmbeddedAssets::built_in()).value();
  config.facility_settings["updater"]["endpoints"] = base::Json::array({"http://b.test/x"});
  for (bool registered : {true, false}) {
    auto app = testing::TestApp::make_with(config, [&](Builder& builder) {
      if (registered) builder.facility(updater_facility());
    });
    auto insecure = build_updater(*app.app);
    ASSERT_FALSE(insecure.ok()) << "facility registered: " << registered;
    EXPECT_EQ(insecure.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

// The endpoint is sent as a GET with its placeholders filled from the settings. It asks for JSON
// and sends a user agent that ends in the current version.
TEST(UpdaterCheckTest, AsksTheEndpointForJson) {
  FakeServer server;
  server.answers = {FakeServer::answer(204, "")};
  auto settings = settings_for({"https://u.test/{{target}}/{{arch}}/{{current_version}}"});
  auto result = check_with(settings, server.client());
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(server.requests.size(), 1u);
  const http::Request& request = server.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://u.test/linux/x86_64/0.1.0");
  EXPECT_EQ(header(request, "Accept"), "application/json");
  EXPECT_EQ(request.user_agent, "zanvo-updater/0.1.0");

  // Configured headers go along, and a configured Accept header wins.
  settings.headers = {{"accept", "text/plain"}, {"X-Channel", "beta"}};
  // A fresh server clears the recorded requests and queued answers, so index 0 below is the second
  // check's request.
  server = FakeServer{};
  server.answers = {FakeServer::answer(204, "")};
  ASSERT_TRUE(check_with(settings, server.client()).ok());
  EXPECT_EQ(header(server.requests[0], "Accept"), "text/plain");
  EXPECT_EQ(header(server.requests[0], "X-Channel"), "beta");
}

// The version is judged before the platform is chosen. An older or equal release with no entry for
// this platform is simply "no update", while a newer one without our key gives the fallback error.
// HTTP and manifest faults give kNoRelease, and a transport failure gives its own detail text.
TEST(UpdaterCheckTest, DecidesFromTheAnswer) {
  struct Case {
    const char* name;
    http::Outcome answer;
    const char* error;  // nullptr: no error
    bool update;
  };
  const std::vector<Case> cases = {
      {"204: no update", FakeServer::answer(204, ""), nullptr, false},
      {"newer for the bundle key", FakeServer::answer(200, manifest("0.2.0", "linux-x86_64-app")),
       nullptr, true},
      {"newer for system and architecture",
       FakeServer::answer(200, manifest("v0.2.0", "linux-x86_64")), nullptr, true},
      {"same version", FakeServer::answer(200, manifest("0.1.0", "linux-x86_64")), nullptr, false},
      {"older version", FakeServer::answer(200, manifest("0.0.9", "linux-x86_64")), nullptr, false},
      {"older, no platform for us", FakeServer::answer(200, manifest("0.0.9", "darwin-x86_64")),
       nullptr, false},
      {"newer, no platform for us", FakeServer::answer(200, manifest("0.2.0", "darwin-x86_64")),
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       false},
      {"not found", FakeServer::answer(404, "missing"), kNoRelease, false},
      {"server error", FakeServer::answer(500, manifest("0.2.0", "linux-x86_64")), kNoRelease,
       false},
      {"junk body", FakeServer::answer(200, "<html>"), kNoRelease, false},
      {"bad pub_date",
       FakeServer::answer(200, R"({"version":"0.2.0","pub_date":"May 1","url":"https://d.test/",)"
                               R"("signature":"s"})"),
       kNoRelease, false},
      {"unreachable", FakeServer::unreachable("Could not resolve host: u.test"),
       "Could not resolve host: u.test", false},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.answers = {c.answer};
    auto result = check_with(settings_for({"https://u.test/latest.json"}), server.client());
    if (c.error != nullptr) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    // The result is an optional update inside a Result, so ok with an empty optional means no
    // update.
    ASSERT_EQ(result->has_value(), c.update) << c.name;
    if (!c.update) continue;
    const Update& update = **result;
    EXPECT_EQ(update.version.to_string(), "0.2.0") << c.name;
    EXPECT_EQ(update.current_version.to_string(), "0.1.0") << c.name;
    EXPECT_EQ(update.download_url, "https://dl.test/Zanvo.tar.gz") << c.name;
    EXPECT_EQ(update.signature, "U0lH") << c.name;
    EXPECT_EQ(update.pubkey, "PUBKEY") << c.name;
    EXPECT_EQ(update.bundle_path, test_bundle().native()) << c.name;
    EXPECT_EQ(update.bundle.identifier, "ai.zanvo.desktop") << c.name;
    // Both accepted keys start with the 12 characters "linux-x86_64", so this holds whichever one
    // was chosen.
    EXPECT_EQ(update.target.substr(0, 12), "linux-x86_64") << c.name;
  }
}

// A 503 and an unreachable endpoint are passed over, and the third endpoint's manifest is used,
// after exactly three requests.
TEST(UpdaterCheckTest, TriesTheEndpointsInOrder) {
  FakeServer server;
  server.answers = {FakeServer::answer(503, ""), FakeServer::unreachable("timeout"),
                    FakeServer::answer(200, manifest("0.3.0", "linux-x86_64"))};
  auto result = check_with(settings_for({"https://a.test/", "https://b.test/", "https://c.test/"}),
                           server.client());
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version_text, "0.3.0");
  EXPECT_EQ(server.requests.size(), 3u);

  // When none answers, a transport failure is reported in its own words.
  server = FakeServer{};
  // When every endpoint fails, the transport detail "timeout" is reported rather than kNoRelease,
  // even though the 500 came last.
  server.answers = {FakeServer::unreachable("timeout"), FakeServer::answer(500, "")};
  auto failed = check_with(settings_for({"https://a.test/", "https://b.test/"}), server.client());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "timeout");
}

// Download, verification and installation against a scratch bundle folder.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  // Each test gets its own root holding the bundle and a separate system temp folder that must be
  // empty again after any run. The update carries a signature fixture that verifies against the
  // demo key.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zanvo-updater-test-XXXXXX").native();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    paths_.bundle = root_ / "Zanvo";
    paths_.system_temp = root_ / "tmp";
    paths_.identity = kIdentity;
    update_testing::make_bundle(paths_.bundle, "old");
    fs::create_directories(paths_.system_temp);
    update_.version = base::Version::parse("0.2.0").value();
    update_.version_text = "0.2.0";
    update_.download_url = "https://dl.test/Zanvo.tar.gz";
    update_.signature = fixture_base64("update/bundle-0.2.0.prehashed.minisig");
    update_.pubkey = demo_pubkey();
    update_.bundle_path = paths_.bundle.native();
    update_.bundle = kIdentity;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The executable's contents: "old" until an install replaces them.
  std::string installed() const {
    std::ifstream in(paths_.bundle / "Zanvo");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the download and installation; counts how often the installer touched the disk.
  base::Result<void> run(http::Outcome answer) {
    server_.answers = {std::move(answer)};
    InstallSystem system = InstallSystem::real();
    auto real_device = system.device_of;
    system.device_of = [this, real_device](const fs::path& path) {
      ++disk_steps_;
      return real_device(path);
    };
    return download_and_install_with(
        update_, server_.client(), paths_, system,
        [this](std::size_t chunk, std::optional<std::uint64_t> total) {
          chunks_.emplace_back(chunk, total.value_or(0));
        },
        [this] { ++finished_; });
  }

  fs::path root_;
  InstallPaths paths_;
  Update update_;
  FakeServer server_;
  std::vector<std::pair<std::size_t, std::uint64_t>> chunks_;
  int finished_ = 0;
  int disk_steps_ = 0;
};

// A good archive replaces the executable and is fetched as an octet stream. The two chunks from
// the server add up to the archive size, finish runs once and nothing is left in the temp folder.
TEST_F(UpdaterInstallTest, DownloadsVerifiesAndInstalls) {
  std::string archive = read_fixture("update/bundle-0.2.0.tar.gz");
  auto result = run(FakeServer::answer(200, archive));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(installed(), "#!/bin/sh\necho 'Zanvo 0.2.0'\n");
  ASSERT_EQ(server_.requests.size(), 1u);
  const http::Request& request = server_.requests[0];
  EXPECT_EQ(request.url, "https://dl.test/Zanvo.tar.gz");
  EXPECT_EQ(header(request, "Accept"), "application/octet-stream");
  EXPECT_EQ(request.user_agent, "zanvo-updater/0.1.0");
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_EQ(chunks_[0].first + chunks_[1].first, archive.size());
  EXPECT_EQ(chunks_[1].second, archive.size());
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(fs::is_empty(paths_.system_temp));
}

// The signature's trusted comment names the version with a leading "v", and it must still match
// the announced 0.2.0.
TEST_F(UpdaterInstallTest, AcceptsThePlainAlgorithmAndAVPrefix) {
  update_.signature = fixture_base64("update/bundle-0.2.0.legacy.minisig");  // "version:v0.2.0"
  auto result = run(FakeServer::answer(200, read_fixture("update/bundle-0.2.0.tar.gz")));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(installed(), "#!/bin/sh\necho 'Zanvo 0.2.0'\n");
}

// Each case must fail with its own text, leave the executable at "old", make no device_of call and
// leave the temp folder empty. An empty reason is filled from the status, e.g. 503 becomes
// "Service Unavailable", while 599 has no standard phrase and is shown alone.
TEST_F(UpdaterInstallTest, FailuresBeforeTheDiskIsTouched) {
  std::string archive = read_fixture("update/bundle-0.2.0.tar.gz");
  std::string tampered = archive;
  // Flipping one bit of the last byte keeps the length but breaks the match with the signature.
  tampered.back() = static_cast<char>(tampered.back() ^ 0x20);
  struct Case {
    const char* name;
    http::Outcome answer;
    std::string signature;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"not found", FakeServer::answer(404, "nope", "Not Found"), "",
       "Download request failed with status: 404 Not Found"},
      {"reason phrase filled in", FakeServer::answer(503, ""), "",
       "Download request failed with status: 503 Service Unavailable"},
      {"status without a standard phrase", FakeServer::answer(599, ""), "",
       "Download request failed with status: 599"},
      {"unreachable", FakeServer::unreachable("Connection refused"), "", "Connection refused"},
      {"signed with another key", FakeServer::answer(200, archive),
       fixture_base64("update/bundle-0.2.0.other-key.minisig"),
       "The signature was created with a different key than the one provided"},
      {"tampered archive", FakeServer::answer(200, tampered), "",
       "The signature verification failed"},
      {"signed for another version", FakeServer::answer(200, archive),
       fixture_base64("update/bundle-0.2.0.signed-for-0.3.0.minisig"),
       "The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
  };
  for (const auto& c : cases) {
    // The signature is swapped only for cases that bring one and restored after the run, so later
    // cases start from the good signature.
    std::string good = update_.signature;
    if (!c.signature.empty()) update_.signature = c.signature;
    server_ = FakeServer{};
    disk_steps_ = 0;
    auto result = run(c.answer);
    update_.signature = good;
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(installed(), "old") << c.name;
    EXPECT_EQ(disk_steps_, 0) << c.name;
    EXPECT_TRUE(fs::is_empty(paths_.system_temp)) << c.name;
  }
}

// With require_signed_version set, a signature that names no version is refused before anything is
// installed. The same signature is accepted once the requirement is off.
TEST_F(UpdaterInstallTest, RequiredVersionBinding) {
  update_.signature = fixture_base64("update/bundle-0.2.0.unbound.minisig");
  update_.require_signed_version = true;
  auto refused = run(FakeServer::answer(200, read_fixture("update/bundle-0.2.0.tar.gz")));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`requireSignedVersion` requires"), std::string::npos);
  EXPECT_EQ(installed(), "old");

  update_.require_signed_version = false;
  server_ = FakeServer{};
  auto accepted = run(FakeServer::answer(200, read_fixture("update/bundle-0.2.0.tar.gz")));
  EXPECT_TRUE(accepted.ok()) << accepted.error();
}

// --- Limits ---

http::Outcome stopped_by(http::Limit limit) {
  http::Outcome outcome = FakeServer::unreachable("curl's own words");
  outcome.limit = limit;
  return outcome;
}

// A single-platform manifest under the plain key, so only the version varies between cases.
std::string manifest_with_version(const std::string& version) {
  return R"({"version":")" + version +
         R"(","platforms":{"linux-x86_64":{"url":"https://dl.test/Zanvo.tar.gz","signature":"U0lH"}}})";
}

// Every check request carries a 30-second total timeout and a 1 MiB (1 << 20 bytes) body bound. A
// body over the bound is refused even when it arrived in full. Nesting 300000 arrays deep and an
// over-long version text both give kNoRelease. "1.0.0-" plus 251 letters is 257 bytes and is
// refused, while 250 letters make 256 bytes, the size expected to equal kMaxVersionTextBytes.
TEST(UpdaterCheckLimits, TheCheckIsBoundedAndEachBoundHasItsText) {
  const std::string huge_notes = R"({"version":"0.2.0","notes":")" + std::string(1 << 20, 'n') +
                                 R"(","url":"https://dl.test/x","signature":"U0lH"})";
  const std::string nested =
      R"({"version":"0.2.0","x":)" + std::string(300000, '[') + std::string(300000, ']') + "}";
  struct Case {
    const char* name;
    http::Outcome answer;
    const char* error;
  };
  const Case cases[] = {
      {"no answer in time", stopped_by(http::Limit::kTotalTime),
       "the update server did not answer within 30 seconds"},
      {"a body cut at the size bound", stopped_by(http::Limit::kTooLarge),
       "the manifest is larger than 1 MiB"},
      {"a body past the size bound that arrived anyway", FakeServer::answer(200, huge_notes),
       "the manifest is larger than 1 MiB"},
      {"nested past the depth bound", FakeServer::answer(200, nested), kNoRelease},
      {"a version text past its bound",
       FakeServer::answer(200, manifest_with_version("1.0.0-" + std::string(251, 'a'))),
       kNoRelease},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.answers = {c.answer};
    auto result = check_with(settings_for({"https://u.test/latest.json"}), server.client());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].total_timeout, std::chrono::milliseconds(30000)) << c.name;
    EXPECT_EQ(server.requests[0].max_body, std::optional<std::uint64_t>(1 << 20)) << c.name;
  }
  // A version text at its bound is still read.
  FakeServer server;
  server.answers = {
      FakeServer::answer(200, manifest_with_version("1.0.0-" + std::string(250, 'a')))};
  auto result = check_with(settings_for({"https://u.test/latest.json"}), server.client());
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version_text.size(), kMaxVersionTextBytes);
}

// The folder holds an executable but no bundle.json, and the pid in its name keeps parallel runs
// apart. A newer release is refused with kNotABundle, while the current version leads to "no
// update" without an error.
TEST(UpdaterCheckLimits, AnUpdateIsOfferedOnlyToABundle) {
  const std::string folder =
      (fs::temp_directory_path() / ("zanvo-not-a-bundle-" + std::to_string(getpid()))).native();
  fs::create_directories(folder);
  std::ofstream(folder + "/Zanvo") << "#!/bin/sh\n";
  fs::permissions(folder + "/Zanvo", fs::perms(0755));
  for (const auto& [version, offered] : {std::pair{"0.2.0", true}, std::pair{"0.1.0", false}}) {
    FakeServer server;
    server.answers = {FakeServer::answer(200, manifest_with_version(version))};
    Updater::Settings settings = settings_for({"https://u.test/latest.json"});
    settings.bundle_path = folder;
    auto result = check_with(settings, server.client());
    if (offered) {
      ASSERT_FALSE(result.ok()) << version;
      EXPECT_EQ(result.error(), kNotABundle);
    } else {
      // Nothing to install, so nothing to refuse: "No updates" as ever.
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_FALSE(result->has_value());
    }
  }
  fs::remove_all(folder);
}

// The download request has a 30-second connect timeout, a stall rule of at least 16 KiB per 30
// seconds and a 1 GiB (1 << 30 bytes) body bound. It has no total deadline. Each limit that stops
// it gives its own text, and nothing on disk changes.
TEST_F(UpdaterInstallTest, TheDownloadIsBoundedAndEachBoundHasItsText) {
  struct Case {
    const char* name;
    http::Outcome answer;
    const char* error;
  };
  const Case cases[] = {
      {"no connection in time", stopped_by(http::Limit::kConnectTime),
       "the download server could not be reached within 30 seconds"},
      {"stalled", stopped_by(http::Limit::kStalled),
       "the download stalled: less than 16 KiB arrived in 30 seconds"},
      {"past the size bound", stopped_by(http::Limit::kTooLarge),
       "the download is larger than 1 GiB"},
  };
  for (const auto& c : cases) {
    server_ = FakeServer{};
    disk_steps_ = 0;
    auto result = run(c.answer);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(installed(), "old") << c.name;
    EXPECT_EQ(disk_steps_, 0) << c.name;
    const http::Request& request = server_.requests.at(0);
    EXPECT_EQ(request.connect_timeout, std::chrono::milliseconds(30000));
    ASSERT_TRUE(request.stall_limit.has_value());
    EXPECT_EQ(request.stall_limit->window, std::chrono::milliseconds(30000));
    EXPECT_EQ(request.stall_limit->min_bytes, 16u * 1024);
    EXPECT_EQ(request.max_body, std::optional<std::uint64_t>(std::uint64_t{1} << 30));
    EXPECT_FALSE(request.total_timeout.has_value()) << "a moving download has no deadline";
  }
}

// A local server that accepts one connection, writes `head` and then holds the connection
// open, silent, until it is destroyed.
class HoldingServer {
 public:
  explicit HoldingServer(std::string head) : head_(std::move(head)) {
    auto listener = test_support::listen_on_loopback(1);
    EXPECT_TRUE(listener.fd.valid()) << "no loopback listener";
    listener_ = std::move(listener.fd);
    port_ = listener.port;
    thread_ = std::thread([this] {
      const int connection = ::accept(listener_.get(), nullptr, nullptr);
      if (connection < 0) return;
      (void)::send(connection, head_.data(), head_.size(), MSG_NOSIGNAL);
      std::unique_lock lock(mutex_);
      done_cv_.wait(lock, [this] { return done_; });
      ::close(connection);
    });
  }
  // done_ is set before the listener is shut down, so a thread already past accept is released
  // from its wait. Shutting down the listener makes a still-pending accept return, and join then
  // cannot block.
  ~HoldingServer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }

 private:
  std::string head_;
  base::UniqueFd listener_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// Runs against real sockets with 300 ms limits, and the error texts show the configured values
// rather than the defaults. A server that never answers and one that sends a partial body both hit
// the total check time. A download that sends two body bytes and stops hits the stall rule, shown
// as 1 KiB in 300 ms. The paths do not exist, which is harmless since the failure comes before any
// disk step.
TEST(UpdaterCheckLimits, ShortLimitsEndRealWaits) {
  using std::chrono::milliseconds;
  const auto real = [](const http::Request& request) { return http::send(request); };
  // A check against a server that accepts and never answers.
  {
    HoldingServer silent("");
    Updater::Settings settings = settings_for({silent.url()});
    settings.limits.check_time = milliseconds(300);
    auto result = check_with(settings, real);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the update server did not answer within 300 ms");
  }
  // A check against a manifest that trickles in: the total limit ends it too.
  {
    HoldingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"version\"");
    Updater::Settings settings = settings_for({trickle.url()});
    settings.limits.check_time = milliseconds(300);
    auto result = check_with(settings, real);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the update server did not answer within 300 ms");
  }
  // A download that starts and stops.
  {
    HoldingServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n\x1f\x8b");
    Update update;
    update.download_url = stalled.url();
    update.limits.stall_time = milliseconds(300);
    update.limits.stall_bytes = 1024;
    InstallPaths paths{"/nonexistent/Zanvo", "/nonexistent", kIdentity, {}};
    auto result =
        download_and_install_with(update, real, paths, InstallSystem::real(), nullptr, nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the download stalled: less than 1 KiB arrived in 300 ms");
  }
}

}  // namespace
}  // namespace zanvo::platform::updater
