// Reading the update fixtures (tests/fixtures/update, made by make_fixtures.sh).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/base64.h"

namespace zanvo::update_testing {

inline std::string fixture_path(const std::string& name) {
  return std::string(ZANVO_FIXTURES_DIR) + "/" + name;
}

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The base64 text of a whole file, as manifests and settings carry signatures and keys.
inline std::string fixture_base64(const std::string& name) {
  return base::base64::encode(read_fixture(name));
}

inline std::string demo_pubkey() { return fixture_base64("demo-update.pub"); }

// The bundle mark a release writes, and the identity the tests install under.
inline constexpr const char* kBundleMark =
    "{\"identifier\":\"ai.zanvo.desktop\",\"product\":\"Zanvo\"}\n";

// Makes `folder` a bundle: the mark and an executable named "Zanvo" holding `executable`.
inline void make_bundle(const std::filesystem::path& folder, const std::string& executable) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  std::ofstream(folder / "bundle.json", std::ios::binary) << kBundleMark;
  std::ofstream(folder / "Zanvo", std::ios::binary) << executable;
  fs::permissions(folder / "Zanvo", fs::perms(0755));
}

}  // namespace zanvo::update_testing
