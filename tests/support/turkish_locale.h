// A Turkish single-byte locale for the length of a scope: the one where std::tolower('I') is
// a dotless i (0xFD) and not 'i'. The build makes it with localedef into its own folder
// (ZANVO_TEST_LOCALES), so the tests need no locale installed on the machine.
#pragma once

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace zanvo::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    if (const char* path = std::getenv("LOCPATH")) saved_path_ = path;
    ::setenv("LOCPATH", ZANVO_TEST_LOCALES, 1);
    saved_locale_ = std::setlocale(LC_ALL, nullptr);
    active_ = std::setlocale(LC_ALL, "tr_TR.ISO-8859-9") != nullptr;
  }
  ~TurkishLocale() {
    std::setlocale(LC_ALL, saved_locale_.c_str());
    if (saved_path_) {
      ::setenv("LOCPATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  // False when the locale could not be made (no localedef or no locale sources).
  bool active() const { return active_; }

  // std::tolower in the locale now set. Called through a pointer, since the compiler may
  // fold std::tolower of a constant as the C locale would answer it.
  static int locale_tolower(int c) {
    int (*volatile lower)(int) = std::tolower;
    return lower(c);
  }
  // std::isalnum in the locale now set, called the same way.
  static bool locale_isalnum(int c) {
    int (*volatile alnum)(int) = std::isalnum;
    return alnum(c) != 0;
  }

 private:
  std::optional<std::string> saved_path_;
  std::string saved_locale_;
  bool active_ = false;
};

}  // namespace zanvo::testing
