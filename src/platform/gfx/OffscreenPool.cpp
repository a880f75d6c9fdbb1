#include "platform/gfx/OffscreenPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace gfx {

namespace {

const cairo_user_data_key_t kBlockKey{};

// Blocks are allocated in steps of this many bytes: fine for small ones, whole pages for large.
size_t granule(size_t bytes) { return bytes < (size_t(64) << 10) ? 64 : 4096; }

size_t roundedUp(size_t bytes) {
  const size_t g = granule(bytes);
  return (bytes + g - 1) / g * g;
}

// Blocks of at least this many bytes are mapped from the system and unmapped when freed, rather
// than taken from the heap: freed at other times than the allocator's other memory, they would
// leave holes in it that it keeps.
constexpr size_t kMappedFrom = size_t(128) << 10;

unsigned char* allocate(size_t bytes) {
  if (bytes < kMappedFrom) return static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

void release(unsigned char* data, size_t bytes) {
  if (bytes < kMappedFrom)
    std::free(data);
  else
    munmap(data, bytes);
}

// A block larger than needed by more than this is not taken: memory a surface holds for long
// (an Image's) is not much more than its pixels.
size_t slack(size_t bytes) { return bytes / 8 + granule(bytes); }

}  // namespace

OffscreenPool& OffscreenPool::shared() {
  static OffscreenPool* const pool = new OffscreenPool;
  return *pool;
}

OffscreenPool::~OffscreenPool() { drop(); }

OffscreenPool::Block* OffscreenPool::take(size_t bytes) {
  uint64_t frame = 0;
  {
    std::lock_guard lock(m_mutex);
    frame = m_frame;
    auto it = m_idle.lower_bound(bytes);
    if (it != m_idle.end() && it->first <= bytes + slack(bytes)) {
      Block* b = it->second;
      m_idle.erase(it);
      m_idleBytes -= b->bytes;
      b->lastUsed = m_frame;
      ++m_reused;
      return b;
    }
    ++m_allocated;
  }
  const size_t size = roundedUp(bytes);
  unsigned char* data = allocate(size);
  if (!data) return nullptr;
  return new Block{this, data, size, frame};
}

OwnedSurface OffscreenPool::surface(cairo_format_t format, int width, int height, Start start) {
  if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || width <= 0 || height <= 0) return {};
  const int stride = cairo_format_stride_for_width(format, width);
  if (stride <= 0 || size_t(height) > std::numeric_limits<size_t>::max() / size_t(stride)) return {};
  Block* b = take(size_t(stride) * size_t(height));
  if (!b) return {};
  cairo_surface_t* s = cairo_image_surface_create_for_data(b->data, format, width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kBlockKey, b, &OffscreenPool::giveBack) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    giveBack(b);
    return {};
  }
  if (start == Start::Clear) {
    // Cleared through Cairo, which then knows the surface is clear: what is first drawn over it
    // is copied rather than blended, as on a new surface.
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return OwnedSurface(s);
}

void OffscreenPool::giveBack(void* block) {
  auto* b = static_cast<Block*>(block);
  OffscreenPool& pool = *b->pool;
  std::vector<Block*> freed;
  {
    std::lock_guard lock(pool.m_mutex);
    if (pool.m_frame > b->lastUsed + kIdleFrames) {
      // Held through frames (an image's, a kept shadow's): no frame is waiting for its size, and
      // nothing might come to free it while it sat idle.
      freed.push_back(b);
    } else {
      b->lastUsed = pool.m_frame;
      pool.m_idle.emplace(b->bytes, b);
      pool.m_idleBytes += b->bytes;
      pool.evictOverBudget(freed);
    }
  }
  free(freed);
}

void OffscreenPool::evictOverBudget(std::vector<Block*>& out) {
  while (!m_idle.empty() && (m_idleBytes > m_budget || m_idle.size() > kMostIdleBlocks)) {
    // The least recently used; of those, the largest.
    auto oldest = m_idle.begin();
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
      if (it->second->lastUsed <= oldest->second->lastUsed) oldest = it;
    m_idleBytes -= oldest->second->bytes;
    out.push_back(oldest->second);
    m_idle.erase(oldest);
  }
}

void OffscreenPool::frameDone(size_t budget) {
  std::vector<Block*> freed;
  {
    std::lock_guard lock(m_mutex);
    ++m_frame;
    m_budget = budget;
    for (auto it = m_idle.begin(); it != m_idle.end();) {
      if (it->second->lastUsed + kIdleFrames < m_frame) {
        m_idleBytes -= it->second->bytes;
        freed.push_back(it->second);
        it = m_idle.erase(it);
      } else {
        ++it;
      }
    }
    evictOverBudget(freed);
  }
  free(freed);
}

void OffscreenPool::drop() {
  std::vector<Block*> freed;
  {
    std::lock_guard lock(m_mutex);
    for (auto& [bytes, b] : m_idle) freed.push_back(b);
    m_idle.clear();
    m_idleBytes = 0;
  }
  free(freed);
}

void OffscreenPool::free(const std::vector<Block*>& blocks) {
  for (Block* b : blocks) {
    release(b->data, b->bytes);
    delete b;
  }
}

OffscreenPool::Counts OffscreenPool::counts() const {
  std::lock_guard lock(m_mutex);
  return {m_allocated, m_reused, m_idleBytes, m_idle.size()};
}

}  // namespace gfx
