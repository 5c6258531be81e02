/*
 * Tests install_bundle, which replaces an installed bundle folder with the one unpacked from a
 * gzipped tar archive, and remove_leftover_staging, which clears staging folders that an earlier
 * installation left behind. Each test builds a fresh scratch tree in the fixture, runs the
 * installer on fixture archives, and then checks both the result message and the files on disk.
 * Failure paths are forced by replacing the function members of InstallSystem (exchange, rename,
 * free_space, device_of, writable, run) with lambdas that wrap or stand in for the real calls.
 * Most failure tests also confirm that the old bundle is intact and that nothing remains in the
 * temporary folder or beside the bundle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/updater/install.h"
#include "platform/updater/staging.h"
#include "update_test_files.h"

namespace zanvo::platform::updater {
namespace {

namespace fs = std::filesystem;
using update_testing::read_fixture;

// Reads the whole file as bytes. A missing or unreadable file yields an empty string, so a
// comparison against expected text fails instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders, then writes the text in binary mode over any existing file.
// The temporary stream flushes and closes at the end of the statement.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch tree: an installed bundle "apps/Zanvo" (version 0.1.0) and a folder standing
// in for the system's temporary folder.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable
    // std::string rather than a path. Each test gets its own unique root.
    std::string templ = (fs::temp_directory_path() / "zanvo-install-test-XXXXXX").native();
    // Failing here stops the test before any path under root_ is used.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    paths_.bundle = root_ / "apps" / "Zanvo";
    paths_.system_temp = root_ / "tmp";
    paths_.identity = {"Zanvo", "ai.zanvo.desktop", "Zanvo"};
    fs::create_directories(paths_.system_temp);
    // old.txt exists only in the old bundle. If it is gone after an install, the folder was
    // replaced rather than merged.
    update_testing::make_bundle(paths_.bundle, "old 0.1.0\n");
    write_file(paths_.bundle / "old.txt", "only in 0.1.0\n");
    // A fixed mode lets expect_new_bundle check that the replacement folder ends up with the same
    // 0755.
    fs::permissions(paths_.bundle, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(root_); }

  // True only when the folder holds exactly its three original entries with their original
  // contents, so any file that was added, removed or overwritten makes it false.
  bool has_old_bundle() const {
    return read_file(paths_.bundle / "Zanvo") == "old 0.1.0\n" &&
           read_file(paths_.bundle / "old.txt") == "only in 0.1.0\n" &&
           read_file(paths_.bundle / "bundle.json") == update_testing::kBundleMark &&
           std::distance(fs::directory_iterator(paths_.bundle), fs::directory_iterator()) == 3;
  }

  // Checks the 0.2.0 fixture's contents: the executable bit survived unpacking, nested parents
  // were created, both relative links stayed links with unchanged targets that resolve inside the
  // bundle, and old.txt is gone.
  void expect_new_bundle() const {
    const fs::path& b = paths_.bundle;
    EXPECT_EQ(read_file(b / "Zanvo"), "#!/bin/sh\necho 'Zanvo 0.2.0'\n");
    EXPECT_NE(fs::status(b / "Zanvo").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read_file(b / "resources/version.txt"), "0.2.0\n");
    EXPECT_EQ(read_file(b / "resources/deep/nested/file.txt"), "created with its parents\n");
    EXPECT_EQ(fs::read_symlink(b / "current"), "resources/version.txt");
    EXPECT_EQ(read_file(b / "current"), "0.2.0\n");
    EXPECT_EQ(fs::read_symlink(b / "resources/up"), "../Zanvo");
    EXPECT_FALSE(fs::exists(b / "old.txt"));
    EXPECT_EQ(fs::status(b).permissions(), fs::perms(0755));
  }

  // Nothing left behind next to the bundle or in the temporary folder.
  void expect_no_leftovers() const {
    // Because apps must hold only the bundle itself, any staging or backup folder created beside
    // it counts as a leftover.
    EXPECT_TRUE(fs::is_empty(paths_.system_temp));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "apps"), fs::directory_iterator()), 1);
  }

  // A system that refuses the exchange, lets the old bundle move out, and then refuses both
  // the new bundle's move in and the old one's move back.
  static InstallSystem moves_the_old_bundle_out_only() {
    InstallSystem system = InstallSystem::real();
    // EINVAL on the exchange moves the installer onto its two-rename path.
    system.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
    // The counter sits in a shared_ptr so the copied lambda keeps it alive after this function
    // returns. The first rename, which moves the old bundle out, goes through; every later rename
    // fails with EIO.
    auto calls = std::make_shared<int>(0);
    system.rename = [calls, real_rename = system.rename](const fs::path& from, const fs::path& to) {
      return ++*calls == 1 ? real_rename(from, to) : EIO;
    };
    return system;
  }

  // Removed recursively by TearDown, which also removes everything the installer created inside
  // it.
  fs::path root_;
  InstallPaths paths_;
};

TEST_F(InstallTest, SwapsInTheNewBundle) {
  // Uses the real system calls and the default limits; the install must succeed and leave only the
  // new bundle.
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_);
  ASSERT_TRUE(result.ok()) << result.error();
  expect_new_bundle();
  expect_no_leftovers();
}

TEST_F(InstallTest, AcceptsABundlePathWithATrailingSlash) {
  InstallPaths slashed = paths_;
  // With a trailing slash, parent_path() yields the bundle itself rather than apps, yet the
  // install must still end with the same bundle and no leftovers.
  slashed.bundle = paths_.bundle.native() + "/";
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), slashed);
  ASSERT_TRUE(result.ok()) << result.error();
  expect_new_bundle();
  expect_no_leftovers();
}

TEST_F(InstallTest, MovesOneAtATimeWhenTheExchangeIsRefused) {
  InstallSystem system = InstallSystem::real();
  int exchanges = 0;
  std::vector<std::pair<fs::path, fs::path>> renames;
  // Counts calls so the test can prove the exchange is tried exactly once before falling back.
  system.exchange = [&](const fs::path&, const fs::path&) {
    ++exchanges;
    return EINVAL;
  };
  auto real_rename = system.rename;
  system.rename = [&](const fs::path& from, const fs::path& to) {
    renames.emplace_back(from, to);
    return real_rename(from, to);
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(exchanges, 1);
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0].first, paths_.bundle);
  // The old bundle is parked under the name current_app inside a staging folder, then the new one
  // is renamed onto the bundle path.
  EXPECT_EQ(renames[0].second.filename(), "current_app");
  EXPECT_EQ(renames[1].second, paths_.bundle);
  expect_new_bundle();
  expect_no_leftovers();
}

TEST_F(InstallTest, PutsTheOldBundleBackWhenTheNewOneCannotMoveIn) {
  InstallSystem system = InstallSystem::real();
  system.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
  auto real_rename = system.rename;
  int calls = 0;
  system.rename = [&](const fs::path& from, const fs::path& to) {
    // Call 1 moves the old bundle out, call 2 (the new bundle moving in) fails with EACCES, and
    // call 3 moves the old bundle back. calls == 3 shows exactly one restore.
    return ++calls == 2 ? EACCES : real_rename(from, to);
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to move the new app into place");
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(has_old_bundle());
  expect_no_leftovers();
}

TEST_F(InstallTest, NamesWhereTheOldBundleIsWhenItCannotBePutBack) {
  InstallSystem system = moves_the_old_bundle_out_only();
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_FALSE(result.ok());
  const std::string prefix =
      "failed to install the update and to restore the previous app, which was left at ";
  // The message ends with the path of the parked old bundle, so a user can recover it by hand.
  ASSERT_EQ(result.error().substr(0, prefix.size()), prefix) << result.error();
  fs::path left_at = result.error().substr(prefix.size());
  EXPECT_EQ(left_at.filename(), "current_app");
  // The only copy of the installed bundle is kept, complete, where the message says.
  EXPECT_EQ(read_file(left_at / "Zanvo"), "old 0.1.0\n");
  EXPECT_EQ(read_file(left_at / "old.txt"), "only in 0.1.0\n");
  // The new bundle never moved in and the old one could not return, so the bundle path is empty.
  EXPECT_FALSE(fs::exists(paths_.bundle));
}

TEST_F(InstallTest, RefusesHostileArchivesAndInstallsNothing) {
  struct Case {
    const char* archive;
    const char* why;
  };
  // Each archive must be refused with the general text and the reason named here. Several link
  // cases share one reason.
  const Case cases[] = {
      {"evil-dotdot", "parent folder component"},
      {"evil-absolute", "absolute path"},
      {"evil-symlink-absolute", "link pointing outside the bundle"},
      {"evil-symlink-escape", "link pointing outside the bundle"},
      {"evil-symlink-chain", "link pointing outside the bundle"},
      {"evil-symlink-late", "link pointing outside the bundle"},
      {"evil-through-symlink", "write through a link"},
      {"evil-hardlink", "hard link"},
      {"evil-fifo", "special file"},
      {"evil-chardev", "special file"},
  };
  for (const auto& c : cases) {
    auto result =
        install_bundle(read_fixture(std::string("update/") + c.archive + ".tar.gz"), paths_);
    ASSERT_FALSE(result.ok()) << c.archive;
    EXPECT_NE(result.error().find("unsafe entry in the update archive"), std::string::npos)
        << c.archive << ": " << result.error();
    EXPECT_NE(result.error().find(c.why), std::string::npos) << c.archive << ": " << result.error();
    // All cases reuse one fixture tree, so this also shows that no earlier case changed the
    // bundle.
    EXPECT_TRUE(has_old_bundle()) << c.archive;
    expect_no_leftovers();
    // These are the places the hostile fixtures would write to if they were unpacked without
    // checks; none may exist afterwards.
    EXPECT_FALSE(fs::exists(root_ / "escaped.txt")) << c.archive;
    EXPECT_FALSE(fs::exists(root_ / "apps/escaped.txt")) << c.archive;
    EXPECT_FALSE(fs::exists("/tmp/zanvo-absolute-escape.txt")) << c.archive;
  }
}

TEST_F(InstallTest, RefusesAnArchiveThatIsNotOneBundleFolder) {
  struct Case {
    const char* archive;
    const char* error;
  };
  const std::string not_one = "the update archive does not hold exactly one top-level folder";
  const std::string not_ours = "the update archive does not hold a bundle of Zanvo: ";
  // The c_str pointers stay valid because not_one lives until the end of the test.
  const Case cases[] = {
      {"shape-top-level-files", not_one.c_str()},
      {"shape-two-folders", not_one.c_str()},
      {"shape-second-folder-implied", not_one.c_str()},
      {"shape-file-beside-folder", not_one.c_str()},
      {"shape-empty", not_one.c_str()},
  };
  for (const auto& c : cases) {
    auto result =
        install_bundle(read_fixture(std::string("update/") + c.archive + ".tar.gz"), paths_);
    ASSERT_FALSE(result.ok()) << c.archive;
    EXPECT_EQ(result.error(), c.error) << c.archive;
    EXPECT_TRUE(has_old_bundle()) << c.archive;
    expect_no_leftovers();
  }
  // These archives hold one folder each, but it is not a Zanvo bundle. The pairs hold std::string
  // because the messages are built by concatenation with the not_ours prefix.
  const std::pair<const char*, std::string> incomplete[] = {
      {"shape-no-mark", not_ours + "no bundle mark (bundle.json)"},
      {"shape-other-mark", not_ours + "the bundle mark does not name Zanvo (ai.zanvo.desktop)"},
      {"shape-no-executable", not_ours + "no executable Zanvo in the bundle"},
      {"shape-executable-not-executable", not_ours + "no executable Zanvo in the bundle"},
  };
  for (const auto& [archive, error] : incomplete) {
    auto result =
        install_bundle(read_fixture(std::string("update/") + archive + ".tar.gz"), paths_);
    ASSERT_FALSE(result.ok()) << archive;
    EXPECT_EQ(result.error(), error) << archive;
    EXPECT_TRUE(has_old_bundle()) << archive;
    expect_no_leftovers();
  }
}

TEST_F(InstallTest, ReplacesOnlyAFolderThatIsABundle) {
  const std::string archive = read_fixture("update/bundle-0.2.0.tar.gz");
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"no mark", [&] { fs::remove(paths_.bundle / "bundle.json"); }},
      {"a mark of another program",
       [&] {
         write_file(paths_.bundle / "bundle.json",
                    R"({"identifier":"org.example.tool","product":"Tool"})");
       }},
      {"a mark that is not JSON", [&] { write_file(paths_.bundle / "bundle.json", "Zanvo"); }},
      {"a mark past its size bound",
       [&] {
         // Spaces before a valid mark keep it valid JSON but push the file past
         // kMaxBundleMarkBytes by the mark's length.
         write_file(paths_.bundle / "bundle.json",
                    std::string(kMaxBundleMarkBytes, ' ') + update_testing::kBundleMark);
       }},
      {"a mark that is a link",
       [&] {
         write_file(root_ / "elsewhere.json", update_testing::kBundleMark);
         fs::remove(paths_.bundle / "bundle.json");
         // A link to a valid mark outside the bundle must be refused even though its target's
         // content is correct.
         fs::create_symlink(root_ / "elsewhere.json", paths_.bundle / "bundle.json");
       }},
      {"no executable", [&] { fs::remove(paths_.bundle / "Zanvo"); }},
  };
  for (const auto& c : cases) {
    // spoil changes the bundle, so each case rebuilds the tree from scratch. gtest still calls
    // TearDown once more when the test ends.
    TearDown();
    SetUp();
    c.spoil();
    // Taken after spoil, so only the installer could change it. An unchanged time shows no entry
    // was created or removed in the folder.
    const auto before = fs::last_write_time(paths_.bundle);
    auto result = install_bundle(archive, paths_);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), kNotABundle) << c.name;
    EXPECT_TRUE(fs::exists(paths_.bundle / "old.txt")) << c.name;
    EXPECT_EQ(fs::last_write_time(paths_.bundle), before) << c.name;
    expect_no_leftovers();
  }
}

TEST_F(InstallTest, UnpackingIsBounded) {
  const std::string archive = read_fixture("update/bundle-0.2.0.tar.gz");
  // The good bundle: 8 entries, the deepest 4 levels inside the bundle folder.
  auto summary = scan_bundle_archive(archive, {});
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->entries, 8u);
  struct Case {
    const char* name;
    UnpackLimits limits;
    const char* error;
  };
  const std::uint64_t bytes = summary->bytes;
  // The limit fields are, in order, maximum bytes, entries and depth. Each case sets one bound
  // just below the good bundle: 7 entries against 8, bytes - 1 against bytes, and depth 2 against
  // 4, while the others stay loose.
  const Case cases[] = {
      {"entries", {bytes, 7, 32}, "the update archive holds more than 7 entries"},
      {"size", {bytes - 1, 100, 32}, nullptr},
      {"depth", {bytes, 100, 2}, "the update archive nests deeper than 2 levels"},
  };
  for (const auto& c : cases) {
    paths_.limits = c.limits;
    auto result = install_bundle(archive, paths_);
    ASSERT_FALSE(result.ok()) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      // The size message is built at run time because the byte count comes from the scan.
      EXPECT_EQ(result.error(),
                "the update archive unpacks to more than " + std::to_string(bytes - 1) + " bytes")
          << c.name;
    }
    EXPECT_TRUE(has_old_bundle()) << c.name;
    expect_no_leftovers();
  }
  // At the limits exactly, it installs.
  paths_.limits = {bytes, summary->entries, 4};
  auto result = install_bundle(archive, paths_);
  ASSERT_TRUE(result.ok()) << result.error();
  expect_new_bundle();
}

TEST_F(InstallTest, ChecksTheFreeSpaceBeforeUnpacking) {
  const std::string archive = read_fixture("update/bundle-0.2.0.tar.gz");
  const auto summary = scan_bundle_archive(archive, {}).value();
  // The required space is the unpacked bytes plus 4096 per entry plus 16 MiB. With 8 entries that
  // is bytes + 32768 + 16777216.
  const std::uint64_t needed = summary.bytes + summary.entries * 4096ULL + (16ULL << 20);
  InstallSystem system = InstallSystem::real();
  std::vector<fs::path> asked;
  // One byte short of needed. The expected message shows the need as 17 MiB and the free space as
  // 16 MiB.
  std::uint64_t free = needed - 1;
  system.free_space = [&](const fs::path& path) -> base::Result<std::uint64_t> {
    asked.push_back(path);
    return free;
  };
  auto refused = install_bundle(archive, paths_, system);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "not enough free space to unpack the update: it needs 17 MiB and 16 MiB are free");
  EXPECT_TRUE(has_old_bundle());
  expect_no_leftovers();
  ASSERT_EQ(asked.size(), 1u);
  // Free space is asked for once, for a path directly inside system_temp, before anything is
  // unpacked.
  EXPECT_EQ(asked[0].parent_path(), paths_.system_temp);  // where the new bundle is staged

  // The free_space error text is passed on unchanged as the install's error.
  system.free_space = [](const fs::path&) -> base::Result<std::uint64_t> {
    return base::error("I/O error: No such device");
  };
  auto unknown = install_bundle(archive, paths_, system);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "I/O error: No such device");
  EXPECT_TRUE(has_old_bundle());

  // Exactly needed is enough, so the free-space check is inclusive.
  free = needed;
  system.free_space = [&](const fs::path&) -> base::Result<std::uint64_t> { return free; };
  auto installed = install_bundle(archive, paths_, system);
  ASSERT_TRUE(installed.ok()) << installed.error();
  expect_new_bundle();
}

TEST_F(InstallTest, ReportsAnUnreadableArchiveAsAnIoError) {
  // Garbage bytes, a truncated archive (its first 100 bytes) and an empty string must each fail
  // with the "I/O error: " prefix.
  for (const std::string& archive :
       {read_fixture("update/not-an-archive.tar.gz"),
        read_fixture("update/bundle-0.2.0.tar.gz").substr(0, 100), std::string()}) {
    auto result = install_bundle(archive, paths_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().substr(0, 11), "I/O error: ") << result.error();
    EXPECT_TRUE(has_old_bundle());
    expect_no_leftovers();
  }
}

TEST_F(InstallTest, StagesBesideTheBundleWhenTheTempFolderIsElsewhere) {
  InstallSystem system = InstallSystem::real();
  auto real_device = system.device_of;
  // Reporting another device for system_temp makes staging there unusable for a rename, so the
  // installer must stage beside the bundle.
  system.device_of = [&](const fs::path& path) -> base::Result<dev_t> {
    if (path == paths_.system_temp) return dev_t{999999};
    return real_device(path);
  };
  fs::path staged_in;
  auto real_exchange = system.exchange;
  system.exchange = [&](const fs::path& from, const fs::path& to) {
    // from is the unpacked bundle inside its staging folder, so its grandparent is the folder that
    // holds the staging folder.
    staged_in = from.parent_path().parent_path();
    return real_exchange(from, to);
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(staged_in, paths_.bundle.parent_path());
  expect_new_bundle();
  expect_no_leftovers();
}

TEST_F(InstallTest, RefusesWhenNoStagingFolderIsOnTheBundlesFilesystem) {
  InstallSystem system = InstallSystem::real();
  auto real_device = system.device_of;
  system.device_of = [&](const fs::path& path) -> base::Result<dev_t> {
    // A made-up device for the bundle matches neither system_temp nor the bundle's parent, so no
    // staging place is left.
    if (path == paths_.bundle) return dev_t{999999};
    return real_device(path);
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "temp directory is not on the same mount point as the app");
  EXPECT_TRUE(has_old_bundle());
  expect_no_leftovers();
}

TEST_F(InstallTest, ReportsAStagingFolderThatCannotBeCreated) {
  paths_.system_temp = root_ / "tmp" / "missing";
  InstallSystem system = InstallSystem::real();
  // Every path reports the same device, so the device check passes and the failure comes only from
  // creating the staging folder under a missing parent.
  system.device_of = [](const fs::path&) -> base::Result<dev_t> { return dev_t{1}; };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to create temporary directory");
  EXPECT_TRUE(has_old_bundle());
}

TEST_F(InstallTest, ReplacesThroughTheElevatedScriptWhenTheFolderIsNotWritable) {
  InstallSystem system = InstallSystem::real();
  // Only apps is reported as not writable, which sends the replacement through the elevated
  // script.
  system.writable = [&](const fs::path& path) { return path != paths_.bundle.parent_path(); };
  std::vector<std::string> seen;
  auto real_run = system.run;
  // Runs the elevated command without pkexec: the script itself does the replacement.
  system.run = [&](const std::vector<std::string>& argv) {
    seen = argv;
    // Drops argv[0] ("pkexec") so /bin/sh runs the script as the current user and really replaces
    // the bundle.
    return real_run(std::vector<std::string>(argv.begin() + 1, argv.end()));
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_TRUE(result.ok()) << result.error();
  // The expected argv is pkexec, /bin/sh, -c, script, a $0 name, bundle, new bundle, keep folder,
  // in the same shape as the direct run further down.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0], "pkexec");
  EXPECT_EQ(seen[1], "/bin/sh");
  EXPECT_EQ(seen[3], kElevatedReplaceScript);  // fixed text: paths travel as arguments
  EXPECT_EQ(seen[5], paths_.bundle.native());
  expect_new_bundle();
  expect_no_leftovers();
}

TEST_F(InstallTest, MapsTheElevatedScriptsOutcomes) {
  struct Case {
    int status;
    const char* error;
  };
  // Both 126 and 127 mean authentication failed or was cancelled. 1 is the script's failed
  // move-in, any other status is reported with its number, and -1 means pkexec could not be run.
  const Case cases[] = {
      {126, "Authentication failed or was cancelled"},
      {127, "Authentication failed or was cancelled"},
      {1, "Failed to move the new app into place"},
      {3, "I/O error: the elevated replacement failed with status 3"},
      {-1, "I/O error: could not run pkexec to replace the app"},
  };
  for (const auto& c : cases) {
    InstallSystem system = InstallSystem::real();
    system.writable = [](const fs::path&) { return false; };
    // run never executes anything, so the bundle stays untouched whatever status is returned.
    system.run = [&](const std::vector<std::string>&) { return c.status; };
    auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
    ASSERT_FALSE(result.ok()) << c.status;
    EXPECT_EQ(result.error(), c.error) << c.status;
    EXPECT_TRUE(has_old_bundle()) << c.status;
    expect_no_leftovers();
  }
}

TEST_F(InstallTest, ElevatedScriptReportsAndPutsTheOldBundleBack) {
  // The script run directly (no pkexec): its exit status tells the installer what happened.
  fs::path keep = root_ / "tmp" / "keep";
  fs::create_directories(keep);
  // Arguments after the $0 name "zanvo-update" are the bundle, the new bundle and the folder where
  // the old bundle is kept.
  auto run = [&](const fs::path& new_bundle) {
    return InstallSystem::real().run({"/bin/sh", "-c", kElevatedReplaceScript, "zanvo-update",
                                      paths_.bundle.native(), new_bundle.native(), keep.native()});
  };
  // A missing new bundle: nothing moves.
  EXPECT_EQ(run(root_ / "tmp" / "absent"), 3);
  EXPECT_TRUE(has_old_bundle());
  // A new bundle that vanishes with the old one (it lies inside it): the second move fails
  // and the old bundle goes back.
  fs::create_directories(paths_.bundle / "inner");
  // Once the old bundle moves to keep, the new path inside it no longer exists, so the move-in
  // fails. The script returns 1 after moving the old bundle back, which leaves keep empty and
  // inner in place.
  EXPECT_EQ(run(paths_.bundle / "inner"), 1);
  EXPECT_TRUE(fs::is_directory(paths_.bundle / "inner"));
  EXPECT_EQ(read_file(paths_.bundle / "old.txt"), "only in 0.1.0\n");
  EXPECT_TRUE(fs::is_empty(keep));
}

// What an installation cut short leaves (a crash, a power cut): staging folders beside the
// bundle and in the temporary folder. The check at the next start removes them.
TEST_F(InstallTest, TheNextStartRemovesWhatACutShortInstallationLeft) {
  const fs::path apps = paths_.bundle.parent_path();
  const fs::path outside = root_ / "outside";
  write_file(outside / "keep.txt", "not the installer's\n");
  // Leftover names are zanvo-update-new- or zanvo-update-old- followed by exactly six letters or
  // digits.
  const fs::path left[] = {
      paths_.system_temp / "zanvo-update-new-Ab12Cd",
      paths_.system_temp / "zanvo-update-old-xY34zW",
      apps / "zanvo-update-new-QQQQQQ",
      apps / "zanvo-update-old-000000",
  };
  for (const fs::path& folder : left) {
    update_testing::make_bundle(folder / "Zanvo", "partial\n");
    // Each leftover holds a link to outside. Removal must delete the link and not follow it, which
    // keep.txt confirms afterwards.
    fs::create_directory_symlink(outside, folder / "Zanvo" / "link");  // not followed
  }
  // Names the installer never makes, and a link in its naming: all stay.
  const fs::path stay[] = {
      paths_.system_temp / "zanvo-update-new-Ab12Cd7",
      paths_.system_temp / "zanvo-update-new-Ab12C",
      paths_.system_temp / "zanvo-update-new-Ab_2Cd",
      paths_.system_temp / "zanvo-update-mid-Ab12Cd",
      paths_.system_temp / "zanvo-cache-Ab12Cd",
      apps / "other-program",
  };
  for (const fs::path& folder : stay) write_file(folder / "file.txt", "stays\n");
  // Only real folders qualify. A plain file and a folder link with matching names must stay.
  write_file(apps / "zanvo-update-old-FILE01", "a file, not a folder\n");
  fs::create_directory_symlink(outside, apps / "zanvo-update-old-LINK01");
  // Folders of the installer's naming that belong to another user (here "nobody"): they may
  // hold that user's only copy of the program, so a clean-up running with the rights to
  // remove them (as root) must still leave them. Only root can give a folder away.
  const fs::path others[] = {
      paths_.system_temp / "zanvo-update-new-Other1",
      apps / "zanvo-update-old-Other2",
  };
  // Only root can hand a folder to another user, so this case runs only as root.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    for (const fs::path& folder : others) {
      update_testing::make_bundle(folder / "Zanvo", "another user's\n");
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // lchown changes links themselves rather than their targets. 65534 is the nobody user
        // named above.
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      }
      ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0) << folder;
    }
  }

  remove_leftover_staging(paths_.bundle, paths_.identity, paths_.system_temp);

  for (const fs::path& folder : left)
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder;
  for (const fs::path& folder : stay) EXPECT_TRUE(fs::exists(folder / "file.txt")) << folder;
  EXPECT_TRUE(fs::is_regular_file(apps / "zanvo-update-old-FILE01"));
  EXPECT_TRUE(fs::is_symlink(apps / "zanvo-update-old-LINK01"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "not the installer's\n");
  EXPECT_TRUE(has_old_bundle());
  if (as_root) {
    for (const fs::path& folder : others) {
      EXPECT_EQ(read_file(folder / "Zanvo" / "Zanvo"), "another user's\n") << folder;
    }
  } else {
    std::cout << "[ NOTE     ] not root: no folder of another user could be made\n";
  }
}

// A start that checks while an installation runs (a second copy of the program, or the
// user's own check) leaves that installation's folders alone.
TEST_F(InstallTest, TheCleanUpPassesByTheFoldersOfARunningInstallation) {
  InstallSystem system = InstallSystem::real();
  auto real_free_space = system.free_space;
  int cleanups = 0;
  // The installer calls free_space after both staging folders exist and before unpacking. Running
  // the clean-up here must spare them, or the install would fail.
  system.free_space = [&](const fs::path& staging) {
    // Both staging folders exist now, the new bundle is about to be unpacked.
    EXPECT_EQ(std::distance(fs::directory_iterator(paths_.system_temp), fs::directory_iterator()),
              2);
    remove_leftover_staging(paths_.bundle, paths_.identity, paths_.system_temp);
    ++cleanups;
    return real_free_space(staging);
  };
  auto result = install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(cleanups, 1);
  expect_new_bundle();
  expect_no_leftovers();
}

// When the old bundle could not be put back, the folder the error names holds the only copy
// of the program: it stays until a bundle is in place again.
TEST_F(InstallTest, TheCleanUpKeepsTheOnlyCopyOfTheProgram) {
  InstallSystem system = moves_the_old_bundle_out_only();
  ASSERT_FALSE(install_bundle(read_fixture("update/bundle-0.2.0.tar.gz"), paths_, system).ok());
  ASSERT_FALSE(fs::exists(paths_.bundle));
  // After the failed restore, system_temp holds one staging folder with the parked current_app
  // inside.
  ASSERT_EQ(std::distance(fs::directory_iterator(paths_.system_temp), fs::directory_iterator()), 1);
  const fs::path kept = fs::directory_iterator(paths_.system_temp)->path();

  // The bundle path is missing, so the clean-up must keep the folder that holds the only copy.
  remove_leftover_staging(paths_.bundle, paths_.identity, paths_.system_temp);
  EXPECT_EQ(read_file(kept / "current_app" / "Zanvo"), "old 0.1.0\n");

  // Put back (by hand, or by a reinstall), the program no longer needs the copy.
  fs::rename(kept / "current_app", paths_.bundle);
  // With a bundle back in place, the staging folder is no longer needed and the clean-up removes
  // it.
  remove_leftover_staging(paths_.bundle, paths_.identity, paths_.system_temp);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(has_old_bundle());
}

}  // namespace
}  // namespace zanvo::platform::updater
