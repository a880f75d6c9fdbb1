// The compositor's pixels against pictures kept under tests/assets/compositor: a fixed tree of
// opaque and translucent layers, overlapping, one turned, one rounded, one with a shadow, and one
// that moves between two frames, drawn at the scales windows are drawn at. A change to how frames
// are drawn (what is redrawn, what is left out under what) must leave every pixel within 2/255.
// KT_WRITE_COMPOSITOR_PICTURES=1 writes the pictures instead of comparing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "NoActions.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"

namespace gfx {
namespace {

// The build names this file relative to the build folder, where the test program is made.
std::filesystem::path picturesFolder() {
  std::filesystem::path source(__FILE__);
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path().parent_path() / "assets" / "compositor";
}

std::shared_ptr<Layer> solid(const Rect& frame, const Color& c) {
  auto l = Layer::create();
  l->setFrame(frame);
  l->setBackgroundColor(c);
  return l;
}

// An opaque picture with detail in every pixel.
std::shared_ptr<Image> checkered(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t((x * 8) & 255) << 16 | uint32_t((y * 12) & 255) << 8 |
                              (((x / 3 + y / 3) & 1) ? 0xC0u : 0x30u);
  return Image::fromPixels(w, h, std::move(px), 1);
}

struct Scene {
  std::shared_ptr<Layer> root, moving;
};

Scene scene() {
  NoActions na;
  Scene s;
  s.root = solid(Rect(0, 0, 120, 90), Color(0.9, 0.9, 0.85));
  // Wholly under the panel that follows it.
  s.root->addSublayer(solid(Rect(20.5, 18, 20, 20), Color(0, 1, 1)));
  auto panel = solid(Rect(10.3, 10.6, 70, 50), Color(0.1, 0.2, 0.7));
  auto picture = Layer::create();
  picture->setFrame(Rect(5, 5, 30, 20));
  picture->setContents(checkered(30, 20));
  panel->addSublayer(picture);
  s.root->addSublayer(panel);
  s.root->addSublayer(solid(Rect(40, 30.2, 50, 40), Color(0, 0.8, 0, 0.5)));
  auto rounded = solid(Rect(70, 5, 40, 30), Color::red());
  rounded->setCornerRadius(8);
  s.root->addSublayer(rounded);
  auto turned = solid(Rect(20, 58, 30, 20), Color(1, 0.9, 0));
  turned->setAffineTransform(AffineTransform::rotation(0.35));
  s.root->addSublayer(turned);
  auto faded = solid(Rect(85, 50, 25, 25), Color(1, 0.5, 0));
  faded->setOpacity(0.6);
  s.root->addSublayer(faded);
  auto clipper = solid(Rect(60, 62, 20, 20), Color(0.3, 0.3, 0.3));
  clipper->setMasksToBounds(true);
  clipper->addSublayer(solid(Rect(10, 10, 30, 30), Color(0.9, 0.1, 0.9)));
  s.root->addSublayer(clipper);
  auto shadowed = solid(Rect(4, 68, 18, 14), Color::whiteColor());
  shadowed->setShadowOpacity(0.8);
  shadowed->setShadowRadius(3);
  shadowed->setShadowOffset({2, 2});
  s.root->addSublayer(shadowed);
  s.moving = solid(Rect(15, 40, 20, 15), Color(0.5, 0, 0.5));
  s.root->addSublayer(s.moving);
  return s;
}

// The largest difference of a channel, and how many pixels differ by more than 2.
struct Difference {
  int largest = 0;
  int over = 0;
};

Difference compare(cairo_surface_t* drawn, cairo_surface_t* kept) {
  Difference d;
  const int w = cairo_image_surface_get_width(drawn), h = cairo_image_surface_get_height(drawn);
  if (w != cairo_image_surface_get_width(kept) || h != cairo_image_surface_get_height(kept)) return {255, w * h};
  cairo_surface_flush(drawn);
  for (int y = 0; y < h; ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) + y * cairo_image_surface_get_stride(drawn));
    const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(kept) + y * cairo_image_surface_get_stride(kept));
    for (int x = 0; x < w; ++x) {
      int most = 0;
      for (int shift : {0, 8, 16, 24}) most = std::max(most, std::abs(int((a[x] >> shift) & 255) - int((b[x] >> shift) & 255)));
      d.largest = std::max(d.largest, most);
      if (most > 2) ++d.over;
    }
  }
  return d;
}

void check(const Compositor& comp, const std::string& name) {
  const std::filesystem::path file = picturesFolder() / (name + ".png");
  if (std::getenv("KT_WRITE_COMPOSITOR_PICTURES")) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(cairo_surface_write_to_png(comp.surface(), file.c_str()), CAIRO_STATUS_SUCCESS);
    return;
  }
  cairo_surface_t* kept = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(kept), CAIRO_STATUS_SUCCESS) << file;
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(kept),
                                                     cairo_image_surface_get_height(kept));
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, kept, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  const Difference d = compare(comp.surface(), argb);
  EXPECT_EQ(d.over, 0) << name << ": pixels off by more than 2, the largest by " << d.largest;
  cairo_surface_destroy(argb);
  cairo_surface_destroy(kept);
}

TEST(CompositorPixelsTest, FramesMatchTheKeptPicturesAtEveryWindowScale) {
  for (double scale : {1.0, 1.04, 1.40625, 2.0}) {
    SCOPED_TRACE(scale);
    Scene s = scene();
    Compositor comp({120, 90}, scale);
    ASSERT_NE(comp.surface(), nullptr);
    const std::string name = "scene@" + std::to_string(int(std::lround(scale * 100000)));
    comp.renderFrame(s.root);
    check(comp, name + "-first");
    {
      NoActions na;
      s.moving->setFrame(Rect(55.4, 45, 20, 15));
    }
    comp.renderFrame(s.root);
    check(comp, name + "-moved");
  }
}

}  // namespace
}  // namespace gfx
