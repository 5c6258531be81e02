// scripts/install-desktop-entry.sh, run against a temporary home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "zanvo-de-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempHome() { fs::remove_all(path_); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the script with HOME and the XDG folders inside `home`; returns its exit status.
int install(const TempHome& home, const fs::path& binary) {
  const std::string command =
      "HOME=" + shell_quote((home.path() / "home").string()) +
      " XDG_DATA_HOME=" + shell_quote((home.path() / "data").string()) +
      " XDG_CONFIG_HOME=" + shell_quote((home.path() / "config").string()) + " " +
      shell_quote(std::string(ZANVO_SOURCE_DIR) + "/scripts/install-desktop-entry.sh") + " " +
      shell_quote(binary.string()) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path make_binary(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path binary = folder / "Zanvo";
  std::ofstream(binary) << "#!/bin/sh\n";
  fs::permissions(binary, fs::perms::owner_all);
  return binary;
}

TEST(DesktopEntry, WritesTheEntryWithAQuotedPathAndMakesItTheDefault) {
  TempHome home;
  const fs::path binary = make_binary(home.path() / "odd dir \"$x\" back\\slash");
  ASSERT_EQ(install(home, binary), 0);
  const fs::path entry = home.path() / "data" / "applications" / "zanvo.desktop";
  // In the file: Exec quoting (\" \$ \\) with every backslash doubled once more.
  const std::string quoted_folder =
      (home.path() / "odd dir \\\\\"\\\\$x\\\\\" back\\\\\\\\slash").string();
  EXPECT_EQ(read_text(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zanvo\n"
            "Exec=\"" +
                quoted_folder +
                "/Zanvo\" %u\n"
                "MimeType=x-scheme-handler/zanvoai;\n"
                "NoDisplay=false\n"
                "Terminal=false\n");
  if (std::system("command -v xdg-mime >/dev/null 2>&1") == 0) {
    const std::string mimeapps = read_text(home.path() / "config" / "mimeapps.list");
    EXPECT_NE(mimeapps.find("x-scheme-handler/zanvoai=zanvo.desktop"), std::string::npos)
        << mimeapps;
  }
  // Running it again replaces the entry and leaves no temporary file behind.
  ASSERT_EQ(install(home, binary), 0);
  for (const auto& file : fs::directory_iterator(entry.parent_path())) {
    EXPECT_FALSE(file.path().filename().string().starts_with(".zanvo.desktop")) << file.path();
  }
}

TEST(DesktopEntry, RefusesWhatItCannotDeclare) {
  TempHome home;
  const fs::path with_percent = make_binary(home.path() / "100%");
  const struct {
    const char* name;
    fs::path binary;
  } cases[] = {
      {"missing binary", home.path() / "nothing-here"},
      {"a folder", home.path()},
      {"percent sign in the path", with_percent},
  };
  for (const auto& c : cases) {
    EXPECT_NE(install(home, c.binary), 0) << c.name;
    EXPECT_FALSE(fs::exists(home.path() / "data" / "applications" / "zanvo.desktop")) << c.name;
  }
}

}  // namespace
