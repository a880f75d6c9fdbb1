#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

namespace ui {

// An effect a VisualEffectView applies to what lies behind it or to its content.
class VisualEffect {
 public:
  virtual ~VisualEffect() = default;
};

enum class BlurEffectStyle : int64_t { ExtraLight = 0, Light = 1, Dark = 2 };

// Frosted glass: what lies behind the view, blurred, under a veil of white (light styles) or near
// black (dark style), thick enough that dark text reads on a light style and white text on the
// dark one whatever is behind.
class BlurEffect : public VisualEffect {
 public:
  static std::shared_ptr<BlurEffect> effectWithStyle(BlurEffectStyle style) {
    return std::make_shared<BlurEffect>(style);
  }
  explicit BlurEffect(BlurEffectStyle style) : m_style(style) {}

  BlurEffectStyle style() const { return m_style; }
  // Radius of the blur of what lies behind, in points.
  double blurRadius() const;
  // The veil drawn over the blurred backdrop.
  gfx::Color veilColor() const;

 private:
  BlurEffectStyle m_style;
};

// The effect for content laid over a blur. Content in a vibrancy view's content view is drawn as
// it is; the effect only records the blur it belongs to.
class VibrancyEffect : public VisualEffect {
 public:
  static std::shared_ptr<VibrancyEffect> effectForBlurEffect(std::shared_ptr<const BlurEffect> blur) {
    return std::make_shared<VibrancyEffect>(std::move(blur));
  }
  explicit VibrancyEffect(std::shared_ptr<const BlurEffect> blur) : m_blurEffect(std::move(blur)) {}

  const std::shared_ptr<const BlurEffect>& blurEffect() const { return m_blurEffect; }

 private:
  std::shared_ptr<const BlurEffect> m_blurEffect;
};

// A view that applies an effect: a blur frosts the view's own area (its layer blurs the backdrop
// and takes the veil as its background colour), a vibrancy or no effect draws nothing of its own.
// Subviews go into the content view, which always covers the view's bounds and is drawn over the
// effect.
class VisualEffectView : public View {
 public:
  static std::shared_ptr<VisualEffectView> create(std::shared_ptr<const VisualEffect> effect) {
    return std::make_shared<VisualEffectView>(std::move(effect));
  }
  explicit VisualEffectView(std::shared_ptr<const VisualEffect> effect);
  ~VisualEffectView() override;

  const std::shared_ptr<const VisualEffect>& effect() const { return m_effect; }
  void setEffect(std::shared_ptr<const VisualEffect> effect);
  const std::shared_ptr<View>& contentView() const { return m_contentView; }

  void layoutSubviews() override;

 private:
  void applyEffect();

  std::shared_ptr<const VisualEffect> m_effect;
  std::shared_ptr<View> m_contentView;
};

}  // namespace ui
