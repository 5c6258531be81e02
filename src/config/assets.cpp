/*
 * Turns the build's embedded asset list into a table keyed by path, and answers lookups from that
 * table.
 */
#include "config/assets.h"

#include "config/embedded.h"

namespace zanvo::config {

EmbeddedAssets EmbeddedAssets::built_in() {
  std::map<std::string, std::string_view, std::less<>> table;
  // If two assets share a path, emplace keeps the first.
  for (const embedded::Asset& asset : embedded::assets()) {
    table.emplace(std::string(asset.path), asset.compressed);
  }
  return EmbeddedAssets(std::move(table));
}

std::optional<std::string_view> EmbeddedAssets::compressed(std::string_view path) const {
  const auto it = compressed_.find(path);
  if (it == compressed_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zanvo::config
