/*
 * Checks how a request path becomes an embedded asset response. asset_key turns the path into a
 * table key, mime_type_for picks a content type from the extension, and serve_asset looks the key
 * up in a config::EmbeddedAssets table, decompresses the stored Brotli data and returns the body
 * with its type. The built-in table supplies the fallback page. A hand-built table with unreadable
 * data shows how serve_asset fails, alongside direct calls to brotli_decompress.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/assets.h"
#include "platform/webview/asset_response.h"

namespace zanvo::platform::webview {
namespace {

TEST(WebviewAssetResponse, RequestPathsNameTableKeys) {
  struct Case {
    const char* path;
    const char* key;
  };
  // The root and the empty path both name /index.html. A missing leading slash is added. A path
  // ending in a slash gets index.html appended, so /docs/ becomes /docs/index.html.
  const Case cases[] = {
      {"/", "/index.html"},           {"", "/index.html"},
      {"/index.html", "/index.html"}, {"index.html", "/index.html"},
      {"/docs/", "/docs/index.html"}, {"/app.js", "/app.js"},
  };
  // The path is printed in quotes so that a failure for the empty path still shows which case it
  // was.
  for (const Case& c : cases) EXPECT_EQ(asset_key(c.path), c.key) << '"' << c.path << '"';
}

TEST(WebviewAssetResponse, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Extension matching ignores case, so /INDEX.HTM is HTML. A dot in a directory name gives no
  // type, and an extension outside the list, such as gz after tar, falls back to
  // application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTM", "text/html"},
      {"/a/b.css", "text/css"},
      {"/app.js", "text/javascript"},
      {"/data.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(WebviewAssetResponse, ServesTheEmbeddedFallbackPage) {
  config::EmbeddedAssets assets = config::EmbeddedAssets::built_in();
  // The root and its explicit file name must reach the same built-in page.
  for (const char* path : {"/", "/index.html"}) {
    base::Result<AssetResponse> page = serve_asset(assets, path);
    ASSERT_TRUE(page.ok()) << path << ": " << page.error();
    EXPECT_EQ(page->mime_type, "text/html") << path;
    // rfind from position 0 can only match at the start, so the body must begin with the doctype,
    // which shows it was decompressed and not returned raw.
    EXPECT_EQ(page->body.rfind("<!doctype html>", 0), 0u) << path;
    EXPECT_NE(page->body.find("Zanvo could not open its start page."), std::string::npos) << path;
  }
}

TEST(WebviewAssetResponse, UnknownPathsAreNotFound) {
  config::EmbeddedAssets assets = config::EmbeddedAssets::built_in();
  // Lookup is exact on the key: the trailing slash makes the key /index.html/index.html, keys are
  // case-sensitive unlike content types, and a .. segment does not lead back to the root page.
  for (const char* path : {"/missing.js", "/index.html/", "/INDEX.HTML", "/../index.html"}) {
    base::Result<AssetResponse> page = serve_asset(assets, path);
    EXPECT_FALSE(page.ok()) << path;
  }
}

TEST(WebviewAssetResponse, BrokenCompressedDataIsAnError) {
  // The real compressed page is the base for the truncated and padded cases; more than 8 bytes are
  // needed so that half of it is a real cut.
  std::string_view real = *config::EmbeddedAssets::built_in().compressed("/index.html");
  ASSERT_GT(real.size(), 8u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // brotli_decompress must refuse each case: no data, a stream cut in half, a complete stream with
  // one extra byte, and bytes that are no stream at all.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", std::string(real.substr(0, real.size() / 2))},
      {"trailing bytes", std::string(real) + "x"},
      {"garbage", std::string("\xff\xff\xff\xff", 4)},
  };
  for (const Case& c : cases) {
    base::Result<std::string> out = brotli_decompress(c.bytes);
    EXPECT_FALSE(out.ok()) << c.name;
  }
  // A one-entry table with bad data: serve_asset must fail, and its error text must name the asset
  // path.
  std::map<std::string, std::string_view, std::less<>> table{{"/broken.html", "\xff\xff\xff"}};
  base::Result<AssetResponse> served = serve_asset(config::EmbeddedAssets(table), "/broken.html");
  ASSERT_FALSE(served.ok());
  EXPECT_NE(served.error().find("/broken.html"), std::string::npos) << served.error();
}

}  // namespace
}  // namespace zanvo::platform::webview
