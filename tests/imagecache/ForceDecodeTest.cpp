#include "imagecache/ForceDecode.h"

#include <gtest/gtest.h>

#include "TestImages.h"

using kt::ForceDecode::decodedImageWithImage;

// The decoders hold a picture without alpha as opaque pixels already: it is not copied again.
TEST(ForceDecodeTest, PicturesHeldOpaqueAreNotCopiedAgain) {
  const auto decoded = gfx::Image::decode(testimages::jpeg(16, 8));
  ASSERT_TRUE(decoded);
  ASSERT_FALSE(decoded->hasAlpha());
  ASSERT_TRUE(decoded->isOpaque());
  const kt::ImagePtr source = decoded->withScale(2, gfx::ImageOrientation::Right);
  EXPECT_EQ(decodedImageWithImage(source), source);
}

TEST(ForceDecodeTest, AlphaAnimationsAndNothingStayAsTheyAre) {
  const auto png = gfx::Image::decode(*testimages::solid(4, 4, 0x80400000)->pngData());
  ASSERT_TRUE(png && png->hasAlpha());
  EXPECT_EQ(decodedImageWithImage(png), png);
  const auto opaqueFrame = gfx::Image::decode(testimages::jpeg(4, 4));
  const kt::ImagePtr animation = gfx::Image::animated({opaqueFrame, opaqueFrame}, 0.2);
  EXPECT_EQ(decodedImageWithImage(animation), animation);
  EXPECT_EQ(decodedImageWithImage(nullptr), nullptr);
}
