// The release script and the updater agree: a release made by scripts/release.sh is offered,
// verified and installed by the updater with the built-in key. And the script releases only a
// build configured for real: its own update key, no reserved .test host, an optimised build
// type and the program's own version; --demo lifts those checks for test releases.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"
#include "update_test_files.h"
#include "zanvo/build_settings.h"

namespace zanvo::platform::updater {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The settings of a fake build folder, as its generated header and its cache give them.
struct FakeBuild {
  std::string app_host = "app.zanvo.example";
  std::string backend_host = "backend.zanvo.example";
  std::string maker_url = "https://zanvo.example/";
  std::string pubkey;  // the base64 text of a public-key file
  std::string anon_key = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.cmVsZWFzZS10ZXN0";
  std::string version = "0.1.0";
  std::string build_type = "Release";
  bool settings = true;        // whether the generated header and the cache exist
  bool binary_has_key = true;  // whether the executable carries `pubkey`
};

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zanvo-release-test-XXXXXX").native();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // A key of the maker's own, made for this test.
    const std::string command = "minisign -G -W -p " + quote((root_ / "own.pub").native()) +
                                " -s " + quote((root_ / "own.key").native()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "minisign could not make a key";
    own_pubkey_ = base64_of(read_file(root_ / "own.pub"));
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string base64_of(const std::string& text) { return base::base64::encode(text); }

  // A build folder holding an executable with symbols and debug info (a small program of this
  // build), a desktop module beside it, and the settings `build` describes.
  fs::path make_build(const std::string& name, const FakeBuild& build) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder / "generated" / "zanvo");
    fs::copy_file(ZANVO_EXECUTABLE_PROBE, folder / "Zanvo");
    fs::copy_file(ZANVO_EXECUTABLE_PROBE, folder / "libzanvo-desktop.so");
    if (build.binary_has_key) std::ofstream(folder / "Zanvo", std::ios::app) << build.pubkey;
    if (build.settings) {
      std::ofstream(folder / "generated" / "zanvo" / "build_settings.h")
          << "inline constexpr const char* kAppHost = \"" << build.app_host << "\";\n"
          << "inline constexpr const char* kCrmHost = \"crm.zanvo.example\";\n"
          << "inline constexpr const char* kAgencyHost = \"agency.zanvo.example\";\n"
          << "inline constexpr const char* kBackendHost = \"" << build.backend_host << "\";\n"
          << "inline constexpr const char* kBackendAnonKey = \"" << build.anon_key << "\";\n"
          << "inline constexpr const char* kUpdatePubkey = \"" << build.pubkey << "\";\n"
          << "inline constexpr const char* kMakerUrl = \"" << build.maker_url << "\";\n"
          << "inline constexpr HostSetting kHostSettings[] = {\n"
          << "    {\"AppHost\", kAppHost, HostKind::kApplication},\n"
          << "    {\"CrmHost\", kCrmHost, HostKind::kApplication},\n"
          << "    {\"AgencyHost\", kAgencyHost, HostKind::kApplication},\n"
          << "    {\"BackendHost\", kBackendHost, HostKind::kBackend},\n"
          << "    {\"MakerUrl\", kMakerUrl, HostKind::kAddress},\n"
          << "};\n"
          << "inline constexpr const char* kVersion = \"" << build.version << "\";\n";
      std::ofstream(folder / "CMakeCache.txt")
          << "CMAKE_BUILD_TYPE:STRING=" << build.build_type << "\n";
    }
    return folder / "Zanvo";
  }

  // Runs the script; its standard error is kept in `said_`.
  int release(const std::string& arguments, const fs::path& binary, const fs::path& key) {
    const fs::path said = root_ / "said.txt";
    const std::string command =
        quote(std::string(ZANVO_SOURCE_DIR) + "/scripts/release.sh") + " " + arguments + " --key " +
        quote(key.native()) + " --base-url https://dl.test/releases/ --binary " +
        quote(binary.native()) + " --out " + quote((root_ / "out").native()) +
        " --notes 'test notes' >/dev/null 2>" + quote(said.native());
    const int status = std::system(command.c_str());
    said_ = read_file(said);
    return status;
  }

  fs::path demo_key() const { return fs::path(ZANVO_FIXTURES_DIR) / "demo-update.key"; }
  std::string demo_pubkey() const {
    return base64_of(read_file(fs::path(ZANVO_FIXTURES_DIR) / "demo-update.pub"));
  }

  fs::path root_;
  std::string own_pubkey_;
  std::string said_;
};

// A test release of the local profile (the demo key), labelled as a newer version.
TEST_F(ReleaseTest, ReleaseInstallsThroughTheUpdater) {
  FakeBuild build;
  build.pubkey = demo_pubkey();
  const fs::path binary = make_build("demo-build", build);
  ASSERT_EQ(release("--demo --version 0.2.0", binary, demo_key()), 0) << said_;
  EXPECT_NE(said_.find("labelled 0.2.0, while the program reports 0.1.0"), std::string::npos)
      << said_;

  auto manifest = parse_manifest(read_file(root_ / "out/latest.json"));
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->notes, "test notes");
  EXPECT_TRUE(is_update(base::Version::parse("0.1.0").value(), manifest->version));
  auto target = build_target().value();
  auto selected =
      select_release(*manifest, platform_keys(target.os, target.arch, target.bundle_type));
  ASSERT_TRUE(selected.ok()) << selected.error();
  EXPECT_EQ(selected->target, target.os + "-" + target.arch + "-app");
  const std::string name = "Zanvo_0.2.0_linux-" + target.arch + ".tar.gz";
  EXPECT_EQ(selected->url, "https://dl.test/releases/" + name);

  std::string archive = read_file(root_ / "out" / name);
  auto comment = minisign::verify(archive, selected->signature, settings::kUpdatePubkey);
  ASSERT_TRUE(comment.ok()) << comment.error();
  EXPECT_NE(comment->find("file:" + name), std::string::npos) << *comment;
  EXPECT_TRUE(minisign::check_signed_version(*comment, manifest->version_text, true).ok());

  InstallPaths paths{root_ / "apps/Zanvo", root_, {"Zanvo", "ai.zanvo.desktop", "Zanvo"}, {}};
  update_testing::make_bundle(paths.bundle, "old");
  // The release is a bundle: its one folder holds the executable, its desktop module, the
  // mark, the script that installs the launcher entry and the icons folder with three icons.
  auto summary = scan_bundle_archive(archive, {});
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->entries, 9u);
  auto installed = install_bundle(archive, paths);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(fs::status(paths.bundle / "Zanvo").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(paths.bundle / "install-desktop-entry.sh").permissions(), fs::perms(0755));
  EXPECT_EQ(read_file(paths.bundle / "install-desktop-entry.sh"),
            read_file(fs::path(ZANVO_SOURCE_DIR) / "scripts" / "install-desktop-entry.sh"));
  EXPECT_EQ(read_file(paths.bundle / "bundle.json"), update_testing::kBundleMark);
  EXPECT_TRUE(check_bundle(paths.bundle, paths.identity).ok());
  // The executable and the module are stripped, and still run; their debug info lies beside
  // the archive.
  for (const char* file : {"Zanvo", "libzanvo-desktop.so"}) {
    const std::string bytes = read_file(paths.bundle / file);
    EXPECT_EQ(bytes.substr(0, 4),
              "\x7f"
              "ELF")
        << file;
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << file << " keeps its debug info";
    EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << file << " keeps its symbol table";
    EXPECT_LT(bytes.size(), fs::file_size(binary)) << file;
  }
  // The small program stands for the executable: without arguments it ends with status 2.
  const std::string run_it = quote((paths.bundle / "Zanvo").native()) + " >/dev/null 2>&1";
  const int status = std::system(run_it.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const fs::path debug = root_ / "out" / ("Zanvo_0.2.0_linux-" + target.arch + ".debug.tar.gz");
  // A build without debug info (a Release build of the tests) has none to keep.
  if (read_file(binary).find(".debug_info") == std::string::npos) {
    EXPECT_FALSE(fs::exists(debug));
    return;
  }
  ASSERT_TRUE(fs::exists(debug));
  const std::string listing =
      "tar -tzf " + quote(debug.native()) + " >" + quote((root_ / "listing.txt").native());
  ASSERT_EQ(std::system(listing.c_str()), 0);
  EXPECT_EQ(read_file(root_ / "listing.txt"),
            "debug/\ndebug/Zanvo.debug\ndebug/libzanvo-desktop.so.debug\n");
}

// A build configured for real is released under the program's own version without --demo;
// each way of falling short of that is refused, with the reason, and writes nothing.
TEST_F(ReleaseTest, ReleasesOnlyABuildConfiguredForReal) {
  FakeBuild real;
  real.pubkey = own_pubkey_;
  ASSERT_EQ(release("", make_build("real", real), root_ / "own.key"), 0) << said_;
  auto manifest = parse_manifest(read_file(root_ / "out/latest.json"));
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.1.0");
  ASSERT_EQ(release("--version 0.1.0", make_build("real-repeated", real), root_ / "own.key"), 0)
      << said_;
  fs::remove_all(root_ / "out");

  const auto with = [&](auto change) {
    FakeBuild build = real;
    change(build);
    return build;
  };
  const struct {
    const char* name;
    FakeBuild build;
    std::string arguments;
    std::string reason;  // what the script says
  } cases[] = {
      {"the demo key", with([&](FakeBuild& b) { b.pubkey = demo_pubkey(); }), "",
       "it trusts the demo update key"},
      {"a .test application host", with([](FakeBuild& b) { b.app_host = "app.zanvo.test"; }), "",
       "it names the reserved test host app.zanvo.test (AppHost)"},
      {"a .test backend host", with([](FakeBuild& b) { b.backend_host = "Zanvo.TEST."; }), "",
       "it names the reserved test host zanvo.test (BackendHost)"},
      {"a .test maker address",
       with([](FakeBuild& b) { b.maker_url = "https://www.zanvo.test:8443/about"; }), "",
       "it names the reserved test host www.zanvo.test (MakerUrl)"},
      {"an empty backend key", with([](FakeBuild& b) { b.anon_key = ""; }), "",
       "its backend anonymous key is empty"},
      {"the local backend key", with([](FakeBuild& b) { b.anon_key = settings::kBackendAnonKey; }),
       "", "it keeps the local profile's backend anonymous key"},
      {"another version", real, "--version 9.9.9", "refusing to label a 0.1.0 program 9.9.9"},
      {"an unoptimised build", with([](FakeBuild& b) { b.build_type = "Debug"; }), "",
       "its build type is 'Debug'"},
      {"no build settings", with([](FakeBuild& b) { b.settings = false; }), "",
       "no build settings at"},
      {"an executable of another build", with([](FakeBuild& b) { b.binary_has_key = false; }), "",
       "does not carry the update key"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path binary = make_build("case-" + std::to_string(index++), c.build);
    EXPECT_NE(release(c.arguments, binary, root_ / "own.key"), 0);
    EXPECT_NE(said_.find(c.reason), std::string::npos) << said_;
    EXPECT_FALSE(fs::exists(root_ / "out" / "latest.json"));
  }
  // What names the test profile is told how to build for real hosts instead.
  FakeBuild demo = with([&](FakeBuild& b) { b.pubkey = demo_pubkey(); });
  EXPECT_NE(release("", make_build("demo", demo), demo_key()), 0);
  EXPECT_NE(said_.find("-DCMAKE_BUILD_TYPE=RelWithDebInfo"), std::string::npos) << said_;
  EXPECT_NE(said_.find("-DZANVO_UPDATE_PUBKEY="), std::string::npos) << said_;
  // The same build, as a test release, is made.
  EXPECT_EQ(release("--demo", make_build("demo-again", demo), demo_key()), 0) << said_;
  EXPECT_TRUE(fs::exists(root_ / "out" / "latest.json"));
}

TEST_F(ReleaseTest, RefusesBadArguments) {
  FakeBuild build;
  build.pubkey = demo_pubkey();
  const fs::path binary = make_build("build", build);
  EXPECT_NE(release("--demo --version v0.2", binary, demo_key()), 0);
  EXPECT_NE(release("--demo --version 0.2.0", root_ / "missing", demo_key()), 0);
  EXPECT_NE(release("--demo --version 0.2.0", binary, root_ / "no-such.key"), 0);
  fs::remove(binary.parent_path() / "libzanvo-desktop.so");
  EXPECT_NE(release("--demo --version 0.2.0", binary, demo_key()), 0);
  EXPECT_NE(said_.find("no desktop module beside the executable"), std::string::npos) << said_;
  EXPECT_FALSE(fs::exists(root_ / "out/latest.json"));
}

}  // namespace
}  // namespace zanvo::platform::updater
