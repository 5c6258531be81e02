// Reading the update fixtures (tests/fixtures/update, made by make_fixtures.sh).
#pragma once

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

}  // namespace zanvo::update_testing
