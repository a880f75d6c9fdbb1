#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kt::assets {

// A premultiplied ARGB word as straight R, G, B, A bytes, rounded as gfx::Image::pngData() rounds
// it: the decoders premultiply these back to the very same word.
inline std::array<uint8_t, 4> straight(uint32_t p) {
  uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  if (a != 0 && a != 255) {
    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
  }
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

}  // namespace kt::assets
