#include "platform/gfx/OffscreenPool.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gfx/Image.h"

namespace gfx {
namespace {

using Start = OffscreenPool::Start;

uint32_t* pixels(cairo_surface_t* s) { return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)); }
int count(cairo_surface_t* s) { return cairo_image_surface_get_width(s) * cairo_image_surface_get_height(s); }

void fill(cairo_surface_t* s, uint32_t word) {
  std::fill_n(pixels(s), count(s), word);
  cairo_surface_mark_dirty(s);
}

bool all(cairo_surface_t* s, uint32_t word) {
  cairo_surface_flush(s);
  return std::all_of(pixels(s), pixels(s) + count(s), [&](uint32_t v) { return v == word; });
}

// A block comes back only when the surface's last reference goes: an image made from a surface
// keeps its pixels while other surfaces are taken and drawn, and its block is taken again only
// once the image is gone, cleared where asked.
TEST(OffscreenPoolTest, ABlockIsTakenAgainOnlyOnceItsSurfaceIsGoneAndClearedWhereAsked) {
  OffscreenPool pool;
  OwnedSurface first = pool.surface(CAIRO_FORMAT_ARGB32, 40, 30, Start::AsItWas);
  ASSERT_TRUE(first);
  unsigned char* memory = cairo_image_surface_get_data(first.get());
  fill(first.get(), 0xffff0000u);
  std::shared_ptr<Image> image = Image::fromSurface(first.get(), 1);
  first.reset();
  OwnedSurface second = pool.surface(CAIRO_FORMAT_ARGB32, 40, 30, Start::AsItWas);
  EXPECT_NE(cairo_image_surface_get_data(second.get()), memory);
  fill(second.get(), 0xff0000ffu);
  EXPECT_EQ(image->pixelAt(20, 15), 0xffff0000u);
  image.reset();
  OwnedSurface third = pool.surface(CAIRO_FORMAT_RGB24, 40, 30, Start::Clear);
  EXPECT_EQ(cairo_image_surface_get_data(third.get()), memory);
  EXPECT_TRUE(all(third.get(), 0));
  EXPECT_EQ(pool.counts().reused, 1u);
}

// Idle memory never holds more than the budget, blocks no frame took for a while are freed, a
// block held through frames is freed as it comes back, and drop() frees the rest.
TEST(OffscreenPoolTest, IdleMemoryStaysWithinTheBudgetAndGoesWhenUnused) {
  OffscreenPool pool;
  pool.frameDone(100 * 100 * 4 * 3);
  {
    std::vector<OwnedSurface> held;
    for (int i = 0; i < 6; ++i) held.push_back(pool.surface(CAIRO_FORMAT_ARGB32, 100, 100 + 20 * i, Start::AsItWas));
  }
  EXPECT_LE(pool.counts().idleBytes, size_t(100 * 100 * 4 * 3));
  EXPECT_GE(pool.counts().idleBlocks, 1u);
  for (int i = 0; i <= OffscreenPool::kIdleFrames; ++i) pool.frameDone(size_t(1) << 30);
  EXPECT_EQ(pool.counts().idleBlocks, 0u);
  OwnedSurface kept = pool.surface(CAIRO_FORMAT_ARGB32, 10, 10, Start::Clear);
  for (int i = 0; i <= OffscreenPool::kIdleFrames; ++i) pool.frameDone(size_t(1) << 30);
  kept.reset();
  EXPECT_EQ(pool.counts().idleBlocks, 0u);
  pool.surface(CAIRO_FORMAT_ARGB32, 10, 10, Start::Clear);
  EXPECT_EQ(pool.counts().idleBlocks, 1u);
  pool.drop();
  EXPECT_EQ(pool.counts().idleBytes, 0u);
}

// Threads taking surfaces, drawing them and handing them over to be dropped by another thread,
// while frames end: no two surfaces alive share memory, and each starts clear.
TEST(OffscreenPoolTest, ThreadsTakingAndGivingBackNeverShareMemory) {
  OffscreenPool pool;
  std::mutex handOver;
  std::pair<uint32_t, OwnedSurface> slots[8];  // a tag and the surface drawn with it
  std::atomic<int> wrong{0};
  auto work = [&](uint32_t tag) {
    for (int i = 0; i < 400; ++i) {
      std::pair<uint32_t, OwnedSurface> mine{tag, pool.surface(CAIRO_FORMAT_ARGB32, 16 + i % 4 * 8, 16, Start::Clear)};
      if (!mine.second || !all(mine.second.get(), 0)) ++wrong;
      if (mine.second) fill(mine.second.get(), tag);
      {
        std::lock_guard lock(handOver);
        std::swap(mine, slots[(i * 7 + tag) % 8]);
      }
      if (mine.second && !all(mine.second.get(), mine.first)) ++wrong;
      if (tag == 1 && i % 16 == 0) pool.frameDone(size_t(16) << 10);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= 6; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  for (auto& slot : slots) slot.second.reset();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(pool.counts().reused, 0u);
  EXPECT_LE(pool.counts().idleBytes, size_t(16) << 10);
}

}  // namespace
}  // namespace gfx
