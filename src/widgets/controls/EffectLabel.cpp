/*
 * Draws a label's text with an optional drop shadow, inner shadow and linear gradient fill, either
 * straight into the context or through an oversampled offscreen bitmap. Property setters store a
 * value and ask for a redraw only when it changes. drawRect picks the direct or bitmap route, and
 * drawEffects then works in layers: placement from textPlacement, a glyph mask, the drop-shadow
 * pass, then a masked fill of inner shadow and either gradient or plain colour. Gradient stops are
 * composited over the text colour with colorBlendedWithColor before they are used.
 */
#include "widgets/controls/EffectLabel.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TextLayout.h"

namespace kt {

namespace {

// True only for a colour that is present and differs from fully clear; nullopt and clear both
// count as nothing to draw.
bool isVisible(const std::optional<gfx::Color>& c) { return c && !(*c == gfx::Color::clear()); }

}  // namespace

// The background starts unset so that, with the default oversampling of one, drawRect skips the
// offscreen bitmap.
EffectLabel::EffectLabel(const gfx::Rect& frame) : ui::Label(frame) {
  setBackgroundColor(std::nullopt);
  setDefaults();
}

void EffectLabel::setDefaults() {
  // Gradient points are fractions of the text rectangle: the defaults run from the top centre down
  // to three quarters of its height.
  m_gradientStartPoint = {0.5, 0};
  m_gradientEndPoint = {0.5, 0.75};
  setShadowOffset(gfx::Size{0, 2});
  setShadowColor(gfx::Color::white(0, 0.75));
  m_shadowBlur = 5;
  m_minSamples = 1;
  m_maxSamples = 32;
  // Oversampling starts at the lower bound, which on its own keeps drawing direct.
  m_oversampling = m_minSamples;
}

void EffectLabel::setInnerShadowOffset(gfx::Size offset) {
  // Equal values return before setNeedsDisplay, so repeating a set costs no redraw; the other
  // setters here follow the same pattern.
  if (offset == m_innerShadowOffset) return;
  m_innerShadowOffset = offset;
  setNeedsDisplay();
}

void EffectLabel::setInnerShadowColor(std::optional<gfx::Color> color) {
  if (color == m_innerShadowColor) return;
  m_innerShadowColor = color;
  setNeedsDisplay();
}

void EffectLabel::setGradientColors(std::vector<gfx::Color> colors) {
  if (colors == m_gradientColors) return;
  m_gradientColors = std::move(colors);
  setNeedsDisplay();
}

std::optional<gfx::Color> EffectLabel::gradientStartColor() const {
  // nullopt exactly when no gradient colours are set; a single colour gives the same value for
  // start and end.
  if (m_gradientColors.empty()) return std::nullopt;
  return m_gradientColors.front();
}

std::optional<gfx::Color> EffectLabel::gradientEndColor() const {
  if (m_gradientColors.empty()) return std::nullopt;
  return m_gradientColors.back();
}

void EffectLabel::setGradientStartColor(std::optional<gfx::Color> color) { setGradientEndColor(color, true); }

void EffectLabel::setGradientEndColor(std::optional<gfx::Color> color) { setGradientEndColor(color, false); }

// Shared by both gradient colour setters: first picks the front entry, otherwise the back one.
// nullopt clears the whole list. With fewer than two colours the list becomes two copies, so
// setting start red on an empty list gives {red, red}, and then setting end blue gives {red,
// blue}.
void EffectLabel::setGradientEndColor(std::optional<gfx::Color> color, bool first) {
  if (!color) return setGradientColors({});
  if (m_gradientColors.size() < 2) return setGradientColors({*color, *color});
  auto colors = m_gradientColors;
  (first ? colors.front() : colors.back()) = *color;
  setGradientColors(std::move(colors));
}

void EffectLabel::setOversampling(uint64_t samples) {
  // Clamped into [m_minSamples, m_maxSamples]: with the defaults, 0 becomes 1 and 64 becomes 32.
  samples = std::min(std::max(samples, m_minSamples), m_maxSamples);
  if (samples == m_oversampling) return;
  m_oversampling = samples;
  setNeedsDisplay();
}

void EffectLabel::setTextInsets(gfx::EdgeInsets insets) {
  if (insets == m_textInsets) return;
  m_textInsets = insets;
  setNeedsDisplay();
}

void EffectLabel::getComponents(std::array<double, 4>& components, const gfx::Color& color) {
  // Pattern colours have no components to read, so they log and fall back to opaque black.
  if (color.isPattern()) {
    // The platform's number of the pattern colour model.
    constexpr int PatternModel = 6;
    KT_LOG("Unsupported gradient color format: %i", PatternModel);
    components = {0, 0, 0, 1};
    return;
  }
  components = {color.r(), color.g(), color.b(), color.a()};
}

// Source-over compositing of over onto under: colour channels mix by over's alpha, and alpha
// becomes a2 + a1(1 - a2). Example: red at alpha 0.5 over opaque blue gives (0.5, 0, 0.5) with
// alpha 1.
gfx::Color EffectLabel::colorBlendedWithColor(const gfx::Color& over, const gfx::Color& under) {
  std::array<double, 4> c1{}, c2{};
  getComponents(c1, over);
  getComponents(c2, under);
  const double a1 = c1[3], a2 = c2[3];
  auto mix = [a1](double x, double y) { return a1 * x + (1 - a1) * y; };
  return gfx::Color(mix(c1[0], c2[0]), mix(c1[1], c2[1]), mix(c1[2], c2[2]), a2 + a1 * (1 - a2));
}

EffectLabel::TextPlacement EffectLabel::textPlacement() const {
  // Text is laid out inside the bounds less m_textInsets; without a font, the system font at the
  // label size is used, as in drawEffects.
  const gfx::Rect content = bounds().insetBy(m_textInsets);
  const auto baseFont = font() ? font() : gfx::Font::systemFont(gfx::Font::labelFontSize());
  gfx::TextStyle measure = gfx::TextStyle::withFont(baseFont);
  measure.lineBreak = lineBreakMode();
  measure.maxLines = numberOfLines();
  gfx::TextLayout layout(text(), measure);

  TextPlacement placement;
  placement.pointSize = baseFont->pointSize();
  gfx::Size size;
  // Shrinking applies only to a single line: fitOneLine returns the point size it used, no smaller
  // than the base size times minimumScaleFactor, and the text size at that point size.
  if (adjustsFontSizeToFitWidth() && numberOfLines() == 1) {
    const auto fit = layout.fitOneLine(content.width(), baseFont->pointSize() * minimumScaleFactor());
    placement.pointSize = fit.pointSize;
    size = fit.size;
  } else {
    size = layout.sizeConstrained(content.size);
  }

  // Left and any other alignment keep the content's left edge. Vertically, text is centred by
  // default: content height 40 and text height 20 give y = content.y() + 10. Top modes pin it to
  // content.y(), and bottom modes to content.y() + 20.
  double x = content.x();
  switch (textAlignment()) {
    case gfx::TextAlignment::Center:
      x = content.x() + (content.width() - size.width) / 2;
      break;
    case gfx::TextAlignment::Right:
      x = content.x() + content.width() - size.width;
      break;
    default:
      break;
  }
  double y = content.y() + (content.height() - size.height) / 2;
  switch (contentMode()) {
    case ui::ContentMode::Top:
    case ui::ContentMode::TopLeft:
    case ui::ContentMode::TopRight:
      y = content.y();
      break;
    case ui::ContentMode::Bottom:
    case ui::ContentMode::BottomLeft:
    case ui::ContentMode::BottomRight:
      y = content.y() + content.height() - size.height;
      break;
    default:
      break;
  }
  placement.rect = gfx::Rect(x, y, size.width, size.height);
  return placement;
}

void EffectLabel::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
  // An offscreen bitmap is used when oversampling above the minimum is asked for or a visible
  // background colour is set; otherwise the effects go straight into ctx.
  const bool offscreen = m_oversampling > m_minSamples || isVisible(backgroundColor());
  if (!offscreen) return drawEffects(ctx);
  // At the scale of the context drawn into (whatever the screen's was when the label was made),
  // times the samples asked for.
  auto image = gfx::Context::bitmap(rect.size, ctx.scale() * static_cast<double>(m_oversampling));
  // If the bitmap cannot be made, the effects are drawn directly; if no image can be taken from
  // it, nothing is drawn.
  if (!image) return drawEffects(ctx);
  // Shifts drawing so the dirty rect's origin lands at the bitmap's origin.
  image->translate(-rect.x(), -rect.y());
  drawEffects(*image);
  auto drawn = image->makeImage();
  if (!drawn) return;
  // With no more samples than the context has, the picture's pixels are the context's: drawn over
  // the points they cover (rounded up as the bitmap was), one to one.
  ctx.drawImage(*drawn, m_oversampling == 1 ? gfx::Rect(rect.origin, drawn->size()) : rect);
}

void EffectLabel::drawEffects(gfx::Context& ctx) {
  const TextPlacement placement = textPlacement();
  const gfx::Rect textRect = placement.rect;
  const auto baseFont = font() ? font() : gfx::Font::systemFont(gfx::Font::labelFontSize());

  // Highlighted text uses highlightedTextColor, falling back to textColor when that is unset.
  const gfx::Color highlightColor = highlightedTextColor().value_or(textColor());
  const gfx::Color color = isHighlighted() ? highlightColor : textColor();

  gfx::TextStyle style = gfx::TextStyle::withFont(baseFont->withSize(placement.pointSize));
  style.alignment = textAlignment();
  style.lineBreak = lineBreakMode();
  style.maxLines = numberOfLines();
  // Laid out once for every pass over it, each drawn in the context's fill colour.
  style.color.reset();
  const gfx::TextLayout layout(text(), style);
  auto drawText = [&](gfx::Context& into, const gfx::Color& fill) {
    into.save();
    into.setFillColor(fill);
    layout.draw(into, textRect);
    into.restore();
  };

  // A drop shadow needs a visible colour and either some blur or a nonzero offset; an inner shadow
  // needs both a visible colour and a nonzero offset.
  const bool dropShadow =
      isVisible(shadowColor()) && (m_shadowBlur > 0 || !(shadowOffset() == gfx::Size{0, 0}));
  const bool innerShadow = isVisible(m_innerShadowColor) && !(m_innerShadowOffset == gfx::Size{0, 0});
  // Only an inner shadow or a gradient of two or more colours needs the mask; a single colour
  // never does.
  const bool needsMask = innerShadow || m_gradientColors.size() > 1;

  // The glyphs' coverage, drawn on their own at the context's resolution.
  std::shared_ptr<gfx::Image> mask;
  const gfx::Rect maskRect = bounds();
  // If the mask bitmap cannot be made, mask stays empty and the final branch draws plain text
  // instead of the masked fill.
  if (needsMask) {
    auto maskContext = gfx::Context::bitmap(maskRect.size, ctx.scale());
    if (maskContext) {
      maskContext->translate(-maskRect.x(), -maskRect.y());
      drawText(*maskContext, gfx::Color::black());
      mask = maskContext->makeImage();
    }
  }

  if (dropShadow) {
    ctx.save();
    ctx.setShadow(shadowOffset(), m_shadowBlur, *shadowColor());
    // When a mask follows, the shadow-casting glyphs are painted in the shadow colour at the
    // text's alpha and then covered by the masked fill. Without a mask, this pass in the text
    // colour is the text itself, so the last branch does not draw it again.
    drawText(ctx, needsMask ? shadowColor()->withAlpha(color.a()) : color);
    ctx.restore();
  }

  if (needsMask && mask) {
    ctx.save();
    // Clipping to the glyph mask limits the inner-shadow fill and the gradient or colour fill to
    // the glyph shapes.
    ctx.clipToMask(maskRect, *mask);
    if (innerShadow) {
      ctx.setFillColor(*m_innerShadowColor);
      ctx.fillRect(textRect);
      // Only where the moved glyphs still cover the glyphs does the fill below go, leaving the
      // inner shadow's colour along the uncovered edges.
      ctx.save();
      ctx.translate(m_innerShadowOffset.width, m_innerShadowOffset.height);
      ctx.clipToMask(maskRect, *mask);
      ctx.translate(-m_innerShadowOffset.width, -m_innerShadowOffset.height);
    }
    if (m_gradientColors.size() > 1) {
      std::vector<gfx::Color> blended;
      blended.reserve(m_gradientColors.size());
      // Each stop is composited over the text colour, so translucent stops tint the text colour
      // rather than showing through to what lies behind.
      for (const auto& c : m_gradientColors) blended.push_back(colorBlendedWithColor(c, color));
      if (auto gradient = gfx::Gradient::withColors(blended)) {
        // With the default points and a text rect at y 10 with height 20, the gradient runs from y
        // 10 to y 25; the extend flags give the last quarter the end colour.
        const gfx::Point start{textRect.x() + textRect.width() * m_gradientStartPoint.x,
                               textRect.y() + textRect.height() * m_gradientStartPoint.y};
        const gfx::Point end{textRect.x() + textRect.width() * m_gradientEndPoint.x,
                             textRect.y() + textRect.height() * m_gradientEndPoint.y};
        // If the gradient cannot be made, the glyphs get no fill inside the clip.
        ctx.drawLinearGradient(*gradient, start, end, gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
      }
    } else {
      // Without a gradient, the masked area is filled with the text colour.
      ctx.setFillColor(color);
      ctx.fillRect(textRect);
    }
    // The inner save is undone first, so each restore pairs with its own save.
    if (innerShadow) ctx.restore();
    ctx.restore();
  } else if (!dropShadow || needsMask) {
    drawText(ctx, color);
  }
}

}  // namespace kt
