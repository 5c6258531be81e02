// What the internal scheme answers for a request: the embedded asset, decompressed, with
// its content type. Free of the toolkit so it can be tested on its own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/assets.h"

namespace zanvo::platform::webview {

struct AssetResponse {
  std::string mime_type;
  std::string body;
};

// The asset table's key for a request path: "/" and paths ending in "/" name their
// "index.html"; a path without a leading "/" gets one.
std::string asset_key(std::string_view request_path);

// The content type for a file name, by its extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// Decompresses a Brotli stream; fails on a corrupt or truncated stream.
base::Result<std::string> brotli_decompress(std::string_view compressed);

// The answer for a request path; an error names a path that is not in the table.
base::Result<AssetResponse> serve_asset(const config::EmbeddedAssets& assets,
                                        std::string_view request_path);

}  // namespace zanvo::platform::webview
