/*
 * Keeps a stack of view controllers shown one at a time beneath a navigation bar, inside a
 * container view that calls back here to lay out. Every stack change (push, each pop, or a whole
 * new list) ends in setViewControllers, which filters the list, finds who leaves and who joins,
 * updates parenthood and hands the change of top screen to transition. transition either swaps the
 * views at once (not on screen, or the stack emptied) or sends appearance callbacks and optionally
 * slides the screens, setting m_transitioning meanwhile so other stack changes are refused. barTop
 * and statusBandHeight place the bar under the status bar by where the container sits in its
 * window, and layoutContent reapplies the bar's and the top screen's frames.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

// The navigation controller's own view: lays out the bar and the top screen.
class NavigationContainerView : public View {
 public:
  NavigationContainerView(const gfx::Rect& frame, NavigationController* nav) : View(frame), m_nav(nav) {}
  void layoutSubviews() override {
    if (m_nav) m_nav->layoutContent();
  }
  // The bar's place under the status bar depends on where the view sits in its window.
  void didMoveToWindow() override { setNeedsLayout(); }
  // Raw back pointer; ~NavigationController clears it, so a layout after the controller is gone
  // does nothing.
  NavigationController* m_nav = nullptr;
};

namespace {
constexpr double BarHideShowDuration = 0.2;
}  // namespace

NavigationController::NavigationController() {
  // The bar exists before any view loads, as wide as the screen; loadView resizes it to the
  // container.
  m_bar = std::make_shared<NavigationBar>(gfx::Rect(0, 0, screenBounds(nullptr).width(), NavigationBar::Height));
  // Captures this raw; the destructor clears the action because the bar is shared
  // (navigationBarPtr) and may outlive the controller.
  m_bar->setBackAction([this] { popViewControllerAnimated(true); });
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : NavigationController() {
  // A null root leaves the stack empty.
  if (root) setViewControllers({std::move(root)}, false);
}

NavigationController::~NavigationController() {
  // Each item's change handler captures this, so it is removed before this controller dies.
  for (auto& vc : m_stack) vc->navigationItem().setChangeHandler(nullptr);
  if (isViewLoaded()) {
    if (auto* container = dynamic_cast<NavigationContainerView*>(view().get())) container->m_nav = nullptr;
  }
  m_bar->setBackAction(nullptr);
}

void NavigationController::loadView() {
  auto container = std::make_shared<NavigationContainerView>(screenBounds(nullptr), this);
  container->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // No colour of its own: where no screen covers it (beside pages turned in perspective, say),
  // what lies under the navigation shows.
  m_bar->setFrame(gfx::Rect(0, 0, container->bounds().width(), NavigationBar::Height));
  container->addSubview(m_bar);
  setView(container);
  // Stack changes made before the view loaded touched only m_stack (transition skips view work
  // then), so the top's view is put in here, under the bar.
  if (auto* top = topViewController()) {
    auto& v = top->view();
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    container->insertSubviewBelow(v, m_bar.get());
  }
  refreshBar();
  layoutContent();
}

double NavigationController::barTop() const {
  double statusBar = Application::shared().statusBarFrame().height();
  if (statusBar <= 0) return 0;
  if (isViewLoaded()) {
    auto& v = const_cast<NavigationController*>(this)->view();
    // The bar's top is the status bar's height less the container's y in the window, never
    // negative: status bar 20 with the container at y 0 gives 20, at y 64 gives 0. Without a
    // window the whole status bar height is used.
    if (v->window()) return std::max(0.0, statusBar - v->convertPointTo(gfx::Point{0, 0}, nullptr).y);
  }
  return statusBar;
}

gfx::Rect NavigationController::contentFrame() {
  gfx::Rect b = view()->bounds();
  // Hidden or translucent bar: the top screen takes the full bounds and the bar lies over it.
  if (m_barHidden || m_bar->isTranslucent()) return b;
  double top = barTop() + NavigationBar::Height;
  // Otherwise the screen starts below the bar: barTop 20 and a bar 44 high in a view 480 high give
  // y 64, height 416.
  return gfx::Rect(0, top, b.width(), std::max(0.0, b.height() - top));
}

void NavigationController::layoutContent() {
  if (!isViewLoaded()) return;
  gfx::Rect b = view()->bounds();
  // A hidden bar keeps its last frame, which after an animated hide is the one above the view.
  if (!m_barHidden) m_bar->setFrame(gfx::Rect(0, barTop(), b.width(), NavigationBar::Height));
  m_bar->setHidden(m_barHidden);
  m_bar->setStatusBandHeight(statusBandHeight());
  auto* top = topViewController();
  // During a slide the animation owns the top's frame; the loaded and superview checks keep this
  // call from loading or inserting a view.
  if (!m_transitioning && top && top->isViewLoaded() && top->view()->superview() == view().get()) {
    top->view()->setFrame(contentFrame());
  }
}

// The bar's background runs up under the status bar when the bar sits right below it at the top
// of a window that fills the screen (either way round).
double NavigationController::statusBandHeight() const {
  double statusBar = Application::shared().statusBarFrame().height();
  Window* window = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->window() : nullptr;
  if (statusBar <= 0 || !window) return 0;
  gfx::Size w = window->bounds().size, screen = Screen::main().bounds().size;
  // Only a window the screen's size, either way round, gets a band.
  if (w != screen && !(w.width == screen.height && w.height == screen.width)) return 0;
  double top = m_bar->convertPointTo(gfx::Point{0, 0}, nullptr).y;
  // Status bar 20 with the bar's top at screen y 20 gives a band of 20; at y 0 or below 20, none.
  return top > 0 && top <= statusBar ? top : 0;
}

void NavigationController::refreshBar(double fadeDuration) {
  auto* top = topViewController();
  std::optional<std::string> backTitle;
  // The back title is the title of the screen under the top, "" when it has none; with one screen
  // it stays unset.
  if (m_stack.size() > 1) backTitle = m_stack[m_stack.size() - 2]->navigationItem().title().value_or("");
  m_bar->showItem(top ? &top->navigationItem() : nullptr, backTitle, fadeDuration);
}

ViewController* NavigationController::visibleViewController() const {
  ViewController* p = presentedViewController();
  if (!p) return topViewController();
  while (p->presentedViewController() && p->presentedViewController() != p) p = p->presentedViewController();
  return p;
}

ViewController* NavigationController::childViewControllerForStatusBarStyle() const {
  // With the bar hidden, the top screen chooses the status bar style.
  return m_barHidden ? topViewController() : nullptr;
}

// Appearance callbacks are forwarded to the top screen only.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
  if (m_stack.empty()) return {};
  return {m_stack.back()};
}

// ---------------------------------------------------------------------------------------------
// The stack

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
  if (!vc) return;
  if (m_transitioning) {
    KT_LOG("Push refused: a navigation transition is in progress");
    return;
  }
  // A controller already on the stack, or this controller itself, is refused here rather than
  // dropped as a duplicate.
  if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end() || vc.get() == this) {
    KT_LOG("Push refused: the controller is already on the stack");
    return;
  }
  if (vc->parentViewController()) {
    KT_LOG("Push refused: the controller has another parent");
    return;
  }
  // Appending to a copy makes the new controller the only addition and the new top, which
  // setViewControllers treats as a push.
  auto list = m_stack;
  list.push_back(vc);
  setViewControllers(std::move(list), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  if (m_transitioning) {
    KT_LOG("Pop refused: a navigation transition is in progress");
    return nullptr;
  }
  // The root is never popped.
  if (m_stack.size() <= 1) return nullptr;
  auto popped = m_stack.back();
  auto list = m_stack;
  list.pop_back();
  setViewControllers(std::move(list), animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc,
                                                                                       bool animated) {
  if (m_transitioning) {
    KT_LOG("Pop refused: a navigation transition is in progress");
    return {};
  }
  auto it = std::find_if(m_stack.begin(), m_stack.end(), [vc](const auto& c) { return c.get() == vc; });
  if (it == m_stack.end()) {
    KT_LOG("Pop refused: the controller is not on the stack");
    return {};
  }
  // The screens above `vc`, bottom first; none when `vc` is the top, so nothing changes.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
  if (popped.empty()) return {};
  std::vector<std::shared_ptr<ViewController>> list(m_stack.begin(), it + 1);
  setViewControllers(std::move(list), animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (m_stack.empty()) return {};
  // Goes through popToViewController, so its transition check applies.
  return popToViewController(m_stack.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  if (m_transitioning) {
    KT_LOG("Change refused: a navigation transition is in progress");
    return;
  }
  // Holds this controller alive while callbacks below could drop its last other owner.
  auto keep = sharedController();
  // No duplicates, no nulls, not this controller.
  std::vector<std::shared_ptr<ViewController>> list;
  for (auto& c : controllers) {
    // Nulls, this controller and repeats are dropped, the first copy kept: [A, B, A] becomes [A,
    // B].
    if (c && c.get() != this && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
  auto old = m_stack;
  auto from = old.empty() ? nullptr : old.back();
  auto to = list.empty() ? nullptr : list.back();
  std::vector<std::shared_ptr<ViewController>> leaving, added;
  for (auto& c : old) {
    if (std::find(list.begin(), list.end(), c) == list.end()) leaving.push_back(c);
  }
  for (auto& c : list) {
    if (std::find(old.begin(), old.end(), c) == old.end()) added.push_back(c);
  }
  for (auto& c : leaving) {
    // Leaving screens are told now but leave their parent only in finishMembership, after the
    // transition.
    c->willMoveToParentViewController(nullptr);
    c->navigationItem().setChangeHandler(nullptr);
  }
  for (auto& c : added) {
    addChildViewController(c);
    ViewController* raw = c.get();
    // The handler holds raw pointers; it is cleared when the screen leaves the stack or this
    // controller is destroyed.
    c->navigationItem().setChangeHandler([this, raw] {
      auto it = std::find_if(m_stack.begin(), m_stack.end(), [raw](const auto& s) { return s.get() == raw; });
      // The top's item, or the one under it (whose title names the back button).
      if (it != m_stack.end() && m_stack.end() - it <= 2) refreshBar();
    });
  }
  m_stack = list;
  // The screens added below the top are in place at once.
  for (auto& c : added) {
    // The new top is told it moved to its parent only when its transition ends.
    if (c != to) c->didMoveToParentViewController(this);
  }
  // A push means the new top was not on the old stack: [A]→[A, C] and [A, B]→[A, C] push, [A,
  // B]→[A] does not.
  const bool push = to && std::find(added.begin(), added.end(), to) != added.end();
  transition(from, push, animated, leaving);
}

// Runs the change of top screen from `from` to the stack's top: appearance callbacks and, when
// shown and animated, the slide. Screens in `leaving` leave the stack at the end.
void NavigationController::transition(std::shared_ptr<ViewController> from, bool push, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> leaving) {
  auto keep = sharedController();
  auto to = m_stack.empty() ? nullptr : m_stack.back();
  const bool fromLeaves = from && std::find(leaving.begin(), leaving.end(), from) != leaving.end();
  const bool toIsNew = push;

  // Runs after the slide when animated; owns copies of `to`, `leaving` and a strong reference to
  // this controller.
  auto finishMembership = [this, keep, to, leaving, toIsNew] {
    if (toIsNew) to->didMoveToParentViewController(this);
    for (auto& c : leaving) {
      if (c->parentViewController() == this) c->removeFromParentViewController();
    }
  };

  // Same top (only screens below changed): the back title may differ, so only the bar and
  // membership are updated.
  if (from == to) {
    refreshBar();
    finishMembership();
    return;
  }

  const bool shown = isViewLoaded() && appearanceState() != AppearanceState::Disappeared &&
                     appearanceState() != AppearanceState::Disappearing;
  // No `to` means the stack was emptied.
  if (!shown || !to) {
    // Not on screen: the views change places without callbacks.
    if (isViewLoaded()) {
      if (from && from->isViewLoaded() && from->view()->superview() == view().get()) from->view()->removeFromSuperview();
      if (to) {
        auto& v = to->view();
        v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        view()->insertSubviewBelow(v, m_bar.get());
      }
      refreshBar();
      layoutContent();
    }
    // When the stack empties, the old top still gets a full disappear pair, unless it has already
    // disappeared.
    if (isViewLoaded() && from && !to && from->appearanceState() != AppearanceState::Disappeared) {
      from->beginAppearanceTransition(false, false);
      from->endAppearanceTransition();
    }
    finishMembership();
    return;
  }

  if (m_delegate) m_delegate->willShowViewController(*this, *to, animated);
  auto& toView = to->view();
  // Both moving flags are cleared again in finish.
  if (push) setMovingToParent(*to, true);
  if (fromLeaves) setMovingFromParent(*from, true);
  if (from) from->beginAppearanceTransition(false, animated);
  to->beginAppearanceTransition(true, animated);

  gfx::Rect content = contentFrame();
  double w = view()->bounds().width();
  toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Animated, the new view starts one width aside: right for a push (x 320 in a view 320 wide),
  // left for a pop.
  toView->setFrame(animated ? content.offsetBy(push ? w : -w, 0) : content);
  view()->insertSubviewBelow(toView, m_bar.get());
  // The bar's items cross-fade over the slide.
  refreshBar(animated ? TransitionDuration : 0);

  View* fromView = from && from->isViewLoaded() ? from->view().get() : nullptr;
  // The window takes no new touch while the screens slide.
  Window* window = animated ? view()->window() : nullptr;
  // Released first thing in finish.
  auto hold = window ? window->holdTouchesForTransition() : nullptr;
  auto finish = [this, keep, from, to, animated, finishMembership, hold](bool) {
    if (hold) hold->release();
    // The old view is removed only if it is not the top again by then.
    if (from && from->isViewLoaded() && from->view()->superview() == view().get() && from.get() != topViewController()) {
      from->view()->removeFromSuperview();
    }
    // Brings a slid-away view back from its off-screen frame.
    if (from && from->isViewLoaded()) from->view()->setFrame(contentFrame());
    // Cleared before layoutContent so the top's frame is set there.
    m_transitioning = false;
    layoutContent();
    if (from) from->endAppearanceTransition();
    to->endAppearanceTransition();
    setMovingToParent(*to, false);
    if (from) setMovingFromParent(*from, false);
    finishMembership();
    if (m_delegate) m_delegate->didShowViewController(*this, *to, animated);
    updateStatusBarAppearance();
  };
  if (!animated) {
    // Without animation finish runs at once and m_transitioning is never set.
    finish(true);
    return;
  }
  m_transitioning = true;
  View::animate(TransitionDuration, 0, AnimationCurveEaseInOut,
                [&] {
                  toView->setFrame(content);
                  if (fromView) fromView->setFrame(content.offsetBy(push ? -w : w, 0));
                },
                finish);
}

// ---------------------------------------------------------------------------------------------
// Bars

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  // Before the view loads only the flag changes; loadView applies it.
  if (hidden == m_barHidden) return;
  m_barHidden = hidden;
  if (!isViewLoaded()) return;
  if (!animated || !view()->window()) {
    layoutContent();
    return;
  }
  double top = barTop();
  double w = view()->bounds().width();
  gfx::Rect shownFrame(0, top, w, NavigationBar::Height);
  // Works out to -Height: the bar sits just above the view's top edge.
  gfx::Rect hiddenFrame(0, top - NavigationBar::Height - top, w, NavigationBar::Height);
  auto keep = sharedController();
  if (!hidden) {
    // Showing: the bar is made visible at the hidden frame, then slides down.
    m_bar->setHidden(false);
    m_bar->setFrame(hiddenFrame);
  }
  View::animate(BarHideShowDuration, 0, AnimationCurveEaseInOut,
                [&] {
                  m_bar->setFrame(hidden ? hiddenFrame : shownFrame);
                  auto* t = topViewController();
                  if (t && t->isViewLoaded() && !m_transitioning) t->view()->setFrame(contentFrame());
                },
                [this, keep](bool) { layoutContent(); });
}

// Only the flag is kept; `animated` has no effect.
void NavigationController::setToolbarHidden(bool hidden, bool /*animated*/) { m_toolbarHidden = hidden; }

}  // namespace ui
