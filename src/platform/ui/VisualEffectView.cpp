/*
 * Turns a blur effect into a backdrop blur radius on the view's layer and a veil background
 * colour; any other effect, or none, sets the radius to zero and clears the background. setEffect
 * applies the new effect at once. The content view is made at construction and kept over the
 * bounds by autoresizing and layoutSubviews.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/gfx/Layer.h"

namespace ui {

// Every style blurs by the same radius; only the veil differs.
double BlurEffect::blurRadius() const { return 15; }

gfx::Color BlurEffect::veilColor() const {
  switch (m_style) {
    case BlurEffectStyle::ExtraLight: return gfx::Color::white(0.97, 0.9);
    case BlurEffectStyle::Light: return gfx::Color::white(1, 0.8);
    case BlurEffectStyle::Dark: return gfx::Color::white(0.11, 0.8);
  }
  // Reached only for a style value outside the three named ones.
  return gfx::Color::white(1, 0.8);
}

VisualEffectView::VisualEffectView(std::shared_ptr<const VisualEffect> effect)
    : View(gfx::Rect()), m_effect(std::move(effect)) {
  // Bounds are still empty here; layout sizes the content view later.
  m_contentView = View::create(bounds());
  m_contentView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(m_contentView);
  applyEffect();
}

VisualEffectView::~VisualEffectView() = default;

void VisualEffectView::setEffect(std::shared_ptr<const VisualEffect> effect) {
  m_effect = std::move(effect);
  applyEffect();
}

void VisualEffectView::layoutSubviews() { m_contentView->setFrame(bounds()); }

void VisualEffectView::applyEffect() {
  // A vibrancy effect or a null effect fails this cast and takes the else branch.
  if (auto blur = std::dynamic_pointer_cast<const BlurEffect>(m_effect)) {
    layer()->setBackdropBlurRadius(blur->blurRadius());
    setBackgroundColor(blur->veilColor());
  } else {
    layer()->setBackdropBlurRadius(0);
    setBackgroundColor(std::nullopt);
  }
}

}  // namespace ui
