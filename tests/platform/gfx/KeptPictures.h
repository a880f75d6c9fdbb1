#pragma once

// Drawings compared with pictures kept under tests/assets/<folder>/<name>.png: within 2 of 255 in
// every channel. With the variable `writeVariable` set, the pictures are written instead (from the
// code a change starts from).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/gfx/Image.h"

namespace gfx::testing {

// The compiler may name this file from the build folder, where the test program is made.
inline std::filesystem::path keptPicture(const std::string& folder, const std::string& name) {
  std::filesystem::path source(__FILE__);
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path().parent_path() / "assets" / folder / (name + ".png");
}

// The first pixel off by more than 2 in a channel, in words; empty when none is.
inline std::string farApart(const Image& a, const Image& b) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return "of other sizes";
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x) {
      const uint32_t p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > 2) {
          char text[96];
          std::snprintf(text, sizeof text, "%08x against %08x at %d,%d", p, q, x, y);
          return text;
        }
    }
  return "";
}

inline void expectLikeKept(const std::shared_ptr<Image>& drawn, const std::string& folder, const std::string& name,
                           const char* writeVariable) {
  ASSERT_NE(drawn, nullptr) << name;
  const std::filesystem::path path = keptPicture(folder, name);
  if (std::getenv(writeVariable)) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << drawn->pngData().value_or("");
    return;
  }
  core::Error error;
  const auto kept = Image::fromFile(path.string(), drawn->scale(), &error);
  ASSERT_NE(kept, nullptr) << path;
  EXPECT_EQ(farApart(*drawn, *kept), "") << name;
}

}  // namespace gfx::testing
