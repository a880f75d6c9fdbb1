#pragma once

#include <optional>
#include <string>

namespace gfx {
class Image;
}

namespace kt::assets {

// Encodes the desktop icon's files (PNG, the form an icon theme reads) small and losslessly: a
// picture of 256 colours or fewer as a palette (its translucent entries in a tRNS chunk), any
// other as RGB or RGBA; the smaller of its rows unfiltered and filtered by libpng's choice, at
// zlib's best level (its default for the filtered rows of a large picture, where the best would
// take seconds). The file decodes to the same pixels as gfx::Image::pngData()'s.
class PngEncoder {
 public:
  static std::optional<std::string> encode(const gfx::Image& image);
};

}  // namespace kt::assets
