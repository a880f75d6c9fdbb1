/*
 * Encodes generated pictures to PNG and checks what the encoder chose: the colour type and bit
 * depth read from fixed header offsets, whether a tRNS chunk is present, and whether decoding
 * gives back every pixel. pictureOf makes images with a chosen number of colours, so the tests can
 * land on each side of every palette size limit.
 */
#include "assets/PngEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace kt::assets {
namespace {

// A picture of `count` different premultiplied colours, each pixel one of them in turn; every
// third colour translucent (and the first fully transparent) unless `opaque`.
std::shared_ptr<gfx::Image> pictureOf(int count, bool opaque, int width = 40, int height = 30) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Worked example for count 5 and width 40: pixel 1 gets c = 7 % 5 = 2, and pixel 40, the first
    // of row 1, gets (280 + 1) % 5 = 1, because the i / width term shifts each row.
    const uint32_t c = static_cast<uint32_t>((i * 7 + i / width) % count);
    const uint32_t a = opaque || c % 3 != 0 ? 255 : c == 0 ? 0 : 40 + c % 200;
    // Each channel is taken modulo a + 1, so it never exceeds alpha, as premultiplied pixels need;
    // with a = 0 all three channels become 0.
    const uint32_t r = c * 37 % (a + 1), g = c % (a + 1), b = (c >> 8) * 90 % (a + 1);
    pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  return gfx::Image::fromPixels(width, height, std::move(pixels));
}

// Offsets 24 and 25 are the bit depth and colour type bytes of the IHDR chunk, which follows the
// 8-byte PNG signature; -1 marks a string too short to hold them.
int colourTypeOf(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }
int bitDepthOf(const std::string& png) { return png.size() > 24 ? static_cast<unsigned char>(png[24]) : -1; }
// Searches the whole encoded string for the chunk's four-letter type.
bool hasChunk(const std::string& png, const char* type) { return png.find(type) != std::string::npos; }

// The encoded file as the program decodes it, pixel for pixel the same as `drawn`.
void expectDecodesTo(const std::string& png, const gfx::Image& drawn) {
  auto decoded = gfx::Image::decode(png);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->pixelWidth(), drawn.pixelWidth());
  ASSERT_EQ(decoded->pixelHeight(), drawn.pixelHeight());
  for (int y = 0; y < drawn.pixelHeight(); ++y)
    for (int x = 0; x < drawn.pixelWidth(); ++x)
      ASSERT_EQ(decoded->pixelAt(x, y), drawn.pixelAt(x, y)) << "at " << x << "," << y;
}

TEST(PngEncoderTest, FewColoursMakeAPaletteOfTheLeastDepthWithItsTransparency) {
  // Pairs of colour count and expected bit depth: 2 colours fit 1 bit, up to 4 fit 2 bits, up to
  // 16 fit 4 bits, and 17 to 256 need 8 bits.
  const std::vector<std::pair<int, int>> depths{{2, 1}, {3, 2}, {4, 2}, {16, 4}, {17, 8}, {256, 8}};
  for (auto [count, depth] : depths) {
    SCOPED_TRACE(std::to_string(count) + " colours");
    auto drawn = pictureOf(count, false);
    auto png = PngEncoder::encode(*drawn);
    ASSERT_TRUE(png.has_value());
    // Colour type 3 is an indexed palette.
    EXPECT_EQ(colourTypeOf(*png), 3);
    EXPECT_EQ(bitDepthOf(*png), depth);
    EXPECT_TRUE(hasChunk(*png, "tRNS"));
    expectDecodesTo(*png, *drawn);
    EXPECT_TRUE(gfx::Image::decode(*png)->hasAlpha());
  }
}

TEST(PngEncoderTest, AnOpaquePaletteHasNoTransparencyAndDecodesOpaque) {
  auto drawn = pictureOf(5, true);
  auto png = PngEncoder::encode(*drawn);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(colourTypeOf(*png), 3);
  EXPECT_FALSE(hasChunk(*png, "tRNS"));
  expectDecodesTo(*png, *drawn);
  EXPECT_FALSE(gfx::Image::decode(*png)->hasAlpha());
}

TEST(PngEncoderTest, MoreThan256ColoursStayTrueColour) {
  for (bool opaque : {true, false}) {
    auto drawn = pictureOf(257, opaque);
    auto png = PngEncoder::encode(*drawn);
    ASSERT_TRUE(png.has_value());
    // Colour type 2 is truecolour and 6 is truecolour with alpha; 257 colours are more than a
    // palette of 256 entries can hold.
    EXPECT_EQ(colourTypeOf(*png), opaque ? 2 : 6);
    expectDecodesTo(*png, *drawn);
  }
}

}  // namespace
}  // namespace kt::assets
