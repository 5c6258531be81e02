/*
 * Tests the embedded asset set and the default window icon. `built_in()` must hold exactly one
 * entry under the exact key "/index.html". That entry's Brotli stream must decode byte for byte to
 * dist/index.html in the source tree, and the page must carry a fixed set of markup fragments. The
 * icon that `build_app_config` produces from an empty asset set must be 32 by 32 RGBA artwork with
 * transparent corners and mostly dark opaque pixels.
 */
#include "config/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "config/app_config.h"

namespace zanvo::config {
namespace {

using base::Result;

std::string read_source_file(const std::string& relative) {
  // If the file cannot be opened, nothing is streamed and the result is an empty string, so
  // callers check for emptiness to report a missing file.
  std::ifstream in(std::string(ZANVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Streams the input through one decoder in 4096-byte output rounds and concatenates what each
// round wrote. It returns whatever was decoded even when the expectations below fail.
std::string brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  std::size_t in_left = compressed.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The loop runs only while the decoder reports a full output buffer. A truncated stream stops it
  // with a needs-more-input result, which the first expectation then reports.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::size_t out_left = sizeof chunk;
    std::uint8_t* next = chunk;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    // The bytes written this round are the chunk size minus the room left. For example, 4096 -
    // 1000 = 3096 bytes are appended when 1000 bytes stay unused.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << "the embedded stream is not whole";
  // A successful result can still leave input unread, so leftover input counts as a separate
  // failure.
  EXPECT_EQ(in_left, 0u) << "bytes after the end of the stream";
  return out;
}

TEST(EmbeddedAssets, HoldsOnlyTheFallbackPage) {
  const EmbeddedAssets assets = EmbeddedAssets::built_in();
  EXPECT_EQ(assets.size(), 1u);
  EXPECT_TRUE(assets.compressed("/index.html").has_value());
  // Each variant differs from the stored key only by a leading slash, case, suffix, trailing
  // slash, prefix or doubled slash, so every lookup here is expected to miss: the key is matched
  // exactly with no normalising.
  for (const char* path : {"index.html", "/", "", "/INDEX.html", "/index.htm", "/index.html/",
                           "/dist/index.html", "//index.html"}) {
    EXPECT_FALSE(assets.compressed(path).has_value()) << "\"" << path << "\"";
  }
}

TEST(EmbeddedAssets, FallbackPageDecompressesToDistIndex) {
  const std::string expected = read_source_file("dist/index.html");
  ASSERT_FALSE(expected.empty()) << "dist/index.html not found";
  const std::optional<std::string_view> compressed =
      EmbeddedAssets::built_in().compressed("/index.html");
  ASSERT_TRUE(compressed.has_value());
  // The stored bytes must be smaller than the page itself, so an entry stored uncompressed would
  // fail here even if it decoded.
  EXPECT_LT(compressed->size(), expected.size());
  EXPECT_EQ(brotli_decompress(*compressed), expected);
}

TEST(EmbeddedAssets, FallbackPageSaysWhatHappened) {
  const std::string page = read_source_file("dist/index.html");
  const char* parts[] = {
      "<!doctype html>",
      "<html lang=\"en\">",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
      "<title>Zanvo</title>",
      "--paper:#f5f3ec",
      "--ink:#0d0e0d",
      "background:var(--ink)",
      "color:var(--paper)",
      "font:16px/1.5 Inter,-apple-system,Segoe UI,sans-serif",
      "place-items:center",
      "<main><p>Zanvo could not open its start page. Quit and open the app again.</p></main>",
  };
  for (const char* part : parts) {
    EXPECT_NE(page.find(part), std::string::npos) << "missing: " << part;
  }
  // `rfind` with position 0 can only find a match that starts at offset 0, so this checks that the
  // page begins with the doctype.
  EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u) << "the doctype comes first";
}

TEST(DefaultWindowIcon, IsTheDark32PixelArtwork) {
  // Built from a default-constructed, empty asset set: the icon must come from the configuration
  // itself, not from an embedded asset.
  Result<AppConfig> config = build_app_config(EmbeddedAssets{});
  ASSERT_TRUE(config.ok()) << config.error();
  const Image& icon = config->default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels are row-major with four bytes each. For example, pixel(16, 2) starts at byte (2 * 32 +
  // 16) * 4 = 320.
  auto pixel = [&](std::size_t x, std::size_t y) { return &icon.rgba[(y * 32 + x) * 4]; };
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y << " is not transparent";
  }
  std::size_t dark = 0;
  std::size_t light = 0;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    const std::uint8_t* p = &icon.rgba[i];
    if (p[0] == 0x0D && p[1] == 0x0E && p[2] == 0x0D && p[3] == 255) ++dark;
    // A pixel counts as light when its first channel is above 200 and it is fully opaque, whatever
    // its other channels hold.
    if (p[0] > 200 && p[3] == 255) ++light;
  }
  // 1024u / 2 is half of the 32 * 32 = 1024 pixels, so more than 512 pixels must be exactly the
  // dark colour and opaque.
  EXPECT_GT(dark, 1024u / 2) << "the artwork is mostly #0D0E0D";
  EXPECT_GT(light, 0u) << "the mark is missing";
  EXPECT_EQ(pixel(16, 2)[3], 255) << "the edge of the square is opaque";
}

}  // namespace
}  // namespace zanvo::config
