#pragma once

#include <optional>
#include <string>

namespace gfx {
class Image;
}

namespace kt::assets {

// Encodes the artwork's files as small as lossless PNG makes them, for the package's size: a
// picture of 256 colours or fewer as a palette (its translucent entries in a tRNS chunk), any
// other as RGB or RGBA; each compressed at zlib's best with the row filters that come out
// smallest for that picture. The file decodes to the same pixels as gfx::Image::pngData()'s.
class PngEncoder {
 public:
  static std::optional<std::string> encode(const gfx::Image& image);
};

}  // namespace kt::assets
