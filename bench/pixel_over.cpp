// The compositor's own OVER kernels against pixman doing the same work on a 1280 x 800 frame:
// a translucent colour over it, a layer's bitmap over it (text-like: runs of transparent, opaque
// and edge pixels), the same at a layer's opacity, and an opaque picture copied in. Prints each
// ratio, ours over pixman's: below 1 is the goal, or the compositor should call pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "platform/gfx/PixelOver.h"

namespace {

using gfx::PixelOver;

constexpr int kW = 1280, kH = 800;

std::vector<uint32_t> frame() { return std::vector<uint32_t>(size_t(kW) * kH, 0xff336699u); }

// A layer's bitmap of text: mostly transparent, strokes opaque with antialiased edges.
std::vector<uint32_t> bitmap() {
  std::vector<uint32_t> px(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int phase = (x * 7 + y * 3) % 40;
      const uint32_t a = (y / 20) % 2 ? 0 : phase < 6 ? 255 : phase < 10 ? uint32_t(40 * (phase - 5)) : 0;
      px[size_t(y) * kW + x] = a << 24 | (a / 2) << 16 | (a / 3) << 8 | a / 4;
    }
  return px;
}

struct Frames {
  std::vector<uint32_t> dst = frame(), src = bitmap();
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* sx = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, src.data(), kW * 4);
  ~Frames() {
    pixman_image_unref(d), pixman_image_unref(s), pixman_image_unref(sx);
  }
};

constexpr uint32_t kColor = 0xe61a1a3du;  // 0.9 alpha, premultiplied
constexpr uint8_t kMask = 0x99;

void pixmanOp(benchmark::State& state, pixman_op_t op, bool solid, bool masked, bool opaque) {
  Frames f;
  const pixman_color_t c{0x1a1a, 0x1a1a, 0x3d3d, 0xe6e6}, m{0, 0, 0, uint16_t(kMask * 257)};
  pixman_image_t* src = solid ? pixman_image_create_solid_fill(&c) : pixman_image_ref(opaque ? f.sx : f.s);
  pixman_image_t* mask = masked ? pixman_image_create_solid_fill(&m) : nullptr;
  for (auto _ : state) pixman_image_composite32(op, src, mask, f.d, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  if (mask) pixman_image_unref(mask);
}

void BM_SolidPixman(benchmark::State& s) { pixmanOp(s, PIXMAN_OP_OVER, true, false, false); }
void BM_SolidOurs(benchmark::State& state) {
  Frames f;
  for (auto _ : state) PixelOver::overSolid(f.dst.data(), kW, kW, kH, kColor);
}
void BM_BitmapPixman(benchmark::State& s) { pixmanOp(s, PIXMAN_OP_OVER, false, false, false); }
void BM_BitmapOurs(benchmark::State& state) {
  Frames f;
  for (auto _ : state) PixelOver::overImage(f.dst.data(), kW, f.src.data(), kW, kW, kH, 255, false);
}
void BM_BitmapAtOpacityPixman(benchmark::State& s) { pixmanOp(s, PIXMAN_OP_OVER, false, true, false); }
void BM_BitmapAtOpacityOurs(benchmark::State& state) {
  Frames f;
  for (auto _ : state) PixelOver::overImage(f.dst.data(), kW, f.src.data(), kW, kW, kH, kMask, false);
}
void BM_OpaqueCopyPixman(benchmark::State& s) { pixmanOp(s, PIXMAN_OP_SRC, false, false, true); }
void BM_OpaqueCopyOurs(benchmark::State& state) {
  Frames f;
  for (auto _ : state) PixelOver::overImage(f.dst.data(), kW, f.src.data(), kW, kW, kH, 255, true);
}

BENCHMARK(BM_SolidPixman);
BENCHMARK(BM_SolidOurs);
BENCHMARK(BM_BitmapPixman);
BENCHMARK(BM_BitmapOurs);
BENCHMARK(BM_BitmapAtOpacityPixman);
BENCHMARK(BM_BitmapAtOpacityOurs);
BENCHMARK(BM_OpaqueCopyPixman);
BENCHMARK(BM_OpaqueCopyOurs);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("ours / pixman, 1280x800 (goal below 1; AVX2 %s):\n", PixelOver::usesAvx2() ? "used" : "absent");
  for (const char* name : {"Solid", "Bitmap", "BitmapAtOpacity", "OpaqueCopy"})
    if (auto r = reporter.ratio(std::string("BM_") + name + "Ours", std::string("BM_") + name + "Pixman"))
      std::printf("  %-16s %5.2f (%.0f us vs %.0f us)  %s\n", name, r->value, r->oursSeconds * 1e6, r->baseSeconds * 1e6,
                  r->value < 1 ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
