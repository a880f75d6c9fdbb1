#include "assets/PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/Straight.h"
#include "platform/gfx/Image.h"

namespace kt::assets {

namespace {

// The picture as the rows of one PNG layout: one byte a pixel for a palette (packed by libpng
// when the depth is below 8), else RGB or RGBA bytes of straight alpha.
struct Layout {
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  size_t rowBytes = 0;
  std::vector<uint8_t> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> alphas;  // tRNS: the palette's leading translucent entries
};

// The colours of a picture, up to 256 of them, found by an open-addressed table of premultiplied
// words (one word a colour, so counting them counts the straight colours too).
class ColourTable {
 public:
  // Adds `argb`; false once there would be more than 256.
  bool add(uint32_t argb) {
    size_t slot = find(argb);
    if (m_used[slot]) return true;
    if (m_count == 256) return false;
    m_used[slot] = true;
    m_keys[slot] = argb;
    ++m_count;
    return true;
  }
  void setIndex(uint32_t argb, uint8_t index) { m_index[find(argb)] = index; }
  uint8_t indexOf(uint32_t argb) const { return m_index[find(argb)]; }
  std::vector<uint32_t> colours() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < kSlots; ++i)
      if (m_used[i]) out.push_back(m_keys[i]);
    return out;
  }

 private:
  static constexpr size_t kSlots = 1024;
  size_t find(uint32_t argb) const {
    size_t slot = (argb * 0x9E3779B1u) >> 22;
    while (m_used[slot] && m_keys[slot] != argb) slot = (slot + 1) % kSlots;
    return slot;
  }
  std::array<uint32_t, kSlots> m_keys{};
  std::array<bool, kSlots> m_used{};
  std::array<uint8_t, kSlots> m_index{};
  int m_count = 0;
};

const uint32_t* rowOf(const gfx::Image& image, int y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(image.pixels()) +
                                           static_cast<size_t>(y) * image.stride());
}

// A palette layout when the picture has 256 colours or fewer: translucent entries first (the
// tRNS chunk lists only those), each group in the order of its colours.
std::optional<Layout> paletteLayout(const gfx::Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  auto table = std::make_unique<ColourTable>();
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = rowOf(image, y);
    uint32_t last = ~row[0];
    for (int x = 0; x < w; ++x) {
      if (row[x] == last) continue;
      last = row[x];
      if (!table->add(last)) return std::nullopt;
    }
  }
  std::vector<uint32_t> colours = table->colours();
  std::sort(colours.begin(), colours.end(), [](uint32_t a, uint32_t b) {
    const bool aOpaque = (a >> 24) == 0xFF, bOpaque = (b >> 24) == 0xFF;
    return aOpaque != bOpaque ? bOpaque : a < b;
  });
  Layout out;
  out.width = w;
  out.height = h;
  out.colorType = PNG_COLOR_TYPE_PALETTE;
  const size_t n = colours.size();
  out.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  for (size_t i = 0; i < n; ++i) {
    table->setIndex(colours[i], static_cast<uint8_t>(i));
    const auto s = straight(colours[i]);
    out.palette.push_back(png_color{s[0], s[1], s[2]});
    if (s[3] != 255) out.alphas.push_back(s[3]);
  }
  out.rowBytes = static_cast<size_t>(w);
  out.rows.resize(out.rowBytes * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = rowOf(image, y);
    uint8_t* q = &out.rows[out.rowBytes * y];
    for (int x = 0; x < w; ++x) q[x] = table->indexOf(row[x]);
  }
  return out;
}

Layout trueColourLayout(const gfx::Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  bool opaque = true;
  for (int y = 0; y < h && opaque; ++y) {
    const uint32_t* row = rowOf(image, y);
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
  }
  Layout out;
  out.width = w;
  out.height = h;
  out.colorType = opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  const int channels = opaque ? 3 : 4;
  out.rowBytes = static_cast<size_t>(w) * channels;
  out.rows.resize(out.rowBytes * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = rowOf(image, y);
    uint8_t* q = &out.rows[out.rowBytes * y];
    for (int x = 0; x < w; ++x, q += channels) {
      const auto s = straight(row[x]);
      std::copy_n(s.begin(), channels, q);
    }
  }
  return out;
}

// How one attempt compresses: the row filters libpng may choose from, and zlib's level.
struct Trial {
  int filters;
  int level;
};

// Pixels above which a picture's filtered rows are compressed at zlib's default level.
constexpr int64_t kLargePixels = 500'000;

struct WriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string out;
  std::vector<png_bytep> rowPointers;
};

void appendData(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void flushNothing(png_structp) {}
[[noreturn]] void errorExit(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

bool runWrite(WriteJob& job, const Layout& layout, Trial trial) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_write_fn(job.png, &job.out, appendData, flushNothing);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
               layout.depth, layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty())
    png_set_PLTE(job.png, job.info, layout.palette.data(), static_cast<int>(layout.palette.size()));
  if (!layout.alphas.empty())
    png_set_tRNS(job.png, job.info, layout.alphas.data(), static_cast<int>(layout.alphas.size()), nullptr);
  png_set_filter(job.png, PNG_FILTER_TYPE_BASE, trial.filters);
  png_set_compression_level(job.png, trial.level);
  png_set_compression_mem_level(job.png, MAX_MEM_LEVEL);
  png_set_compression_window_bits(job.png, MAX_WBITS);
  png_write_info(job.png, job.info);
  if (layout.depth < 8) png_set_packing(job.png);
  job.rowPointers.resize(layout.height);
  for (int y = 0; y < layout.height; ++y)
    job.rowPointers[y] = const_cast<png_bytep>(&layout.rows[layout.rowBytes * y]);
  png_write_image(job.png, job.rowPointers.data());
  png_write_end(job.png, nullptr);
  return true;
}

std::optional<std::string> write(const Layout& layout, Trial trial) {
  WriteJob job;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorExit, quietWarning);
  if (!job.png) return std::nullopt;
  job.info = png_create_info_struct(job.png);
  const bool ok = job.info && runWrite(job, layout, trial);
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  if (!ok) return std::nullopt;
  return std::move(job.out);
}

}  // namespace

std::optional<std::string> PngEncoder::encode(const gfx::Image& source) {
  auto image = source.upright();
  if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return std::nullopt;
  std::optional<Layout> layout = paletteLayout(*image);
  if (!layout) layout = trueColourLayout(*image);
  // Unfiltered rows at zlib's best suit palettes and flat pictures and cost little; libpng's
  // choice of filter row by row suits gradients. Those of a large picture are compressed at
  // zlib's default level: its best searches their smooth rows for seconds a picture, more time
  // than the build can give the artwork.
  const bool large = static_cast<int64_t>(layout->width) * layout->height > kLargePixels;
  const Trial trials[] = {{PNG_FILTER_NONE, Z_BEST_COMPRESSION},
                          {PNG_ALL_FILTERS, large ? Z_DEFAULT_COMPRESSION : Z_BEST_COMPRESSION}};
  std::optional<std::string> best;
  for (const Trial& trial : trials) {
    auto bytes = write(*layout, trial);
    if (!bytes) return std::nullopt;
    if (!best || bytes->size() < best->size()) best = std::move(bytes);
  }
  return best;
}

}  // namespace kt::assets
