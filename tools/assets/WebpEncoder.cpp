/*
 * Encodes a picture as lossless WebP: it turns the picture upright, converts each premultiplied
 * pixel to straight ARGB with straight(), encodes the rows with libwebp into an in-memory writer,
 * and returns the file's bytes, or nullopt when any step fails.
 */
#include "assets/WebpEncoder.h"

#include <webp/encode.h>

#include <cstdint>

#include "assets/Straight.h"
#include "platform/gfx/Image.h"

namespace kt::assets {

std::optional<std::string> WebpEncoder::encode(const gfx::Image& source, int level) {
  auto image = source.upright();
  if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return std::nullopt;
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, level)) return std::nullopt;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return std::nullopt;
  // With use_argb set, libwebp reads the packed ARGB words in picture.argb that the loop below
  // fills.
  picture.use_argb = 1;
  picture.width = image->pixelWidth();
  picture.height = image->pixelHeight();
  if (!WebPPictureAlloc(&picture)) return std::nullopt;
  for (int y = 0; y < picture.height; ++y) {
    // Each row is found by the image's stride in bytes, which can be more than four bytes a pixel.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(image->pixels()) +
                                                            static_cast<size_t>(y) * image->stride());
    uint32_t* out = picture.argb + static_cast<size_t>(y) * picture.argb_stride;
    for (int x = 0; x < picture.width; ++x) {
      const auto s = straight(row[x]);
      out[x] = uint32_t{s[3]} << 24 | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
    }
  }
  // The encoder leaves alpha out of the file where every pixel is opaque, and may change the
  // colour under a clear pixel, which decodes to 0 whatever it holds.
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);
  std::optional<std::string> bytes;
  // The writer owns the encoded bytes, so they are copied into the string before it is cleared.
  if (ok) bytes.emplace(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

}  // namespace kt::assets
