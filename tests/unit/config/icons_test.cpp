// The bundle icons are real images of the sizes their names promise.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string read_icon(const std::string& name) {
  std::ifstream in(std::string(ZANVO_SOURCE_DIR) + "/icons/app/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Folds four bytes with the first as most significant. For example, the bytes 00 00 00 20 give 32.
std::uint32_t big_endian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Folds `bytes` bytes starting from the last, so the first byte ends up least significant. For
// example, the two bytes 01 00 give 1.
std::uint32_t little_endian(const std::string& s, std::size_t at, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = bytes; i > 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i - 1]);
  return v;
}

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// Width and height from the IHDR chunk, or 0 x 0 when the bytes are not a PNG image.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  // The IHDR chunk type must sit at offset 12, just after the 8-byte signature and the 4-byte
  // chunk length. 24 bytes are the least that still hold the width and height read below.
  if (png.size() < 24 || png.compare(0, 8, kPngSignature) != 0 || png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  // The width is at offsets 16–19 and the height at offsets 20–23, both big-endian.
  return {big_endian(png, 16), big_endian(png, 20)};
}

TEST(BundleIcons, PngFilesHaveTheirSizes) {
  struct Case {
    const char* name;
    std::uint32_t side;
  };
  for (const Case& c :
       {Case{"32x32.png", 32}, Case{"128x128.png", 128}, Case{"128x128@2x.png", 256}}) {
    const std::string png = read_icon(c.name);
    EXPECT_EQ(png_size(png), std::make_pair(c.side, c.side)) << c.name;
    // A colour type of 6 is RGBA, which the transparent corners need.
    ASSERT_GT(png.size(), 25u) << c.name;
    // Offset 24 is the IHDR bit depth and offset 25 the colour type, the two bytes right after the
    // height.
    EXPECT_EQ(png[24], 8) << c.name << " bit depth";
    EXPECT_EQ(png[25], 6) << c.name << " colour type";
  }
}

TEST(BundleIcons, IcnsHoldsTheLargeImages) {
  const std::string icns = read_icon("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The 4-byte length after the "icns" tag must equal the whole file size, so trailing or missing
  // bytes fail.
  EXPECT_EQ(big_endian(icns, 4), icns.size());
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> entries;
  // Each entry is a 4-byte type followed by a 4-byte length that counts those 8 header bytes. The
  // walk steps by that length, so a length below 8 would loop forever or misread, hence the
  // assert.
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    const std::uint32_t length = big_endian(icns, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    // The image data begins 8 bytes into the entry. A repeated type overwrites the earlier one in
    // the map, so the count check below would then fail.
    entries[icns.substr(at, 4)] = png_size(icns.substr(at + 8, length - 8));
    at += length;
  }
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["ic07"], std::make_pair(128u, 128u));
  EXPECT_EQ(entries["ic08"], std::make_pair(256u, 256u));
}

TEST(BundleIcons, IcoEntriesPointAtImagesOfTheirSize) {
  const std::string ico = read_icon("icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(little_endian(ico, 0, 2), 0u);
  EXPECT_EQ(little_endian(ico, 2, 2), 1u) << "type 1 is an icon";
  const std::uint32_t count = little_endian(ico, 4, 2);
  ASSERT_GE(count, 2u);
  // The ICO header is 6 bytes and each directory entry 16 bytes. Two entries need at least 6 + 32
  // = 38 bytes.
  ASSERT_GE(ico.size(), 6 + 16 * count);
  bool has_32 = false;
  bool has_256 = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A width byte of 0 stands for 256 in the ICO format; any other value is the side itself.
    const std::uint32_t side =
        static_cast<std::uint8_t>(ico[entry]) == 0 ? 256 : static_cast<std::uint8_t>(ico[entry]);
    const std::uint32_t size = little_endian(ico, entry + 8, 4);
    // In entry i, starting at 6 + 16 * i, the image size is the 4 bytes at +8 and the file offset
    // the 4 bytes at +12. For example, entry 1 reads its size at 30 and its offset at 34.
    const std::uint32_t offset = little_endian(ico, entry + 12, 4);
    ASSERT_LE(offset + size, ico.size()) << "entry " << i;
    // Each entry's data must itself be a PNG whose IHDR size matches the side the directory
    // claims.
    EXPECT_EQ(png_size(ico.substr(offset, size)), std::make_pair(side, side)) << "entry " << i;
    has_32 = has_32 || side == 32;
    has_256 = has_256 || side == 256;
  }
  // Other sizes may also be present; only the presence of both 32 and 256 is required.
  EXPECT_TRUE(has_32 && has_256);
}

}  // namespace
