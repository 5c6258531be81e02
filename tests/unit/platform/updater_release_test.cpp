// The release script and the updater agree: a release made by scripts/release.sh with the
// demo key is offered, verified and installed by the updater with the built-in key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zanvo-release-test-XXXXXX").native();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  int release(const std::string& version, const fs::path& binary) {
    std::string command = std::string("'") + ZANVO_SOURCE_DIR + "/scripts/release.sh' --version " +
                          version + " --key '" + ZANVO_FIXTURES_DIR +
                          "/demo-update.key' --base-url https://dl.test/releases/ --binary '" +
                          binary.native() + "' --out '" + (root_ / "out").native() +
                          "' --notes 'test notes' >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  fs::path root_;
};

TEST_F(ReleaseTest, ReleaseInstallsThroughTheUpdater) {
  fs::path binary = root_ / "built-Zanvo";
  std::ofstream(binary) << "#!/bin/sh\necho new\n";
  fs::permissions(binary, fs::perms(0755));
  std::ofstream(root_ / "libzanvo-desktop.so") << "module";  // the desktop module beside it
  ASSERT_EQ(release("0.2.0", binary), 0);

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
  // The release is a bundle: its one folder holds the executable, its desktop module, the mark
  // and the icons folder with the three icons.
  auto summary = scan_bundle_archive(archive, {});
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->entries, 8u);
  auto installed = install_bundle(archive, paths);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(paths.bundle / "Zanvo"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(paths.bundle / "Zanvo").permissions(), fs::perms(0755));
  EXPECT_EQ(read_file(paths.bundle / "bundle.json"), update_testing::kBundleMark);
  EXPECT_TRUE(check_bundle(paths.bundle, paths.identity).ok());
  EXPECT_EQ(read_file(paths.bundle / "libzanvo-desktop.so"), "module");
}

TEST_F(ReleaseTest, RefusesBadArguments) {
  fs::path binary = root_ / "built-Zanvo";
  std::ofstream(binary) << "x";
  fs::permissions(binary, fs::perms(0755));
  EXPECT_NE(release("0.2.0", binary), 0) << "no desktop module beside the executable";
  std::ofstream(root_ / "libzanvo-desktop.so") << "module";
  EXPECT_NE(release("v0.2", binary), 0);
  EXPECT_NE(release("0.2.0", root_ / "missing"), 0);
  EXPECT_FALSE(fs::exists(root_ / "out/latest.json"));
}

}  // namespace
}  // namespace zanvo::platform::updater
