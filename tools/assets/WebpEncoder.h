#pragma once

#include <optional>
#include <string>

namespace gfx {
class Image;
}

namespace kt::assets {

// Encodes the artwork's files small, for the package's size, and losslessly: lossless WebP of
// the picture's straight colours (rounded as PngEncoder rounds them, so the decoder premultiplies
// them back to the very pixels drawn), with no alpha in the file where every pixel is opaque.
class WebpEncoder {
 public:
  // libwebp's lossless preset, 0 fastest to 9 smallest. 7 writes the artwork smaller than 6, and
  // sooner (8.54 MB against 8.66 MB, in 44 s of one core against 48 s); 9 saves 0.3 MB more in
  // six times as long.
  static constexpr int kLevel = 7;

  static std::optional<std::string> encode(const gfx::Image& image, int level = kLevel);
};

}  // namespace kt::assets
