// What the build embeds into the program. The source that zanvo_embed generates at build time
// (from dist/ and icons/app/32x32.png) defines these functions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zanvo::config::embedded {

struct Asset {
  std::string_view path;        // "/index.html"
  std::string_view compressed;  // Brotli stream
};

// Every embedded asset, sorted by path.
std::span<const Asset> assets();

struct IconPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

IconPixels default_window_icon();

}  // namespace zanvo::config::embedded
