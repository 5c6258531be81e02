// The build's one host table is what every use of the hosts follows: the settings the program
// reads, the addresses its capability admits and the hosts scripts/release.sh checks. A use
// that keeps a list of its own falls out of step when a host is added, and fails here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "zanvo/build_settings.h"

namespace zanvo::config {
namespace {

namespace fs = std::filesystem;
using settings::HostKind;

std::vector<std::string> remote_patterns(const AppConfig& config) {
  std::vector<std::string> patterns;
  const auto grants = config.page_permissions.allowed.find("plugin:notification|notify");
  if (grants == config.page_permissions.allowed.end()) return patterns;
  for (const CommandGrant& grant : grants->second) {
    if (grant.context.pattern) patterns.push_back(grant.context.pattern->text());
  }
  return patterns;
}

TEST(HostTable, TheProgramReadsEveryEntryOfTheTable) {
  const BuildSettings built = BuildSettings::from_build();
  ASSERT_EQ(built.hosts.size(), std::size(settings::kHostSettings));
  for (std::size_t i = 0; i < built.hosts.size(); ++i) {
    const settings::HostSetting& entry = settings::kHostSettings[i];
    EXPECT_EQ(built.hosts[i].name, entry.name);
    EXPECT_EQ(built.hosts[i].value, entry.value) << entry.name;
    EXPECT_EQ(built.hosts[i].kind, entry.kind) << entry.name;
    EXPECT_EQ(built.host(entry.name), std::string(entry.value));
  }
  // The constants the code uses by role are the table's own entries.
  EXPECT_EQ(built.host("AppHost"), std::string(settings::kAppHost));
  EXPECT_EQ(built.host("CrmHost"), std::string(settings::kCrmHost));
  EXPECT_EQ(built.host("AgencyHost"), std::string(settings::kAgencyHost));
  EXPECT_EQ(built.host("BackendHost"), std::string(settings::kBackendHost));
  EXPECT_EQ(built.host("MakerUrl"), std::string(settings::kMakerUrl));
  EXPECT_EQ(built.host("NoSuchHost"), std::nullopt);
}

TEST(HostTable, TheCapabilityAdmitsExactlyTheApplicationHosts) {
  base::Result<AppConfig> config = build_app_config(EmbeddedAssets{});
  ASSERT_TRUE(config.ok()) << config.error();
  std::vector<std::string> expected;
  for (const settings::HostSetting& entry : settings::kHostSettings) {
    if (entry.kind == HostKind::kApplication) {
      expected.push_back("https://" + std::string(entry.value) + "/*");
    }
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(remote_patterns(*config), expected);

  // A host added to the table is admitted by its kind alone, under any name.
  BuildSettings more = BuildSettings::from_build();
  more.hosts.push_back({"ReportsHost", "reports.zanvo.test", HostKind::kApplication});
  more.hosts.push_back({"FilesHost", "files.zanvo.test", HostKind::kBackend});
  config = build_app_config(EmbeddedAssets{}, more);
  ASSERT_TRUE(config.ok()) << config.error();
  expected.push_back("https://reports.zanvo.test/*");
  EXPECT_EQ(remote_patterns(*config), expected);
}

TEST(HostTable, AMissingRoleIsAClearError) {
  for (const char* name : {"AppHost", "CrmHost", "BackendHost"}) {
    BuildSettings settings = BuildSettings::from_build();
    std::erase_if(settings.hosts, [&](const HostEntry& host) { return host.name == name; });
    base::Result<AppConfig> config = build_app_config(EmbeddedAssets{}, settings);
    ASSERT_FALSE(config.ok()) << name;
    EXPECT_EQ(config.error(), std::string("the build settings have no host setting ") + name);
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// scripts/release.sh run on a build folder that holds this build's own generated settings
// header, with its host values replaced, so the script reads the table as the build writes it.
class ReleaseHostCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zanvo-host-table-XXXXXX").native();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    header_ = read_file(fs::path(ZANVO_GENERATED_DIR) / "zanvo" / "build_settings.h");
    ASSERT_NE(header_.find("kHostSettings[]"), std::string::npos);
    fs::create_directories(root_ / "generated" / "zanvo");
    // The checks come before any packing: the executable need only carry the update key.
    std::ofstream(root_ / "Zanvo") << "not a program " << settings::kUpdatePubkey;
    fs::permissions(root_ / "Zanvo", fs::perms::owner_all);
    std::ofstream(root_ / "libzanvo-desktop.so") << "not a module";
    std::ofstream(root_ / "CMakeCache.txt") << "CMAKE_BUILD_TYPE:STRING=Release\n";
    std::ofstream(root_ / "key") << "not a key";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The header with each host entry's value replaced by `value_of(entry)`.
  template <typename ValueOf>
  std::string header_with(ValueOf value_of) const {
    std::string text = header_;
    for (const settings::HostSetting& entry : settings::kHostSettings) {
      const std::string line = "k" + std::string(entry.name) + " = \"" + entry.value + "\";";
      const std::size_t at = text.find(line);
      EXPECT_NE(at, std::string::npos) << line;
      if (at == std::string::npos) continue;
      text.replace(at, line.size(),
                   "k" + std::string(entry.name) + " = \"" + value_of(entry) + "\";");
    }
    return text;
  }

  // Runs the script without --demo; its standard error is kept in `said_`.
  int release(const std::string& header) {
    std::ofstream(root_ / "generated" / "zanvo" / "build_settings.h") << header;
    const fs::path said = root_ / "said.txt";
    const std::string command = "'" + std::string(ZANVO_SOURCE_DIR) + "/scripts/release.sh'" +
                                " --key '" + (root_ / "key").native() +
                                "' --base-url https://dl.example/ --binary '" +
                                (root_ / "Zanvo").native() + "' --out '" +
                                (root_ / "out").native() + "' >/dev/null 2>'" + said.native() + "'";
    const int status = std::system(command.c_str());
    said_ = read_file(said);
    return status;
  }

  fs::path root_;
  std::string header_;
  std::string said_;
};

std::string real_value(const settings::HostSetting& entry) {
  const std::string host = std::string(entry.name) + ".zanvo.example";
  return entry.kind == HostKind::kAddress ? "https://" + host + "/about" : host;
}

TEST_F(ReleaseHostCheck, RefusesEachEntryOfTheTableOnATestHost) {
  for (const settings::HostSetting& probe : settings::kHostSettings) {
    const std::string header = header_with([&](const settings::HostSetting& entry) {
      if (&entry != &probe) return real_value(entry);
      return std::string(entry.kind == HostKind::kAddress ? "https://probe.zanvo.test/x"
                                                          : "probe.zanvo.test");
    });
    EXPECT_NE(release(header), 0) << probe.name;
    const std::string line =
        "it names the reserved test host probe.zanvo.test (" + std::string(probe.name) + ")";
    EXPECT_NE(said_.find(line), std::string::npos) << probe.name << ":\n" << said_;
    // The one host on a test name is the only host named.
    EXPECT_EQ(said_.find("reserved test host"), said_.rfind("reserved test host")) << said_;
  }
}

TEST_F(ReleaseHostCheck, NamesNoHostWhenNoneIsATestHost) {
  // The local profile's demo update key is still refused, so the script stops at its checks.
  EXPECT_NE(release(header_with(real_value)), 0);
  EXPECT_NE(said_.find("it trusts the demo update key"), std::string::npos) << said_;
  EXPECT_EQ(said_.find("reserved test host"), std::string::npos) << said_;
}

TEST_F(ReleaseHostCheck, RefusesSettingsWithoutAHostTable) {
  std::string header = header_with(real_value);
  const std::size_t table = header.find("inline constexpr HostSetting kHostSettings[]");
  ASSERT_NE(table, std::string::npos);
  header.erase(table, header.find("};", table) + 2 - table);
  EXPECT_NE(release(header), 0);
  EXPECT_NE(said_.find("has no table of host settings"), std::string::npos) << said_;
}

}  // namespace
}  // namespace zanvo::config
