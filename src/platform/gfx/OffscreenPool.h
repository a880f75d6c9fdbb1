#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace gfx {

// An owned reference to a Cairo surface, dropped when it goes.
class OwnedSurface {
 public:
  OwnedSurface() = default;
  explicit OwnedSurface(cairo_surface_t* surface) : m_surface(surface) {}
  OwnedSurface(OwnedSurface&& o) noexcept : m_surface(std::exchange(o.m_surface, nullptr)) {}
  OwnedSurface& operator=(OwnedSurface&& o) noexcept {
    if (this != &o) {
      reset();
      m_surface = std::exchange(o.m_surface, nullptr);
    }
    return *this;
  }
  ~OwnedSurface() { reset(); }
  OwnedSurface(const OwnedSurface&) = delete;
  OwnedSurface& operator=(const OwnedSurface&) = delete;

  cairo_surface_t* get() const { return m_surface; }
  explicit operator bool() const { return m_surface != nullptr; }
  // Gives the reference up to the caller.
  cairo_surface_t* release() { return std::exchange(m_surface, nullptr); }
  void reset() {
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = nullptr;
  }

 private:
  cairo_surface_t* m_surface = nullptr;
};

// Pixel memory for image surfaces that are made and dropped again and again (a frame's
// offscreens, a drawing's temporary bitmaps), kept for the next one instead of being freed and
// then allocated and zeroed anew. A surface holds its block of memory for as long as the surface
// lives, whoever holds it (a cache, an Image made from it) and on whatever thread it is dropped:
// the block comes back only when the surface's last reference goes, so memory still shown is
// never handed out again.
//
// Idle memory is bounded: a block that stays idle through a whole frame is freed at its end (an
// animation takes the same sizes again every frame; once it ends, its memory goes with the next
// frame), a block held through frames (an image's) is freed as it comes back, and the least
// recently used go while the idle bytes exceed the budget the compositor sets (a couple of its
// frames' worth). drop() frees them all, for memory pressure.
class OffscreenPool {
 public:
  // What a new surface's pixels hold.
  enum class Start {
    Clear,    // transparent (black for RGB24), as a new Cairo surface is
    AsItWas,  // whatever the memory held: only for a caller that writes every pixel itself
  };

  static constexpr int kIdleFrames = 1;
  static constexpr size_t kDefaultBudget = size_t(8) << 20;
  static constexpr size_t kMostIdleBlocks = 48;

  // The one the drawing code shares; never destroyed, since surfaces may come back to it from
  // any thread up to the process's end.
  static OffscreenPool& shared();

  OffscreenPool() = default;
  // Every surface made from this pool must be gone first.
  ~OffscreenPool();
  OffscreenPool(const OffscreenPool&) = delete;
  OffscreenPool& operator=(const OffscreenPool&) = delete;

  // An image surface of `format` (ARGB32 or RGB24) and that many pixels, over memory of the pool;
  // null for another format, a size that is not positive, or memory that cannot be had.
  OwnedSurface surface(cairo_format_t format, int width, int height, Start start);

  // The end of a frame that the budget (in bytes) suits: blocks idle for more than kIdleFrames
  // frames are freed, then the least recently used while the idle ones hold more than the budget.
  void frameDone(size_t budget);
  // Frees every idle block.
  void drop();

  struct Counts {
    uint64_t allocated = 0;  // blocks of memory allocated
    uint64_t reused = 0;     // surfaces made over an idle block
    size_t idleBytes = 0;
    size_t idleBlocks = 0;
  };
  Counts counts() const;

 private:
  struct Block {
    OffscreenPool* pool = nullptr;
    unsigned char* data = nullptr;
    size_t bytes = 0;
    uint64_t lastUsed = 0;  // the frame it was last taken or given back in
  };

  Block* take(size_t bytes);
  // Called by Cairo as a surface over the block is destroyed.
  static void giveBack(void* block);
  // Moves the least recently used idle blocks into `out` while the idle ones hold more than the
  // budget or are too many; with the lock held.
  void evictOverBudget(std::vector<Block*>& out);
  static void free(const std::vector<Block*>& blocks);

  mutable std::mutex m_mutex;
  std::multimap<size_t, Block*> m_idle;  // by size
  size_t m_idleBytes = 0;
  size_t m_budget = kDefaultBudget;
  uint64_t m_frame = 0;
  uint64_t m_allocated = 0, m_reused = 0;
};

}  // namespace gfx
