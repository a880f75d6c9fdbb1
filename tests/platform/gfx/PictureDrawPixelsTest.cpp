// Pictures drawn (opaque and translucent, one to one, scaled, turned, tiled, faded, shadowed, as a
// mask, and as layers' contents through the compositor) at the drawing scales the panels use,
// compared with references drawn by the code before opaque pictures were decoded opaque: within
// 2 of 255 in every channel. KT_WRITE_PICTURE_REFERENCES=1 writes the references instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KeptPictures.h"
#include "NoActions.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"

namespace gfx {
namespace {

constexpr double kScales[] = {1, 1.04, 1.40625, 2};
constexpr Size kScene{120, 80};
constexpr const char* kWrite = "KT_WRITE_PICTURE_REFERENCES";

// A picture of `w` x `h` pixels with colour ramps and a few hard edges; `alpha` gives each pixel's
// alpha, encoded as PNG (opaque pictures without an alpha channel) or JPEG and decoded at `scale`.
std::shared_ptr<Image> picture(int w, int h, double scale, bool translucent, bool jpeg = false) {
  std::vector<uint32_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t a = translucent ? uint32_t(40 + (215 * x) / (w - 1)) : 255;
      if (translucent && (x / 5 + y / 5) % 4 == 0) a = 0;
      const uint32_t r = (255 * x) / (w - 1), g = (255 * y) / (h - 1), b = ((x / 7 + y / 7) % 2) ? 200 : 30;
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      px.push_back((a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b));
    }
  auto raw = Image::fromPixels(w, h, std::move(px));
  const auto bytes = jpeg ? raw->jpegData(0.9) : raw->pngData();
  return bytes ? Image::decode(*bytes, scale) : nullptr;
}

// The context's drawings: every way a picture is drawn into a bitmap, drawn twice as a screen is
// (the second time from the copies resampled to the drawing scale).
std::shared_ptr<Image> contextScene(double k) {
  const auto opaque = picture(40, 24, k, false), translucent = picture(36, 30, k, true),
             photo = picture(30, 20, k, false, true), tile = picture(8, 6, k, false);
  if (!opaque || !translucent || !photo || !tile) return nullptr;
  auto ctx = Context::bitmap(kScene, k);
  if (!ctx) return nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    ctx->setFillColor(Color(0.9, 0.85, 0.7, 1));
    ctx->fillRect(Rect(Point{0, 0}, kScene));
    ctx->drawImage(*opaque, Point{2, 2});
    ctx->drawImage(*translucent, Point{45, 2});
    ctx->drawImage(*photo, Point{85, 3});
    ctx->drawImage(*opaque, Rect(2, 30, 37.5, 21.3));   // reduced a little
    ctx->drawImage(*translucent, Rect(42, 30, 30, 40));  // stretched
    ctx->save();
    ctx->setAlpha(0.55);
    ctx->drawImage(*opaque, Point{75, 28});
    ctx->restore();
    ctx->save();
    ctx->setShadow(Size{2, 3}, 2, Color(0, 0, 0.3, 0.6));
    ctx->drawImage(*photo, Point{78, 52});
    ctx->restore();
    ctx->save();
    ctx->clipToRect(Rect(2, 56, 30, 20));
    ctx->drawTiledImage(*tile, Rect(2, 56, 8 / k, 6 / k));
    ctx->restore();
    ctx->save();
    ctx->translate(50, 72);
    ctx->rotate(-0.3);
    ctx->drawImage(*opaque, Rect(0, -8, 20, 12));
    ctx->restore();
    ctx->save();
    ctx->clipToMask(Rect(100, 40, 18, 18), *opaque);
    ctx->setFillColor(Color(0.1, 0.5, 0.2, 1));
    ctx->fillRect(Rect(100, 40, 18, 18));
    ctx->restore();
  }
  return ctx->makeImage();
}

std::shared_ptr<Layer> contentsLayer(const Rect& frame, std::shared_ptr<const Image> image, double opacity = 1) {
  auto layer = Layer::create();
  layer->setFrame(frame);
  layer->setContents(std::move(image));
  layer->setOpacity(opacity);
  return layer;
}

// Pictures as layers' contents, composited: one to one, scaled, faded, over and under others.
std::shared_ptr<Image> compositedScene(double k) {
  const auto opaque = picture(40, 24, k, false), translucent = picture(36, 30, k, true),
             photo = picture(30, 20, k, false, true);
  if (!opaque || !translucent || !photo) return nullptr;
  NoActions na;
  auto root = Layer::create();
  root->setFrame(Rect(Point{0, 0}, kScene));
  root->setBackgroundColor(Color(0.7, 0.8, 0.9, 1));
  root->addSublayer(contentsLayer(Rect(Point{3, 3}, opaque->size()), opaque));
  root->addSublayer(contentsLayer(Rect(Point{20, 12}, translucent->size()), translucent));
  root->addSublayer(contentsLayer(Rect(60, 4, 50, 33), photo));
  root->addSublayer(contentsLayer(Rect(4, 42, 36, 20), opaque, 0.6));
  root->addSublayer(contentsLayer(Rect(48, 40, 64, 36), translucent));
  Compositor comp(kScene, k);
  comp.renderFrame(root);
  comp.invalidate();
  comp.renderFrame(root);
  return comp.snapshot();
}

std::string scaleName(double k) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", k);
  return text;
}

TEST(PictureDrawPixelsTest, PicturesDrawnAsBeforeAtEveryPanelScale) {
  for (double k : kScales) {
    Image::setDrawingScale(k);
    testing::expectLikeKept(contextScene(k), "picture-draws", "context-" + scaleName(k), kWrite);
    testing::expectLikeKept(compositedScene(k), "picture-draws", "composited-" + scaleName(k), kWrite);
  }
  Image::setDrawingScale(2);
}

}  // namespace
}  // namespace gfx
