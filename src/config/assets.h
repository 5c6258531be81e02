// The embedded asset table: asset path to Brotli-compressed bytes, built into the program.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zanvo::config {

class EmbeddedAssets {
 public:
  EmbeddedAssets() = default;
  explicit EmbeddedAssets(std::map<std::string, std::string_view, std::less<>> compressed)
      : compressed_(std::move(compressed)) {}

  // The table that the build embedded (dist/index.html as "/index.html").
  static EmbeddedAssets built_in();

  // The compressed bytes of an asset, looked up by its path ("/index.html").
  std::optional<std::string_view> compressed(std::string_view path) const;
  std::size_t size() const { return compressed_.size(); }

 private:
  std::map<std::string, std::string_view, std::less<>> compressed_;
};

}  // namespace zanvo::config
