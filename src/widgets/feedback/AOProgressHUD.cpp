/*
 * Runs a single shared progress overlay: a panel showing a spinner, a progress ring or an icon,
 * with an optional status line. The panel is placed over the front-most usable window and can dim
 * what lies behind. Static calls reach the lazily made shared instance through sharedView and
 * queue their work on the main operation queue, each block holding only a weak reference. A show
 * sets the mask type, attaches the views with updateViewHierarchy and sets up the indicator;
 * showStatus then sizes, positions and fades in the panel, and a dismissal fades it out and
 * detaches everything. Settings are plain fields that the view accessors reapply on each call, and
 * an activity count plus a fade-out timer decide when spinners and icons dismiss themselves.
 */
#include "widgets/feedback/AOProgressHUD.h"
#include "widgets/feedback/ImageTint.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/TextEncoding.h"
#include "platform/core/Timer.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"
#include "platform/gfx/TextLayout.h"
#include "platform/gfx/Transaction.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"
#include "widgets/feedback/AOIndefiniteAnimatedView.h"
#include "widgets/feedback/AOProgressAnimatedView.h"
#include "widgets/feedback/AORadialGradientLayer.h"

namespace kt {
namespace {

// Guards only the creation and reset of g_shared, not the shared view's own state.
std::mutex g_sharedMutex;
// Never destroyed: it may be shown from other threads while the process exits.
std::shared_ptr<AOProgressHUD>& g_shared = *new std::shared_ptr<AOProgressHUD>;
// When set, measureText uses it instead of laying out the text.
AOProgressHUD::TextMeasurer g_measurer;
// True selects the layout that neither swaps axes nor rotates the panel for orientation; false
// brings in the orientation cases in positionHUD.
bool g_osVersionAvailable = true;

// The panel grows by 1.3 before it appears and shrinks back by this factor (single precision).
const double kShrink = static_cast<float>(1 / 1.3f);

gfx::Size measureText(const std::string& text, const std::shared_ptr<const gfx::Font>& font, gfx::Size within) {
  if (g_measurer) return g_measurer(text, *font, within);
  // Measured within the given size, with line-fragment origin, font leading and truncation of the
  // last visible line.
  gfx::TextLayout layout(text, gfx::TextStyle::withFont(font));
  return layout.boundingSize(within, gfx::TextUsesLineFragmentOrigin | gfx::TextUsesFontLeading |
                                         gfx::TextTruncatesLastVisibleLine);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The shared view and its settings

std::shared_ptr<AOProgressHUD> AOProgressHUD::sharedView() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  // Made on first use, at the size of the window that applicationWindowBounds picks.
  if (!g_shared) g_shared = std::make_shared<AOProgressHUD>(applicationWindowBounds());
  return g_shared;
}

void AOProgressHUD::resetSharedView() {
  std::shared_ptr<AOProgressHUD> hud;
  {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    // Moved out under the lock so that tearDown runs without holding it; the next sharedView call
    // makes a fresh view.
    hud = std::move(g_shared);
  }
  if (hud) hud->tearDown();
}

void AOProgressHUD::setTextMeasurer(TextMeasurer measurer) { g_measurer = std::move(measurer); }

void AOProgressHUD::setOperatingSystemVersionAvailable(bool available) { g_osVersionAvailable = available; }

AOProgressHUD::AOProgressHUD(const gfx::Rect& frame) : ui::View(frame) {
  // configure skips any change while this flag is set.
  m_isInitializing = true;
  m_font = gfx::Font::systemFont(14);
  m_infoImage = bundleImage("info");
  m_successImage = bundleImage("success");
  m_errorImage = bundleImage("error");
  setUserInteractionEnabled(false);
  // Starts invisible and passes touches through; the overlay view, not this view, catches touches
  // when a mask asks for it.
  setAlpha(0);
  m_accessibilityIdentifier = "AOProgressHUD";
  m_accessibilityLabel = "AOProgressHUD";
  m_accessibilityElement = AccessibilityElement::View;
  m_isInitializing = false;
}

AOProgressHUD::~AOProgressHUD() {
  // Stops any pending automatic dismissal.
  if (m_fadeOutTimer) m_fadeOutTimer->invalidate();
}

void AOProgressHUD::tearDown() {
  // Cancels the fade-out timer, ends the notification observations and detaches the overlay, the
  // panel and this view.
  setFadeOutTimer(nullptr);
  m_observations.clear();
  if (m_overlayView) m_overlayView->removeFromSuperview();
  if (m_hudView) m_hudView->removeFromSuperview();
  removeFromSuperview();
}

void AOProgressHUD::configure(const std::function<void(AOProgressHUD&)>& change) {
  auto hud = sharedView();
  // Changes are dropped while the shared view is still being constructed; otherwise they are
  // applied directly on the calling thread, not queued.
  if (hud->m_isInitializing) return;
  change(*hud);
}

// Unlike the show calls, this updates the text and panel size at once on the calling thread.
void AOProgressHUD::setStatus(const Status& status) { sharedView()->setStatusText(status); }

void AOProgressHUD::setDefaultStyle(int64_t style) {
  // These setters only store values; hudView, statusLabel, the ring and spinner accessors and
  // updateMask read them again on their next call.
  configure([&](AOProgressHUD& h) { h.m_defaultStyle = style; });
}
void AOProgressHUD::setDefaultMaskType(uint64_t maskType) {
  configure([&](AOProgressHUD& h) { h.m_defaultMaskType = maskType; });
}
void AOProgressHUD::setDefaultAnimationType(uint64_t animationType) {
  configure([&](AOProgressHUD& h) { h.m_defaultAnimationType = animationType; });
}
void AOProgressHUD::setMinimumSize(gfx::Size size) {
  configure([&](AOProgressHUD& h) { h.m_minimumSize = size; });
}
void AOProgressHUD::setRingThickness(double thickness) {
  configure([&](AOProgressHUD& h) { h.m_ringThickness = thickness; });
}
void AOProgressHUD::setRingRadius(double radius) {
  configure([&](AOProgressHUD& h) { h.m_ringRadius = radius; });
}
void AOProgressHUD::setRingNoTextRadius(double radius) {
  configure([&](AOProgressHUD& h) { h.m_ringNoTextRadius = radius; });
}
void AOProgressHUD::setCornerRadius(double radius) {
  configure([&](AOProgressHUD& h) { h.m_cornerRadius = radius; });
}
void AOProgressHUD::setFont(std::shared_ptr<const gfx::Font> font) {
  configure([&](AOProgressHUD& h) { h.m_font = std::move(font); });
}
void AOProgressHUD::setForegroundColor(const gfx::Color& color) {
  configure([&](AOProgressHUD& h) { h.m_foregroundColor = color; });
}
void AOProgressHUD::setBackgroundColor(const gfx::Color& color) {
  configure([&](AOProgressHUD& h) { h.m_backgroundColor = color; });
}
void AOProgressHUD::setBackgroundLayerColor(const gfx::Color& color) {
  configure([&](AOProgressHUD& h) { h.m_backgroundLayerColor = color; });
}
void AOProgressHUD::setInfoImage(ImagePtr image) {
  configure([&](AOProgressHUD& h) { h.m_infoImage = std::move(image); });
}
void AOProgressHUD::setSuccessImage(ImagePtr image) {
  configure([&](AOProgressHUD& h) { h.m_successImage = std::move(image); });
}
void AOProgressHUD::setErrorImage(ImagePtr image) {
  configure([&](AOProgressHUD& h) { h.m_errorImage = std::move(image); });
}
void AOProgressHUD::setViewForExtension(std::shared_ptr<ui::View> view) {
  configure([&](AOProgressHUD& h) { h.m_viewForExtension = std::move(view); });
}
void AOProgressHUD::setMinimumDismissTimeInterval(double seconds) {
  configure([&](AOProgressHUD& h) { h.m_minimumDismissTimeInterval = seconds; });
}
void AOProgressHUD::setFadeInAnimationDuration(double seconds) {
  configure([&](AOProgressHUD& h) { h.m_fadeInAnimationDuration = seconds; });
}
void AOProgressHUD::setFadeOutAnimationDuration(double seconds) {
  configure([&](AOProgressHUD& h) { h.m_fadeOutAnimationDuration = seconds; });
}
void AOProgressHUD::setMaxSupportedWindowLevel(double level) {
  configure([&](AOProgressHUD& h) { h.m_maxSupportedWindowLevel = level; });
}

// ---------------------------------------------------------------------------------------------
// Class operations: shows and dismissals

void AOProgressHUD::show() { showWithStatus(std::nullopt); }

// A progress of -1 means the spinner rather than a ring.
void AOProgressHUD::showWithMaskType(uint64_t maskType) { showProgress(-1, std::nullopt, maskType); }

void AOProgressHUD::showWithStatus(const Status& status) { showProgress(-1, status); }

void AOProgressHUD::showWithStatus(const Status& status, uint64_t maskType) { showProgress(-1, status, maskType); }

void AOProgressHUD::showProgress(float progress) { showProgress(progress, std::nullopt); }

void AOProgressHUD::showProgress(float progress, uint64_t maskType) { showProgress(progress, std::nullopt, maskType); }

void AOProgressHUD::showProgress(float progress, const Status& status) {
  sharedView()->queueProgressShow(progress, status, std::nullopt);
}

void AOProgressHUD::showProgress(float progress, const Status& status, uint64_t maskType) {
  sharedView()->queueProgressShow(progress, status, maskType);
}

// The icon is read from the shared view now, so a later setInfoImage does not change a show
// already queued.
void AOProgressHUD::showInfoWithStatus(const Status& status) { showImage(sharedView()->m_infoImage, status); }

void AOProgressHUD::showInfoWithStatus(const Status& status, uint64_t maskType) {
  showImage(sharedView()->m_infoImage, status, maskType);
}

void AOProgressHUD::showSuccessWithStatus(const Status& status) { showImage(sharedView()->m_successImage, status); }

void AOProgressHUD::showSuccessWithStatus(const Status& status, uint64_t maskType) {
  showImage(sharedView()->m_successImage, status, maskType);
}

void AOProgressHUD::showErrorWithStatus(const Status& status) { showImage(sharedView()->m_errorImage, status); }

void AOProgressHUD::showErrorWithStatus(const Status& status, uint64_t maskType) {
  showImage(sharedView()->m_errorImage, status, maskType);
}

void AOProgressHUD::showImage(ImagePtr image, const Status& status) {
  // The display time is computed from the status text before the show is queued.
  sharedView()->queueImageShow(std::move(image), status, displayDurationForString(status), std::nullopt);
}

void AOProgressHUD::showImage(ImagePtr image, const Status& status, uint64_t maskType) {
  sharedView()->queueImageShow(std::move(image), status, displayDurationForString(status), maskType);
}

// The count never goes below zero, and a call at zero still queues a dismissal.
void AOProgressHUD::popActivity() {
  auto hud = sharedView();
  if (hud->m_activityCount > 0) --hud->m_activityCount;
  if (hud->m_activityCount == 0) hud->queueDismissal(0, nullptr);
}

void AOProgressHUD::dismiss() { dismissWithDelay(0, nullptr); }

void AOProgressHUD::dismissWithCompletion(Completion completion) { dismissWithDelay(0, std::move(completion)); }

void AOProgressHUD::dismissWithDelay(double delay) { dismissWithDelay(delay, nullptr); }

void AOProgressHUD::dismissWithDelay(double delay, Completion completion) {
  sharedView()->queueDismissal(delay, std::move(completion));
}

// Applied by moveToPoint the next time the panel is positioned.
void AOProgressHUD::setOffsetFromCenter(gfx::Size offset) { sharedView()->m_offsetFromCenter = offset; }

void AOProgressHUD::resetOffsetFromCenter() { setOffsetFromCenter(gfx::Size{0, 0}); }

bool AOProgressHUD::isVisible() { return sharedView()->alpha() > 0; }

double AOProgressHUD::displayDurationForString(const Status& string) {
  // Length is counted in UTF-16 units: 20 units give 20 × 0.06 + 0.5 = 1.7 s, and no status gives
  // 0.5 s. m_minimumDismissTimeInterval raises either value when it is larger.
  const float length = string ? static_cast<float>(core::utf16Length(*string)) : 0.0f;
  return std::max(static_cast<double>(length) * 0.06 + 0.5, sharedView()->m_minimumDismissTimeInterval);
}

AOProgressHUD::ImagePtr AOProgressHUD::bundleImage(const std::string& name) {
  // Looks for the resource bundle inside the main bundle; without it, no image is loaded.
  auto bundlePath = core::Bundle::main().pathForResource(ResourceBundleName, "bundle");
  if (!bundlePath) return nullptr;
  core::Bundle bundle(*bundlePath);
  // Scales are tried in the order artworkScalesFor gives for the current drawing scale, and the
  // first file that exists and loads wins.
  for (double scale : gfx::Image::artworkScalesFor(gfx::Image::drawingScale())) {
    const std::string file = name + gfx::Image::artworkSuffix(scale);
    if (auto path = bundle.pathForResource(file, gfx::Image::ArtworkExtension)) {
      if (auto image = gfx::Image::artworkFromFile(*path, scale)) return image;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Queued shows and dismissal

void AOProgressHUD::queueProgressShow(float progress, const Status& status, std::optional<uint64_t> maskType) {
  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  // The work runs later on the main queue; if the shared view has been reset by then, the show is
  // dropped.
  core::OperationQueue::mainQueue()->addOperationWithBlock([weak, progress, status, maskType] {
    auto self = weak.lock();
    if (!self) return;
    // The mask type applies to this show only; without one, the default is used.
    self->m_displayMaskType = maskType.value_or(self->m_defaultMaskType);
    self->updateViewHierarchy();

    const auto& image = self->imageView();
    // Any icon left from an earlier image show is hidden and released.
    image->setHidden(true);
    image->setImage(nullptr);

    // A spinner or progress show ends a pending automatic dismissal, and the count with it.
    if (self->m_fadeOutTimer) self->m_activityCount = 0;
    self->setFadeOutTimer(nullptr);

    self->m_status = status;
    self->statusLabel()->setText(status.value_or(""));
    self->m_progress = progress;

    const auto& hud = self->hudView();
    // Zero or more shows a ring: the spinner is removed and the ring's stroke end is set to the
    // progress. Only a progress of exactly 0 adds to the activity count, so showProgress(0), then
    // 0.5, then 1 counts one activity.
    if (progress >= 0) {
      self->cancelIndefiniteAnimatedViewAnimation();
      hud->addSubview(self->ringView());
      hud->addSubview(self->backgroundRingView());
      self->ringView()->setStrokeEnd(progress);
      if (progress == 0) ++self->m_activityCount;
    } else {
      // Each spinner show adds one to the count, so every show needs its own popActivity before
      // popActivity dismisses.
      self->cancelRingLayerAnimation();
      auto spinner = self->indefiniteAnimatedView();
      hud->addSubview(spinner);
      if (auto native = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(spinner)) native->startAnimating();
      ++self->m_activityCount;
    }
    self->showStatus(status);
  });
}

void AOProgressHUD::queueImageShow(ImagePtr image, const Status& status, double duration,
                                   std::optional<uint64_t> maskType) {
  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  // Same main-queue and weak-reference pattern as queueProgressShow.
  core::OperationQueue::mainQueue()->addOperationWithBlock([weak, image, status, duration, maskType] {
    auto self = weak.lock();
    if (!self) return;
    self->m_displayMaskType = maskType.value_or(self->m_defaultMaskType);
    self->updateViewHierarchy();
    // -1 marks that no progress is shown, so updateHUDFrame leaves the rings alone.
    self->m_progress = -1;
    self->cancelRingLayerAnimation();
    self->cancelIndefiniteAnimatedViewAnimation();

    // Image views here take no tint of their own: the icon is drawn in the foreground colour.
    const auto& view = self->imageView();
    view->setImage(imageWithTintColor(image, self->foregroundColorForStyle()));
    view->setHidden(false);
    self->m_status = status;
    self->statusLabel()->setText(status.value_or(""));

    self->showStatus(status);

    std::weak_ptr<AOProgressHUD> again = self;
    // One-shot timer that queues a dismissal after the display time, holding only a weak
    // reference.
    auto timer = core::Timer::create(duration, false, [again](core::Timer&) {
      if (auto hud = again.lock()) hud->queueDismissal(0, nullptr);
    });
    core::RunLoop::main().addTimer(timer, core::RunLoop::CommonModes);
    // Replacing the timer cancels the previous one, so only the latest image show dismisses on its
    // own.
    self->setFadeOutTimer(std::move(timer));
  });
}

void AOProgressHUD::queueDismissal(double delay, Completion completion) {
  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  core::OperationQueue::mainQueue()->addOperationWithBlock([weak, delay, completion] {
    auto self = weak.lock();
    // With the shared view gone, the completion still runs, at once.
    if (!self) {
      if (completion) completion();
      return;
    }
    // The will-disappear notification carries no object; the did-disappear one carries the view.
    core::NotificationCenter::defaultCenter().post(WillDisappearNotification, nullptr, self->notificationUserInfo());
    // Any dismissal ends all counted activity.
    self->m_activityCount = 0;

    auto hide = [weak] {
      auto hud = weak.lock();
      if (!hud) return;
      hud->setAlpha(0);
      hud->hudView()->setAlpha(0);
      // The panel shrinks as it fades, mirroring the growth set in showStatus.
      hud->hudView()->setTransform(hud->hudView()->transform().scaled(kShrink, kShrink));
    };
    auto cleanUp = [weak, completion] {
      auto hud = weak.lock();
      if (!hud) return;
      // A show that came in between has made the overlay opaque again: it wins.
      if (hud->alpha() != 0 || hud->hudView()->alpha() != 0) return;
      hud->overlayView()->removeFromSuperview();
      hud->hudView()->removeFromSuperview();
      hud->removeFromSuperview();
      hud->m_progress = -1;
      hud->cancelRingLayerAnimation();
      hud->cancelIndefiniteAnimatedViewAnimation();
      hud->m_observations.clear();
      core::NotificationCenter::defaultCenter().post(DidDisappearNotification, hud.get(), hud->notificationUserInfo());
      if (ui::Window* key = ui::Application::shared().keyWindow()) {
        // After detaching, the key window's root controller is asked to update the status bar
        // appearance.
        if (const auto& root = key->rootViewController()) root->setNeedsStatusBarAppearanceUpdate();
      }
      ++hud->m_screenChangedPosts;
      // The completion runs only here, so a dismissal interrupted by a new show never calls it.
      if (completion) completion();
    };

    // With a fade-out duration, the hide is animated after delay. With none, the panel hides and
    // cleans up at once and the delay is not applied.
    if (self->m_fadeOutAnimationDuration > 0) {
      ui::View::animate(self->m_fadeOutAnimationDuration, delay,
                        ui::AnimationLayoutSubviews | ui::AnimationAllowUserInteraction |
                            ui::AnimationBeginFromCurrentState,
                        hide, [cleanUp](bool) { cleanUp(); });
    } else {
      hide();
      cleanUp();
    }
    self->setNeedsDisplay();
  });
}

void AOProgressHUD::setStatusText(const Status& status) {
  m_status = status;
  statusLabel()->setText(status.value_or(""));
  // Resizes the panel for the new text but leaves its position as it is.
  updateHUDFrame();
}

void AOProgressHUD::showStatus(const Status& status) {
  updateHUDFrame();
  // With no notification, positionHUD reads the keyboard height directly and moves the panel
  // without animation.
  positionHUD(nullptr);

  const auto& overlay = overlayView();
  // With no mask, the overlay lets touches through to the views behind. Any other mask makes it
  // catch touches, which blocks the views beneath it.
  if (m_displayMaskType == MaskTypeNone) {
    overlay->setUserInteractionEnabled(false);
    m_accessibilityElement = AccessibilityElement::Panel;
  } else {
    overlay->setUserInteractionEnabled(true);
    m_accessibilityElement = AccessibilityElement::View;
  }
  m_accessibilityLabel = status.value_or("");
  // The overlay itself stays clear; any dimming comes from the background layer built in
  // updateMask.
  overlay->setBackgroundColor(gfx::Color::clear());

  const auto& hud = hudView();
  // Already on screen: it has been updated in place.
  if (alpha() == 1 && hud->alpha() == 1) return;

  post(WillAppearNotification, true);
  // Starts transparent and enlarged, so the fade-in animates both alpha and size.
  hud->setTransform(hud->transform().scaled(1.3, 1.3));
  setAlpha(0);
  hud->setAlpha(0);

  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  auto appear = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The alphas first: once either is 1, a dismissal still fading out leaves the overlay alone.
    self->setAlpha(1);
    self->hudView()->setAlpha(1);
    self->hudView()->setTransform(self->hudView()->transform().scaled(kShrink, kShrink));
  };
  auto appeared = [weak, status] {
    auto self = weak.lock();
    if (!self) return;
    // A dismissal during the fade-in leaves the alphas below 1, so observers and the did-appear
    // notification are set up only for a panel that stayed on screen.
    if (self->alpha() == 1 && self->hudView()->alpha() == 1) {
      self->registerNotifications();
      self->post(DidAppearNotification, true);
    }
    ++self->m_screenChangedPosts;
    self->m_lastAnnouncement = status;
  };

  // With zero duration, the panel appears at once and the completion step runs directly.
  if (m_fadeInAnimationDuration > 0) {
    ui::View::animate(m_fadeInAnimationDuration, 0,
                      ui::AnimationAllowUserInteraction | ui::AnimationBeginFromCurrentState, appear,
                      [appeared](bool) { appeared(); });
  } else {
    appear();
    appeared();
  }
  setNeedsDisplay();
}

// ---------------------------------------------------------------------------------------------
// Layout, position and backdrop

void AOProgressHUD::updateHUDFrame() {
  const auto& image = imageView();
  // content is false only when the image view is visible without an image. A hidden image view, as
  // in spinner and ring shows, still counts and leaves room above the text.
  const bool imageUsed = image->image() && !image->isHidden();
  const bool content = imageUsed || image->isHidden();

  double width = 100;
  double height = 100;
  gfx::Rect labelRect(0, 0, 0, 0);
  const auto& label = statusLabel();
  // Example: a 60 × 17 text under an indicator gives height 80 + 17 = 97 and width 100 + 24 = 124,
  // with the label spanning the full width at y 68. Wider text is rounded up to an even width, so
  // 151 becomes 152.
  if (m_status) {
    const gfx::Size measured = measureText(*m_status, label->font(), gfx::Size{200, 300});
    const double textWidth = measured.width;
    const double textHeight = std::ceil(static_cast<float>(measured.height));
    height = (content ? 80 : 20) + textHeight;
    if (textWidth > 100) width = 2 * std::ceil(static_cast<float>(textWidth / 2));
    const double labelY = content ? 68 : 9;
    // Taller panels keep the label inset by 12 at the rounded text width (at least 100); shorter
    // ones give it the whole panel width.
    if (height > 100) {
      labelRect = gfx::Rect(12, labelY, width, textHeight);
      width += 24;
    } else {
      width += 24;
      labelRect = gfx::Rect(0, labelY, width, textHeight);
    }
  }

  const auto& hud = hudView();
  hud->setBounds(gfx::Rect(0, 0, std::max(m_minimumSize.width, width), std::max(m_minimumSize.height, height)));
  // When the minimum width wins, the label grows by the difference, so centred text stays centred
  // in the wider panel.
  if (m_minimumSize.width - width > 0) labelRect.size.width += m_minimumSize.width - width;
  updateBlurBounds();

  const gfx::Size panel = hud->bounds().size;
  // With a status, the indicator sits 36 from the top, above the text; without one, it sits at the
  // panel's centre.
  const gfx::Point indicatorCentre =
      m_status ? gfx::Point{panel.width / 2, 36} : gfx::Point{panel.width / 2, panel.height / 2};
  image->setCenter(indicatorCentre);
  label->setHidden(false);
  label->setFrame(labelRect);

  // Actions are off so the spinner and rings jump to their new size and centre without implicit
  // animation.
  gfx::Transaction::begin();
  gfx::Transaction::setDisableActions(true);
  const auto& spinner = indefiniteAnimatedView();
  if (auto flat = std::dynamic_pointer_cast<AOIndefiniteAnimatedView>(spinner)) {
    flat->setRadius(m_status ? m_ringRadius : m_ringNoTextRadius);
    flat->sizeToFit();
  }
  spinner->setCenter(indicatorCentre);
  // The rings are placed only while a progress ring is shown.
  if (m_progress != -1) {
    ringView()->setCenter(indicatorCentre);
    backgroundRingView()->setCenter(indicatorCentre);
  }
  gfx::Transaction::commit();
}

void AOProgressHUD::updateBlurBounds() {
  // Light and dark panels are frosted: a blur of the screen behind, veiled in white or black,
  // under the panel's content. The blur views are made afresh for the panel's current size. A
  // custom panel is filled with its own colour: a blur left from an earlier light or dark show
  // goes, so the look never depends on which show came first.
  const auto& hud = hudView();
  // Iterates over a copy, since removeFromSuperview changes the subview list.
  for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(hud->subviews())) {
    if (std::dynamic_pointer_cast<ui::VisualEffectView>(sub)) sub->removeFromSuperview();
  }
  if (m_defaultStyle == StyleCustom) return;

  auto blur = ui::BlurEffect::effectWithStyle(m_defaultStyle == StyleDark ? ui::BlurEffectStyle::Dark
                                                                          : ui::BlurEffectStyle::Light);
  auto blurView = ui::VisualEffectView::create(blur);
  blurView->setAutoresizingMask(hud->autoresizingMask());
  blurView->setFrame(hud->bounds());
  auto vibrancyView = ui::VisualEffectView::create(ui::VibrancyEffect::effectForBlurEffect(blur));
  vibrancyView->setAutoresizingMask(hud->autoresizingMask());
  vibrancyView->setFrame(blurView->bounds());
  blurView->contentView()->addSubview(vibrancyView);
  // Index 0 puts the blur behind the label, image and indicators.
  hud->insertSubview(blurView, 0);
}

void AOProgressHUD::positionHUD(const core::Notification* notification) {
  // Fills the window so the panel can be centred in it.
  setFrame(applicationWindowBounds());
  auto& app = ui::Application::shared();
  const int orientation = static_cast<int>(app.statusBarOrientation());
  const bool modern = g_osVersionAvailable;

  double keyboardHeight = 0;
  double duration = 0;
  if (notification) {
    const core::Value& info = notification->userInfo;
    // The keyboard height comes from the notification's begin frame only for show notifications;
    // hide notifications leave it at 0, so the panel moves back up.
    duration = info[ui::Keyboard::AnimationDurationUserInfoKey].doubleValue();
    if (notification->name == ui::Keyboard::WillShowNotification ||
        notification->name == ui::Keyboard::DidShowNotification) {
      const gfx::Rect frame = ui::Keyboard::rectFromValue(info[ui::Keyboard::FrameBeginUserInfoKey]);
      // Orientations 1 and 2, or the modern layout, take the frame's height; the others take its
      // width.
      keyboardHeight = (orientation == 1 || orientation == 2 || modern) ? frame.height() : frame.width();
    }
  } else {
    // Without a notification, the current keyboard frame is read.
    keyboardHeight = visibleKeyboardHeight();
  }

  gfx::Rect area = bounds();
  gfx::Rect statusBar = app.statusBarFrame();
  // Outside the modern layout, orientations 3 and 4 swap the width and height of the area and of
  // the status bar.
  if (!modern && (orientation == 3 || orientation == 4)) {
    area = gfx::Rect(area.x(), area.y(), area.height(), static_cast<float>(area.width()));
    statusBar = gfx::Rect(statusBar.x(), statusBar.y(), statusBar.height(), static_cast<float>(statusBar.width()));
  }
  updateMotionEffectForOrientation(orientation);

  double available = area.height();
  // Example: area height 800, keyboard 300 and status bar 20 give 800 + 40 - 300 = 540, so y =
  // floor(540 × 0.45) = 243; with no keyboard, y = 360.
  if (keyboardHeight > 0) available += 2 * statusBar.height();
  available -= keyboardHeight;

  const double x = area.width() / 2;
  const double y = std::floor(static_cast<float>(available * 0.45f));
  gfx::Point centre{x, y};
  double angle = 0;
  // Outside the modern layout, the centre is mirrored or swapped and the panel rotated to match
  // orientations 2, 3 and 4.
  if (!modern) {
    switch (orientation) {
      case 2:
        centre = gfx::Point{x, area.height() - y};
        angle = M_PI;
        break;
      case 4:
        centre = gfx::Point{y, x};
        angle = -M_PI / 2;
        break;
      case 3:
        centre = gfx::Point{area.height() - y, x};
        angle = M_PI / 2;
        break;
      default:
        break;
    }
  }

  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  auto move = [weak, centre, angle] {
    auto self = weak.lock();
    if (!self) return;
    self->moveToPoint(centre, angle);
    self->hudView()->setNeedsDisplay();
  };
  // Moves in step with the keyboard animation when a notification drove the change; otherwise it
  // moves at once.
  if (notification) {
    ui::View::animate(duration, 0, ui::AnimationAllowUserInteraction, move);
  } else {
    move();
  }
  // The dimming layer is rebuilt every time, since its size and the gradient's centre depend on
  // the bounds and the keyboard.
  updateMask();
}

void AOProgressHUD::moveToPoint(gfx::Point point, double angle) {
  const auto& hud = hudView();
  // The transform is replaced by the rotation alone, dropping any scale set on it before.
  hud->setTransform(gfx::AffineTransform::rotation(angle));
  hud->setCenter(gfx::Point{point.x + m_offsetFromCenter.width, point.y + m_offsetFromCenter.height});
}

void AOProgressHUD::updateMotionEffectForOrientation(int orientation) {
  if (orientation == 1 || orientation == 2) {
    // Orientations 1 and 2 get types (0, 1) for x and y; the others get (1, 0).
    updateMotionEffectForXMotionEffectType(0, 1);
  } else {
    updateMotionEffectForXMotionEffectType(1, 0);
  }
}

void AOProgressHUD::updateMotionEffectForXMotionEffectType(int xType, int yType) {
  // Kept for the panel; there is no tilt sensor to drive them.
  m_motionEffects = {MotionEffect{"center.x", xType, -10, 10}, MotionEffect{"center.y", yType, -10, 10}};
}

void AOProgressHUD::updateMask() {
  // The old layer is always dropped first, so each call leaves at most one background layer.
  if (m_backgroundLayer) {
    m_backgroundLayer->removeFromSuperlayer();
    m_backgroundLayer.reset();
  }
  gfx::Transaction::begin();
  gfx::Transaction::setDisableActions(true);
  switch (m_displayMaskType) {
    case MaskTypeBlack:
    case MaskTypeCustom: {
      auto plain = gfx::Layer::create();
      plain->setFrame(bounds());
      // Black masks dim at 40% opacity; custom masks use m_backgroundLayerColor.
      plain->setBackgroundColor(m_displayMaskType == MaskTypeBlack ? gfx::Color::black().withAlpha(0.4)
                                                                   : m_backgroundLayerColor);
      m_backgroundLayer = std::move(plain);
      break;
    }
    case MaskTypeGradient: {
      auto gradient = AORadialGradientLayer::create();
      gradient->setFrame(bounds());
      // Centred horizontally and halfway down the part above the keyboard: bounds height 800 and
      // keyboard 300 give y 250.
      gradient->setGradientCenter(gfx::Point{center().x, (bounds().height() - visibleKeyboardHeight()) / 2});
      m_backgroundLayer = std::move(gradient);
      break;
    }
    default:
      break;
  }
  if (m_backgroundLayer) {
    m_backgroundLayer->setNeedsDisplay();
    // Inserted at index 0, so it sits behind the panel.
    layer()->insertSublayer(m_backgroundLayer, 0);
  }
  gfx::Transaction::commit();
}

bool AOProgressHUD::isClear() const {
  // None and clear masks get no background layer from updateMask.
  return m_displayMaskType == MaskTypeNone || m_displayMaskType == MaskTypeClear;
}

double AOProgressHUD::visibleKeyboardHeight() const {
  // The keyboard is not a window here: its frame says where it would be.
  const auto& keyboard = ui::Keyboard::shared();
  return keyboard.isVisible() ? keyboard.frame().height() : 0;
}

gfx::Rect AOProgressHUD::applicationWindowBounds() {
  auto& app = ui::Application::shared();
  // Key window first, then the first listed window, then the main screen.
  if (ui::Window* key = app.keyWindow()) return key->bounds();
  auto windows = app.windows();
  if (!windows.empty()) return windows.front()->bounds();
  return ui::Screen::main().bounds();
}

void AOProgressHUD::updateViewHierarchy() {
  const auto& overlay = overlayView();
  if (ui::View* parent = overlay->superview()) {
    // If the overlay is already attached, it is only brought to the front of its parent.
    parent->bringSubviewToFront(overlay.get());
  } else {
    // The front-most window that is shown at a level the overlay may use.
    auto windows = ui::Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      const auto& window = *it;
      // Windows with a level below 0 or above m_maxSupportedWindowLevel are skipped; if no window
      // qualifies, the overlay stays detached.
      const bool levelOk = window->windowLevel() >= 0 && window->windowLevel() <= m_maxSupportedWindowLevel;
      if (!window->isHidden() && window->alpha() > 0 && levelOk) {
        window->addSubview(overlay);
        break;
      }
    }
  }
  // This view goes into the overlay and the panel into this view, each only once.
  if (!superview()) overlay->addSubview(shared());
  const auto& hud = hudView();
  if (!hud->superview()) addSubview(hud);
}

// ---------------------------------------------------------------------------------------------
// Notifications and touches

void AOProgressHUD::setFadeOutTimer(std::shared_ptr<core::Timer> timer) {
  // The old timer is invalidated before it is dropped, so it can no longer fire; passing nullptr
  // only cancels.
  if (m_fadeOutTimer) {
    m_fadeOutTimer->invalidate();
    m_fadeOutTimer.reset();
  }
  if (timer) m_fadeOutTimer = std::move(timer);
}

void AOProgressHUD::registerNotifications() {
  // Cleared first, so repeated appearances never observe the same notification twice.
  m_observations.clear();
  std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
  auto& center = core::NotificationCenter::defaultCenter();
  for (const char* name : {ui::Application::DidChangeStatusBarOrientationNotification,
                           ui::Keyboard::WillHideNotification, ui::Keyboard::DidHideNotification,
                           ui::Keyboard::WillShowNotification, ui::Keyboard::DidShowNotification,
                           ui::Application::DidBecomeActiveNotification}) {
    m_observations.emplace_back(center, name, nullptr, [weak](const core::Notification& n) {
      // Each observed notification repositions the panel through the notification path of
      // positionHUD.
      if (auto self = weak.lock()) self->positionHUD(&n);
    });
  }
}

core::Value AOProgressHUD::notificationUserInfo() const {
  // Null when there is no status; otherwise a dictionary holding the status under
  // StatusUserInfoKey.
  if (!m_status) return core::Value();
  return core::Value(core::Value::Dictionary{{StatusUserInfoKey, core::Value(*m_status)}});
}

void AOProgressHUD::post(const char* name, bool withObject) {
  core::NotificationCenter::defaultCenter().post(name, withObject ? this : nullptr, notificationUserInfo());
}

void AOProgressHUD::overlayViewDidReceiveTouchEvent(ui::Control&, const ui::Event* event) {
  // Every touch on the overlay posts this; a touch-down inside the panel frame also posts
  // DidTouchDownInsideNotification.
  post(DidReceiveTouchEventNotification, true);
  if (!event || event->allTouches().empty()) return;
  const auto& touch = event->allTouches().front();
  // Only the first touch is checked, in this view's coordinates, against the panel frame.
  if (hudView()->frame().contains(touch->locationInView(this))) post(DidTouchDownInsideNotification, true);
}

// ---------------------------------------------------------------------------------------------
// Views

const std::shared_ptr<ui::Control>& AOProgressHUD::overlayView() {
  if (!m_overlayView) {
    // Made once, with a weak-reference target for touch-down; its frame is reset to the window
    // bounds on every access.
    m_overlayView = std::make_shared<ui::Control>(applicationWindowBounds());
    m_overlayView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    m_overlayView->setBackgroundColor(gfx::Color::clear());
    std::weak_ptr<AOProgressHUD> weak = std::static_pointer_cast<AOProgressHUD>(shared());
    m_overlayView->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event* event) {
          if (auto self = weak.lock()) self->overlayViewDidReceiveTouchEvent(sender, event);
        },
        ui::ControlEventTouchDown);
  }
  m_overlayView->setFrame(applicationWindowBounds());
  return m_overlayView;
}

const std::shared_ptr<ui::View>& AOProgressHUD::hudView() {
  if (!m_hudView) {
    m_hudView = ui::View::create();
    // Clipping keeps the blur and content inside the rounded corners; flexible margins keep the
    // panel in place as the overlay resizes.
    m_hudView->setClipsToBounds(true);
    m_hudView->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                   ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    m_hudView->setAlpha(0);
  }
  // Reapplied on each access, so configure changes to radius, style and colour take effect.
  m_hudView->layer()->setCornerRadius(m_cornerRadius);
  m_hudView->setBackgroundColor(m_defaultStyle == StyleCustom ? m_backgroundColor : gfx::Color::clear());
  return m_hudView;
}

const std::shared_ptr<ui::Label>& AOProgressHUD::statusLabel() {
  if (!m_statusLabel) {
    m_statusLabel = ui::Label::create();
    m_statusLabel->setBackgroundColor(gfx::Color::clear());
    m_statusLabel->setAdjustsFontSizeToFitWidth(true);
    m_statusLabel->setTextAlignment(gfx::TextAlignment::Center);
    // Zero lines means no line limit.
    m_statusLabel->setNumberOfLines(0);
  }
  if (!m_statusLabel->superview()) hudView()->addSubview(m_statusLabel);
  // Colour and font are reapplied on each access from the current style and font.
  m_statusLabel->setTextColor(foregroundColorForStyle());
  m_statusLabel->setFont(m_font);
  return m_statusLabel;
}

const std::shared_ptr<ui::ImageView>& AOProgressHUD::imageView() {
  // 28 × 28, centred by updateHUDFrame.
  if (!m_imageView) m_imageView = ui::ImageView::create(gfx::Rect(0, 0, 28, 28));
  if (!m_imageView->superview()) hudView()->addSubview(m_imageView);
  return m_imageView;
}

const std::shared_ptr<ui::View>& AOProgressHUD::indefiniteAnimatedView() {
  // Switching the animation type replaces a spinner of the other kind, detaching it first.
  if (m_defaultAnimationType == AnimationTypeNative) {
    if (m_indefiniteAnimatedView && !std::dynamic_pointer_cast<ui::ActivityIndicatorView>(m_indefiniteAnimatedView)) {
      m_indefiniteAnimatedView->removeFromSuperview();
      m_indefiniteAnimatedView.reset();
    }
    if (!m_indefiniteAnimatedView)
      m_indefiniteAnimatedView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    auto native = std::static_pointer_cast<ui::ActivityIndicatorView>(m_indefiniteAnimatedView);
    native->setColor(foregroundColorForStyle());
    native->sizeToFit();
  } else {
    if (m_indefiniteAnimatedView && !std::dynamic_pointer_cast<AOIndefiniteAnimatedView>(m_indefiniteAnimatedView)) {
      m_indefiniteAnimatedView->removeFromSuperview();
      m_indefiniteAnimatedView.reset();
    }
    if (!m_indefiniteAnimatedView) m_indefiniteAnimatedView = AOIndefiniteAnimatedView::create(gfx::Rect());
    auto flat = std::static_pointer_cast<AOIndefiniteAnimatedView>(m_indefiniteAnimatedView);
    flat->setStrokeColor(foregroundColorForStyle());
    flat->setStrokeThickness(m_ringThickness);
    // The radius depends on whether a status is shown.
    flat->setRadius(m_status ? m_ringRadius : m_ringNoTextRadius);
    flat->sizeToFit();
  }
  return m_indefiniteAnimatedView;
}

const std::shared_ptr<AOProgressAnimatedView>& AOProgressHUD::ringView() {
  if (!m_ringView) m_ringView = AOProgressAnimatedView::create(gfx::Rect());
  m_ringView->setStrokeColor(foregroundColorForStyle());
  m_ringView->setStrokeThickness(m_ringThickness);
  m_ringView->setRadius(m_status ? m_ringRadius : m_ringNoTextRadius);
  return m_ringView;
}

const std::shared_ptr<AOProgressAnimatedView>& AOProgressHUD::backgroundRingView() {
  if (!m_backgroundRingView) {
    m_backgroundRingView = AOProgressAnimatedView::create(gfx::Rect());
    // A full circle, drawn in the foreground colour at alpha 0.1 as the track behind the progress
    // ring.
    m_backgroundRingView->setStrokeEnd(1);
  }
  m_backgroundRingView->setStrokeColor(foregroundColorForStyle().withAlpha(static_cast<float>(0.1)));
  m_backgroundRingView->setStrokeThickness(m_ringThickness);
  m_backgroundRingView->setRadius(m_status ? m_ringRadius : m_ringNoTextRadius);
  return m_backgroundRingView;
}

void AOProgressHUD::cancelRingLayerAnimation() {
  gfx::Transaction::begin();
  gfx::Transaction::setDisableActions(true);
  // Removes all animations on the panel's layer, then zeroes the ring without an implicit
  // animation before detaching both rings.
  hudView()->layer()->removeAllAnimations();
  ringView()->setStrokeEnd(0);
  gfx::Transaction::commit();
  ringView()->removeFromSuperview();
  backgroundRingView()->removeFromSuperview();
}

void AOProgressHUD::cancelIndefiniteAnimatedViewAnimation() {
  // Nothing to cancel if no spinner was ever made.
  if (!m_indefiniteAnimatedView) return;
  if (auto native = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(m_indefiniteAnimatedView)) {
    native->stopAnimating();
  }
  m_indefiniteAnimatedView->removeFromSuperview();
}

gfx::Color AOProgressHUD::foregroundColorForStyle() const {
  // Light style draws in black and dark in white; any other style uses m_foregroundColor.
  switch (m_defaultStyle) {
    case StyleLight: return gfx::Color::black();
    case StyleDark: return gfx::Color::whiteColor();
    default: return m_foregroundColor;
  }
}

gfx::Color AOProgressHUD::backgroundColorForStyle() const {
  // The inverse pairing: light gives white, dark gives black, and any other style gives
  // m_backgroundColor.
  switch (m_defaultStyle) {
    case StyleLight: return gfx::Color::whiteColor();
    case StyleDark: return gfx::Color::black();
    default: return m_backgroundColor;
  }
}

AOProgressHUD::ImagePtr AOProgressHUD::imageWithTintColor(const ImagePtr& image, const gfx::Color& color) {
  return kt::imageWithTintColor(image, color);
}

}  // namespace kt
