// scripts/install-desktop-entry.sh, run against a temporary home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

struct Ran {
  int status;
  std::string out;  // standard output and standard error
};

// Runs `script` with `arguments` and HOME and the XDG folders inside `home`.
Ran run_script(const TempHome& home, const fs::path& script, const std::string& arguments) {
  const fs::path out = home.path() / ".script.out";
  const std::string command = "HOME=" + shell_quote((home.path() / "home").string()) +
                              " XDG_DATA_HOME=" + shell_quote((home.path() / "data").string()) +
                              " XDG_CONFIG_HOME=" + shell_quote((home.path() / "config").string()) +
                              " XDG_CACHE_HOME=" + shell_quote((home.path() / "cache").string()) +
                              " " + shell_quote(script.string()) + " " + arguments + " >" +
                              shell_quote(out.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
  fs::remove(out);
  return ran;
}

const fs::path kScript = fs::path(ZANVO_SOURCE_DIR) / "scripts" / "install-desktop-entry.sh";

int install(const TempHome& home, const fs::path& binary) {
  return run_script(home, kScript, shell_quote(binary.string())).status;
}

Ran uninstall(const TempHome& home) { return run_script(home, kScript, "--uninstall"); }

// What desktop-file-validate says about the entry: empty when it accepts it.
std::string validate(const fs::path& entry) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    return "desktop-file-validate is not installed (scripts/install-deps.sh installs it)";
  }
  const fs::path out = entry.parent_path() / ".validate.out";
  const int status = std::system(("desktop-file-validate " + shell_quote(entry.string()) + " >" +
                                  shell_quote(out.string()) + " 2>&1")
                                     .c_str());
  std::string said = read_text(out);
  fs::remove(out);
  if (said.empty() && status != 0) said = "exit status " + std::to_string(status);
  return said;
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
  // What the install made, for the removal: every folder of the empty home's launcher and
  // icon theme, and, through xdg-mime, mimeapps.list with its [Default Applications] section.
  const bool has_xdg_mime = std::system("command -v xdg-mime >/dev/null 2>&1") == 0;
  const std::string made =
      std::string(has_xdg_mime ? "defaults;" : "") +
      "dir:applications;dir:icons;dir:icons/hicolor;dir:icons/hicolor/128x128;"
      "dir:icons/hicolor/128x128/apps;dir:icons/hicolor/256x256;dir:icons/hicolor/256x256/apps;"
      "dir:icons/hicolor/32x32;dir:icons/hicolor/32x32/apps;" +
      (has_xdg_mime ? "mimeapps;" : "");
  EXPECT_EQ(read_text(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zanvo\n"
            "Comment=The Zanvo app, CRM and agency app in one window\n"
            "Icon=ai.zanvo.desktop\n"
            "Exec=\"" +
                quoted_folder +
                "/Zanvo\" %u\n"
                "Categories=Office;\n"
                "MimeType=x-scheme-handler/zanvoai;\n"
                "StartupWMClass=Zanvo\n"
                "NoDisplay=false\n"
                "Terminal=false\n"
                "X-Zanvo-Made=" +
                made + "\n");
  EXPECT_EQ(validate(entry), "") << "desktop-file-validate refuses the entry";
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
  // Removing undoes both escapes to name the program's folder.
  const Ran removed = uninstall(home);
  EXPECT_NE(removed.out.find(binary.parent_path().string() + "\n"), std::string::npos)
      << removed.out;
}

// The Exec line of the entry the script wrote ("" when there is none).
std::string exec_line(const TempHome& home) {
  const std::string entry = read_text(home.path() / "data" / "applications" / "zanvo.desktop");
  const auto start = entry.find("\nExec=");
  if (start == std::string::npos) return "";
  return entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
}

// xdg-open outside a desktop session splits the Exec line at spaces and keeps quote
// characters, so a path is quoted only where the desktop entry rules require it, and the
// script says what a quoted path costs.
TEST(DesktopEntry, QuotesThePathOnlyWhereTheRulesRequireIt) {
  const struct {
    const char* folder;
    bool quoted;
  } cases[] = {
      {"plain", false},       {"dash-dot.under_plus+comma,equals=at@colon:", false},
      {"caf\xc3\xa9", false}, {"with space", true},
      {"tab\there", true},    {"tilde~", true},
      {"semi;colon", true},   {"single'quote", true},
      {"hash#", true},        {"paren(", true},
      {"star*", true},        {"question?", true},
      {"amp&", true},         {"pipe|", true},
      {"less<", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempHome home;
    const fs::path binary = make_binary(home.path() / c.folder);
    const Ran ran = run_script(home, kScript, shell_quote(binary.string()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    std::string path = binary.string();
    // In the file a tab is the escape \t.
    if (const auto tab = path.find('\t'); tab != std::string::npos) path.replace(tab, 1, "\\t");
    EXPECT_EQ(exec_line(home), c.quoted ? "\"" + path + "\" %u" : path + " %u");
    EXPECT_EQ(ran.out.find("xdg-open outside a desktop session") != std::string::npos, c.quoted)
        << ran.out;
    EXPECT_EQ(validate(home.path() / "data" / "applications" / "zanvo.desktop"), "");
    // Removing reads the program's folder back from the entry, to say that it stays.
    const Ran removed = uninstall(home);
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_NE(removed.out.find(binary.parent_path().string() + "\n"), std::string::npos)
        << removed.out;
  }
}

// Removing takes out the entry, the icons and the zanvoai: default when it names the entry;
// everything else in the user's files stays, and the script says where the data is.
TEST(DesktopEntry, UninstallRemovesWhatItInstalledAndOnlyThat) {
  const struct {
    const char* name;
    std::string mimeapps;  // as it is when the user removes the program
    std::string left;      // as the removal leaves it
  } cases[] = {
      {"the default it set",
       "[Default Applications]\nx-scheme-handler/https=browser.desktop\n"
       "x-scheme-handler/zanvoai=zanvo.desktop\n\n[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Default Applications]\nx-scheme-handler/https=browser.desktop\n\n"
       "[Added Associations]\ntext/plain=ed.desktop;\n"},
      {"another program's default",
       "[Default Applications]\nx-scheme-handler/zanvoai=other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/zanvoai=other.desktop;\n"},
      {"the entry among other handlers",
       "[Default Applications]\nx-scheme-handler/zanvoai=zanvo.desktop;other.desktop;\n"
       "[Added Associations]\nx-scheme-handler/zanvoai=other.desktop;zanvo.desktop;\n",
       "[Default Applications]\nx-scheme-handler/zanvoai=other.desktop;\n"
       "[Added Associations]\nx-scheme-handler/zanvoai=other.desktop;\n"},
      {"a scheme of a similar name",
       "[Default Applications]\nx-scheme-handler/zanvoai-beta=zanvo.desktop;\n"
       "x-scheme-handler/zanvoai=my-zanvo.desktop;\n",
       "[Default Applications]\nx-scheme-handler/zanvoai-beta=zanvo.desktop;\n"
       "x-scheme-handler/zanvoai=my-zanvo.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path binary = make_binary(home.path() / "bundle");
    ASSERT_EQ(install(home, binary), 0);
    const fs::path applications = home.path() / "data" / "applications";
    std::ofstream(applications / "other.desktop") << "[Desktop Entry]\n";
    std::ofstream(home.path() / "config" / "mimeapps.list") << c.mimeapps;
    const fs::path website_data = home.path() / "data" / "ai.zanvo.desktop" / "cookies.sqlite";
    fs::create_directories(website_data.parent_path());
    std::ofstream(website_data) << "cookies";

    const Ran ran = uninstall(home);
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(read_text(home.path() / "config" / "mimeapps.list"), c.left);
    EXPECT_FALSE(fs::exists(applications / "zanvo.desktop"));
    EXPECT_TRUE(fs::exists(applications / "other.desktop"));
    // The icon theme's folders were the install's: they go with the icons.
    EXPECT_FALSE(fs::exists(home.path() / "data" / "icons")) << "the icon folders stay";
    EXPECT_EQ(read_text(website_data), "cookies") << "the user's data is gone";
    for (const char* folder : {"config", "data", "cache"}) {
      EXPECT_NE(ran.out.find((home.path() / folder / "ai.zanvo.desktop").string()),
                std::string::npos)
          << "does not say where the data stays: " << ran.out;
    }
    EXPECT_NE(ran.out.find(binary.parent_path().string()), std::string::npos) << ran.out;
    // Removing again finds nothing to remove, and says so without failing.
    EXPECT_EQ(uninstall(home).status, 0);
    EXPECT_EQ(read_text(home.path() / "config" / "mimeapps.list"), c.left);
  }
}

// A release bundle carries the script beside its executable, which it declares by default.
TEST(DesktopEntry, TheBundledScriptDeclaresItsBundle) {
  TempHome home;
  const fs::path bundle = home.path() / "Applications" / "Zanvo";
  const fs::path binary = make_binary(bundle);
  std::ofstream(bundle / "bundle.json") << "{}";
  fs::copy_file(kScript, bundle / "install-desktop-entry.sh");
  const Ran ran = run_script(home, bundle / "install-desktop-entry.sh", "");
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(exec_line(home), binary.string() + " %u");
  const Ran removed = run_script(home, bundle / "install-desktop-entry.sh", "--uninstall");
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_NE(removed.out.find(bundle.string()), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(home.path() / "data" / "applications" / "zanvo.desktop"));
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

// The icons land in the user's hicolor theme, named by the application identifier, one per
// size: from the bundle's icons/ folder beside the binary, else from the checkout's icons/app.
TEST(DesktopEntry, InstallsTheIconsUnderTheApplicationIdentifier) {
  const fs::path checkout_icons = fs::path(ZANVO_SOURCE_DIR) / "icons" / "app";
  const struct {
    const char* name;
    // Files put into icons/ beside the binary: {file name, source} (empty: no such folder).
    std::vector<std::pair<std::string, fs::path>> bundle_icons;
    // Expected: {size folder, the file whose bytes it holds}.
    std::vector<std::pair<std::string, fs::path>> installed;
  } cases[] = {
      {"a build without a bundle folder takes the checkout's icons",
       {},
       {{"32x32", checkout_icons / "32x32.png"},
        {"128x128", checkout_icons / "128x128.png"},
        {"256x256", checkout_icons / "128x128@2x.png"}}},
      {"a bundle's own icons, by their pixel size rather than their names",
       {{"small.png", checkout_icons / "32x32.png"},
        {"large.png", checkout_icons / "128x128@2x.png"}},
       {{"32x32", checkout_icons / "32x32.png"}, {"256x256", checkout_icons / "128x128@2x.png"}}},
      {"files that are no square PNG are left out",
       {{"32x32.png", checkout_icons / "32x32.png"},
        {"icon.ico", checkout_icons / "icon.ico"},
        {"notes.png", fs::path(ZANVO_SOURCE_DIR) / "README.md"}},
       {{"32x32", checkout_icons / "32x32.png"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path binary = make_binary(home.path() / "bundle" / "Zanvo");
    if (!c.bundle_icons.empty()) {
      fs::create_directories(binary.parent_path() / "icons");
      for (const auto& [name, source] : c.bundle_icons) {
        fs::copy_file(source, binary.parent_path() / "icons" / name);
      }
    }
    ASSERT_EQ(install(home, binary), 0);
    const fs::path theme = home.path() / "data" / "icons" / "hicolor";
    std::vector<std::string> found;
    for (const auto& file : fs::recursive_directory_iterator(theme)) {
      if (file.is_regular_file()) found.push_back(fs::relative(file.path(), theme).string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const auto& [size, source] : c.installed) {
      expected.push_back(size + "/apps/ai.zanvo.desktop.png");
      EXPECT_EQ(read_text(theme / size / "apps" / "ai.zanvo.desktop.png"), read_text(source))
          << size;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
