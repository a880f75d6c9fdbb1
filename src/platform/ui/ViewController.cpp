/*
 * Implements the controller layer: a lazily loaded view, appearance callbacks passed down to
 * children whose views sit inside this one, a parent/child containment tree, and modal
 * presentation and dismissal. Except for CurrentContext, presentation state lives on the container
 * root, which holds m_presented and m_presenting. While m_transitionRunning is set, a new
 * presentation is refused and a dismissal is queued in m_afterTransition; the queue is drained
 * when the animation finishes. When a transition turns the interface, holdShape counter-rotates
 * the affected view at its old size until releaseShape restores it. Status bar style is read from
 * the controller reached by walking down from the key window's root.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/WorkProgress.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Transaction.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {
// Shared by every controller. When it is false, updateStatusBarAppearance returns at once and
// leaves the status bar as it is.
bool g_controllerBasedStatusBar = true;

// Sheets leave the presenter's view showing around them; the other styles cover it.
bool coversPresenter(ModalPresentationStyle style, gfx::Rect windowBounds) {
  // A page sheet counts as covering only in a window wider than it is tall. For example, a
  // 1024×768 window gives true and a 768×1024 window gives false.
  if (style == ModalPresentationStyle::FormSheet) return false;
  if (style == ModalPresentationStyle::PageSheet) return windowBounds.width() > windowBounds.height();
  return true;
}

// Sheets are never held in their old shape across a turn, and they get a dimming view behind them.
bool isSheet(ModalPresentationStyle style) {
  return style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet;
}

// Runs the changes with neither view animations nor the layers' implicit actions.
void unanimated(const std::function<void()>& changes) {
  // begin and commit bracket the changes, so the disabled actions apply only to what runs inside.
  gfx::Transaction::begin();
  gfx::Transaction::setDisableActions(true);
  View::performWithoutAnimation(changes);
  gfx::Transaction::commit();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Navigation item

void NavigationItem::setTitle(std::optional<std::string> title) {
  // Every setter stores the new value first and then calls changed(), so whatever changed()
  // notifies reads the new value.
  m_title = std::move(title);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  m_titleView = std::move(view);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<Button> button) {
  m_left = std::move(button);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<Button> button) {
  m_right = std::move(button);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
  m_hidesBackButton = hides;
  changed();
}

// ---------------------------------------------------------------------------------------------
// Construction

ViewController::ViewController(std::string nibName) : m_nibName(std::move(nibName)) {
  // The callback captures this. Holding the observation in a member ties its lifetime to the
  // controller's.
  m_memoryWarning = core::Observation(core::NotificationCenter::defaultCenter(),
                                      Application::DidReceiveMemoryWarningNotification, nullptr,
                                      [this](const core::Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
  for (auto& child : m_children) {
    // Children are shared and may outlive this controller. The back-pointer is cleared only on
    // children that still point here, so none keeps a pointer to a destroyed parent.
    if (child->m_parent == this) child->m_parent = nullptr;
  }
  // Torn down while presenting (the window going away): the presented views stay where they are,
  // since their tree may be being torn down too.
  if (m_presented) m_presented->m_presenting = nullptr;
  // The view is shared and may outlive the controller. Its responder override is dropped only if
  // it still points at this controller.
  if (m_view && m_view->nextResponder() == this) m_view->setNextResponderOverride(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The view

const std::shared_ptr<View>& ViewController::view() {
  // m_loadingView blocks re-entry. A loadView that calls view() gets the still-empty pointer
  // instead of recursing.
  if (!m_view && !m_loadingView) {
    core::WorkProgress::note();
    m_loadingView = true;
    loadView();
    // The qualified call bypasses any override. If an overriding loadView set no view, the nib or
    // blank-view default fills it in.
    if (!m_view) ViewController::loadView();
    m_loadingView = false;
    // The flag is cleared before viewDidLoad, so viewDidLoad may call view() and get the loaded
    // view.
    viewDidLoad();
  }
  return m_view;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view's responder override is cleared only if it still points here, so a view handed to
  // another controller keeps that controller's link.
  if (m_view && m_view->nextResponder() == this) m_view->setNextResponderOverride(nullptr);
  m_view = std::move(view);
  if (m_view) m_view->setNextResponderOverride(this);
}

void ViewController::loadView() {
  if (!m_nibName.empty()) {
    // The first object in the nib that is a View becomes the view, and the other objects are
    // ignored. If none is a View, the code falls through to a blank view.
    for (auto& object : Nib::load(m_nibName, this)) {
      if (auto v = std::dynamic_pointer_cast<View>(object)) {
        setView(v);
        return;
      }
    }
  }
  // A null reference means main screen bounds. The flexible width and height let the view follow
  // whatever container it is later put in.
  auto v = View::create(screenBounds(nullptr));
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setView(v);
}

gfx::Rect ViewController::screenBounds(const View* reference) {
  if (reference) {
    // A reference view in a window gives the window's bounds. Otherwise, or with no reference, the
    // main screen's bounds are used.
    if (Window* w = reference->window()) return w->bounds();
  }
  return Screen::main().bounds();
}

// ---------------------------------------------------------------------------------------------
// Appearance

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  auto keep = sharedController();
  if (isAppearing) {
    // A repeated begin in the same direction is ignored, so viewWillAppear fires once even if a
    // container and a presenter both begin the same transition.
    if (m_appearance == AppearanceState::Appearing || m_appearance == AppearanceState::Appeared) return;
    // The view is loaded before viewWillAppear. The disappearing branch loads nothing.
    view();
    m_appearance = AppearanceState::Appearing;
    m_appearanceAnimated = animated;
    viewWillAppear(animated);
  } else {
    if (m_appearance == AppearanceState::Disappearing || m_appearance == AppearanceState::Disappeared) return;
    m_appearance = AppearanceState::Disappearing;
    m_appearanceAnimated = animated;
    viewWillDisappear(animated);
  }
  // Children are forwarded after this controller's own will-callback, and only those whose views
  // are currently inside this view.
  for (auto& child : appearanceChildren()) child->beginAppearanceTransition(isAppearing, animated);
}

// Completes whichever half-transition is pending, passing the animated flag stored at begin. With
// none pending (for example, a second end), it returns without forwarding to children.
void ViewController::endAppearanceTransition() {
  auto keep = sharedController();
  if (m_appearance == AppearanceState::Appearing) {
    m_appearance = AppearanceState::Appeared;
    viewDidAppear(m_appearanceAnimated);
  } else if (m_appearance == AppearanceState::Disappearing) {
    m_appearance = AppearanceState::Disappeared;
    viewDidDisappear(m_appearanceAnimated);
  } else {
    return;
  }
  for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
  std::vector<std::shared_ptr<ViewController>> shown;
  if (!m_view) return shown;
  for (auto& child : m_children) {
    // A child whose view is not loaded, or has been taken out of this view's tree, receives no
    // appearance callbacks from this controller.
    if (child->isViewLoaded() && child->m_view->isDescendantOf(m_view.get())) shown.push_back(child);
  }
  return shown;
}

// ---------------------------------------------------------------------------------------------
// Title and items

void ViewController::setTitle(std::optional<std::string> title) {
  // An equal title returns early: the navigation item, tab item and observers are not touched.
  if (title == m_title) return;
  auto keep = sharedController();
  auto old = m_title;
  m_title = title;
  m_navigationItem.setTitle(title);
  if (m_tabBarItem) m_tabBarItem->setTitle(title);
  // Expired owners are pruned first. The loop then runs over a copy, so an observer may add or
  // remove observers while being called.
  std::erase_if(m_titleObservers, [](const TitleObserverEntry& e) { return e.owner.expired(); });
  auto observers = m_titleObservers;
  for (auto& o : observers) {
    // Each entry's owner is checked again, since an earlier callback in the loop may have released
    // it.
    if (o.fn && !o.owner.expired()) o.fn(old, m_title);
  }
}

void ViewController::addTitleObserver(const core::WeakToken& owner, TitleObserver observer) {
  // Duplicates are kept. An owner may register several observers, and removeTitleObservers drops
  // all of them together.
  m_titleObservers.push_back(TitleObserverEntry{owner, std::move(observer)});
}

void ViewController::removeTitleObservers(const core::WeakToken& owner) {
  std::erase_if(m_titleObservers, [owner](const TitleObserverEntry& e) { return e.owner == owner; });
}

const std::shared_ptr<TabBarItem>& ViewController::tabBarItem() {
  // Created on first request with the current title. Later titles reach it through setTitle.
  if (!m_tabBarItem) m_tabBarItem = std::make_shared<TabBarItem>(m_title, nullptr);
  return m_tabBarItem;
}

// ---------------------------------------------------------------------------------------------
// Children

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  // A null child, this controller itself, or a child already ours is ignored.
  if (!child || child.get() == this || child->m_parent == this) return;
  // A child with another parent first gets willMove(nullptr). removeFromParentViewController then
  // takes it out and sends didMove(nullptr).
  if (child->m_parent) {
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
  }
  // willMove(this) is sent before the child is appended and its parent is set.
  child->willMoveToParentViewController(this);
  m_children.push_back(child);
  child->m_parent = this;
}

void ViewController::removeFromParentViewController() {
  if (!m_parent) return;
  auto keep = sharedController();
  // keep is taken before the erase because the parent's list may hold the last strong reference to
  // this controller.
  std::erase_if(m_parent->m_children, [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
  m_parent = nullptr;
  didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
  // The nearest ancestor of the right type wins. The controller itself is not checked.
  for (ViewController* p = m_parent; p; p = p->m_parent) {
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  }
  return nullptr;
}

TabBarController* ViewController::tabBarController() const {
  for (ViewController* p = m_parent; p; p = p->m_parent) {
    if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
  }
  return nullptr;
}

// Walks parents to the top. Presentation state for the whole container tree is stored on this
// controller.
ViewController* ViewController::containerRoot() {
  ViewController* r = this;
  while (r->m_parent) r = r->m_parent;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Modal presentation

ViewController* ViewController::presentedViewController() const {
  // Any child inside a presenting container reports the root's presented controller.
  return const_cast<ViewController*>(this)->containerRoot()->m_presented.get();
}

ViewController* ViewController::presentingViewController() const {
  return const_cast<ViewController*>(this)->containerRoot()->m_presenting;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated, Completion completion) {
  if (!vc) return;
  const ModalPresentationStyle style = vc->m_presentationStyle;
  // Only CurrentContext presents from this controller itself. Every other style presents from the
  // container root.
  ViewController* presenter = style == ModalPresentationStyle::CurrentContext ? this : containerRoot();
  if (presenter->m_presented) {
    KT_LOG("Attempt to present a controller on one that is already presenting");
    return;
  }
  // Refused while the presenter is animating, or while the controller that presented the presenter
  // is, so two transitions never overlap on one chain.
  if (presenter->m_transitionRunning || (presenter->m_presenting && presenter->m_presenting->m_transitionRunning)) {
    KT_LOG("Attempt to present a controller while a presentation is in progress");
    return;
  }
  // The new controller must not already be presented, must not be a child, and must not be the
  // presenter itself.
  if (vc->m_presenting || vc->m_parent || vc.get() == presenter) {
    KT_LOG("Attempt to present a controller that is already shown");
    return;
  }
  View* presenterView = presenter->m_view.get();
  Window* window = presenterView ? presenterView->window() : nullptr;
  if (!window) {
    KT_LOG("Attempt to present a controller from one whose view is not in a window");
    return;
  }

  auto keepPresenter = presenter->sharedController();
  // The interface turns now if the application no longer allows its orientation (the presenter
  // has just said what the new screen needs), so that the new screen loads at the turned size.
  // A presenter about to be covered keeps its own shape while it still shows.
  auto& app = Application::shared();
  const auto& screen = Screen::main();
  // The difference in quarter turns between the orientation the window now wants and the current
  // status bar orientation. Any nonzero value means the interface turns on the next line.
  const int turns = screen.displayQuarterTurns(app.interfaceOrientationFor(window)) -
                    screen.displayQuarterTurns(app.statusBarOrientation());
  // Only a covering presentation holds the shape, only for a view placed directly in the window,
  // and never twice.
  const bool hold = turns != 0 && !isSheet(style) && presenterView->superview() == window && !presenter->m_heldShape;
  // Size captured before updateInterfaceOrientation changes the window's bounds.
  const gfx::Size presenterSize = presenterView->bounds().size;
  if (hold) {
    // The mask is saved and autoresizing turned off, so the turn does not resize the view before
    // holdShape fixes it.
    presenter->m_heldShape = HeldShape{presenterView->autoresizingMask()};
    presenterView->setAutoresizingMask(AutoresizingNone);
  }
  app.updateInterfaceOrientation(window);
  // holdShape runs after the turn so it centres the view in the window's new bounds.
  if (hold) presenter->holdShape(*window, presenterSize, turns);
  // Links and flags are set before any callback runs, so a re-entrant present or dismiss sees a
  // transition in progress.
  presenter->m_presented = vc;
  vc->m_presenting = presenter;
  presenter->m_transitionRunning = true;
  vc->m_beingPresented = true;

  const gfx::Rect wb = window->bounds();
  const bool covers = coversPresenter(style, wb);
  View* container = window;
  gfx::Rect finalFrame = wb;
  unsigned mask = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;
  // CurrentContext takes the presenter's frame in its superview. With no superview, it falls back
  // to the whole window.
  if (style == ModalPresentationStyle::CurrentContext && presenterView->superview()) {
    container = presenterView->superview();
    finalFrame = presenterView->frame();
  } else if (style == ModalPresentationStyle::FormSheet) {
    // A window smaller than the form sheet size gets a sheet capped to the window. Flexible
    // margins on all sides keep it centred through resizes.
    double w = std::min(FormSheetWidth, wb.width()), h = std::min(FormSheetHeight, wb.height());
    finalFrame = gfx::Rect(wb.midX() - w / 2, wb.midY() - h / 2, w, h);
    mask = AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin | AutoresizingFlexibleTopMargin |
           AutoresizingFlexibleBottomMargin;
  } else if (style == ModalPresentationStyle::PageSheet) {
    // The width is the window's shorter side. For example, a 1024×768 window gives a 768-wide
    // sheet at x 128, full height.
    double w = std::min(wb.width(), wb.height());
    finalFrame = gfx::Rect(wb.midX() - w / 2, 0, w, wb.height());
    mask = AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin | AutoresizingFlexibleHeight;
  }

  // The new screen is made, and below laid out in its own shape, before any frame shows it:
  // nothing of that first layout animates.
  unanimated([&] { vc->view(); });
  // The reference is taken after the view is loaded, so it is not null.
  auto& view = vc->view();
  // A sheet leaves the presenter in the appeared state. Only a covering presentation makes it
  // disappear.
  if (covers) presenter->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);

  if (isSheet(style)) {
    // 40% black over the whole window, added before the presented view so it lies beneath it. It
    // starts clear when animated and fades in with the view.
    auto dim = View::create(wb);
    dim->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.4));
    dim->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (animated) dim->setAlpha(0);
    container->addSubview(dim);
    vc->m_dimmingView = dim;
  }
  const ModalTransitionStyle transition = vc->m_transitionStyle;
  unanimated([&] {
    view->setAutoresizingMask(mask);
    view->setFrame(finalFrame);
    container->addSubview(view);
    view->layoutIfNeeded();
    // Then only moved (or made clear: flips are shown as a dissolve) to where it starts from.
    if (animated && transition == ModalTransitionStyle::CoverVertical) {
      // Starts just below the window's bottom edge with its final size, then slides up to
      // finalFrame.
      view->setFrame(gfx::Rect(finalFrame.x(), wb.maxY(), finalFrame.width(), finalFrame.height()));
    } else if (animated) {
      view->setAlpha(0);
    }
  });

  // The window takes no new touch until the new screen is in place.
  auto touchHold = window->holdTouchesForTransition();
  // The presenter and the presented controller are captured by value, so both stay alive until the
  // animation ends.
  auto finish = [keepPresenter, vc, covers, completion, touchHold](bool) {
    touchHold->release();
    ViewController* p = keepPresenter.get();
    vc->m_beingPresented = false;
    vc->endAppearanceTransition();
    if (covers) p->endAppearanceTransition();
    // The presenter's view is hidden only if it is still covered by this same presentation.
    // m_hidViewForPresentation lets the dismissal show it again.
    if (covers && p->m_view && !p->m_view->isHidden() && p->m_presented == vc) {
      p->m_view->setHidden(true);
      p->m_hidViewForPresentation = true;
    }
    p->m_transitionRunning = false;
    updateStatusBarAppearance();
    if (completion) completion();
    // Queued work, such as a dismissal requested mid-transition, runs last, once every flag is
    // settled.
    p->runAfterTransition();
  };
  View* dim = vc->m_dimmingView.get();
  View* v = view.get();
  // Without animation, the duration is 0 and the block changes nothing: the final frame and alpha
  // were already set above.
  View::animate(animated ? PresentationDuration : 0, 0, AnimationCurveEaseInOut,
                [&] {
                  if (!animated) return;
                  v->setFrame(finalFrame);
                  v->setAlpha(1);
                  if (dim) dim->setAlpha(1);
                },
                finish);
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  auto keep = sharedController();
  ViewController* root = containerRoot();
  ViewController* presenter = nullptr;
  // The root that presents dismisses its own chain; a root that was presented is dismissed by its
  // presenter; otherwise this controller's own presenter is used, as for a CurrentContext child.
  if (root->m_presented) {
    presenter = root;
  } else if (root->m_presenting) {
    presenter = root->m_presenting;
  } else if (m_presenting) {
    presenter = m_presenting;
  }
  if (!presenter) {
    // Nothing to dismiss (any more): the completion still runs, later, as after a dismissal.
    if (completion) {
      core::RunLoop::main().performAfterDelay(
          {}, 0, [keep, completion] { completion(); }, {core::RunLoop::CommonModes});
    }
    return;
  }
  // During a transition, the request is queued and retried by runAfterTransition. keep holds this
  // controller until then.
  if (presenter->m_transitionRunning) {
    presenter->m_afterTransition.push_back([keep, animated, completion] {
      keep->dismissViewControllerAnimated(animated, completion);
    });
    return;
  }
  presenter->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, Completion completion) {
  auto keep = sharedController();
  std::vector<std::shared_ptr<ViewController>> chain;
  // Every controller stacked on this one, nearest first. The last is the visible top.
  for (auto c = m_presented; c; c = c->m_presented) chain.push_back(c);
  if (chain.empty()) return;
  auto top = chain.back();
  Window* window = top->m_view ? top->m_view->window() : nullptr;
  // The first controller's style decides whether this presenter was covered and so gets appearance
  // callbacks.
  const bool covers = coversPresenter(chain.front()->m_presentationStyle, window ? window->bounds() : screenBounds(nullptr));
  // When what is left needs the interface turned back, it turns now, and the leaving screen keeps
  // its own shape, turned against the display, while it leaves: everything else in the window (the
  // screen underneath, what lies over the window's screens) is drawn as the interface is then.
  if (window) {
    auto& app = Application::shared();
    const auto& screen = Screen::main();
    const int turns = screen.displayQuarterTurns(app.interfaceOrientationFor(window)) -
                      screen.displayQuarterTurns(app.statusBarOrientation());
    View* leaving = top->m_view.get();
    if (turns != 0 && !isSheet(top->m_presentationStyle) && leaving->superview() == window && !top->m_heldShape) {
      const gfx::Size size = leaving->bounds().size;
      top->m_heldShape = HeldShape{leaving->autoresizingMask()};
      leaving->setAutoresizingMask(AutoresizingNone);
      app.updateInterfaceOrientation(window);
      top->holdShape(*window, size, turns);
      // Called on the presenter: any shape it held since the presentation is released, and its
      // view takes the turned window's bounds.
      releaseShape(window);
    }
  }
  const gfx::Rect wb = window ? window->bounds() : screenBounds(nullptr);

  m_transitionRunning = true;
  for (auto& c : chain) c->m_beingDismissed = true;
  // A view hidden for the presentation is shown again before anything animates, so it is visible
  // beneath the leaving screen.
  if (m_hidViewForPresentation && m_view) m_view->setHidden(false);
  m_hidViewForPresentation = false;
  // Screens between this one and the top go at once; the top one leaves in the transition.
  for (auto& c : chain) {
    if (c == top) break;
    if (c->m_view) c->m_view->setHidden(true);
    if (c->m_dimmingView) c->m_dimmingView->setHidden(true);
  }
  // The top gets will-disappear. This controller gets will-appear only if the presentation covered
  // it.
  top->beginAppearanceTransition(false, animated);
  if (covers) beginAppearanceTransition(true, animated);

  View* v = top->m_view.get();
  View* dim = top->m_dimmingView.get();
  const ModalTransitionStyle transition = top->m_transitionStyle;
  // Neither the leaving screen nor the one it uncovers takes a new touch until it has gone.
  auto touchHold = window ? window->holdTouchesForTransition() : nullptr;
  // Every member of the chain is cleared, unhidden and made opaque, so each can be presented
  // again. releaseShape(nullptr) restores a held mask without setting a frame.
  auto finish = [keep, chain, top, covers, completion, touchHold](bool) {
    if (touchHold) touchHold->release();
    ViewController* p = keep.get();
    for (auto& c : chain) {
      if (c->m_view) {
        c->m_view->removeFromSuperview();
        c->m_view->setHidden(false);
        c->m_view->setAlpha(1);
        c->releaseShape(nullptr);
      }
      if (c->m_dimmingView) c->m_dimmingView->removeFromSuperview();
      c->m_dimmingView.reset();
      c->m_hidViewForPresentation = false;
      c->m_presenting = nullptr;
      c->m_presented.reset();
    }
    p->m_presented.reset();
    // With the presented screens gone, the interface turns back if it still must (it did not as
    // the dismissal started: a sheet left), and the screen underneath, kept in its own shape
    // meanwhile, takes its place again.
    if (Window* w = p->m_view ? p->m_view->window() : nullptr) {
      Application::shared().updateInterfaceOrientation(w);
      p->releaseShape(w);
    }
    // End callbacks run after the views are gone and the orientation is settled.
    top->endAppearanceTransition();
    if (covers) p->endAppearanceTransition();
    for (auto& c : chain) c->m_beingDismissed = false;
    p->m_transitionRunning = false;
    updateStatusBarAppearance();
    if (completion) completion();
    p->runAfterTransition();
  };
  View::animate(animated ? PresentationDuration : 0, 0, AnimationCurveEaseInOut,
                [&] {
                  if (!animated || !v) return;
                  // The view is held, so it is rotated. Stepping the centre by h times the
                  // transform's second column moves it along its own downward axis. With identity
                  // (c 0, d 1), this is a plain move down by h.
                  if (transition == ModalTransitionStyle::CoverVertical && top->m_heldShape) {
                    // Down by its own height as it stands: across the display as it was drawn.
                    const gfx::AffineTransform t = v->transform();
                    const double h = v->bounds().height();
                    const gfx::Point c = v->center();
                    v->setCenter(gfx::Point{c.x + t.c * h, c.y + t.d * h});
                  } else if (transition == ModalTransitionStyle::CoverVertical) {
                    gfx::Rect f = v->frame();
                    // Unheld: slides to just below the window's bottom edge.
                    v->setFrame(gfx::Rect(f.x(), wb.maxY(), f.width(), f.height()));
                  } else {
                    v->setAlpha(0);
                  }
                  if (dim) dim->setAlpha(0);
                },
                finish);
}

void ViewController::holdShape(Window& window, gfx::Size size, int turns) {
  View* v = m_view.get();
  if (!v) return;
  // Against the display's turn: the view lands on the display as it was drawn before.
  gfx::AffineTransform back = turns == 1    ? gfx::AffineTransform::make(0, -1, 1, 0, 0, 0)
                              : turns == -1 ? gfx::AffineTransform::make(0, 1, -1, 0, 0, 0)
                                            : gfx::AffineTransform::make(-1, 0, 0, -1, 0, 0);
  gfx::Rect wb = window.bounds();
  View::performWithoutAnimation([&] {
    v->setTransform(back);
    // Keeps the pre-turn size centred in the new bounds. For example, a 768×1024 view in a window
    // now 1024×768 stays 768×1024, rotated to fit.
    v->setBounds(gfx::Rect(gfx::Point(), size));
    v->setCenter(gfx::Point{wb.midX(), wb.midY()});
  });
}

void ViewController::releaseShape(Window* window) {
  // No-op if nothing is held. The mask is restored last, after the transform and frame are reset.
  if (!m_heldShape) return;
  unsigned mask = m_heldShape->autoresizingMask;
  m_heldShape.reset();
  View* v = m_view.get();
  if (!v) return;
  View::performWithoutAnimation([&] {
    v->setTransform(gfx::AffineTransform::identity());
    // A null window leaves the bounds and centre as they were held.
    if (window) v->setFrame(window->bounds());
  });
  v->setAutoresizingMask(mask);
}

void ViewController::runAfterTransition() {
  // The queue is moved out first, so work queued by these callbacks lands in a fresh list and not
  // the one being iterated.
  auto pending = std::move(m_afterTransition);
  m_afterTransition.clear();
  for (auto& fn : pending) fn();
}

// ---------------------------------------------------------------------------------------------
// Rotation and status bar

bool ViewController::supportsInterfaceOrientation(InterfaceOrientation orientation) const {
  // A set callback takes precedence over the mask. Otherwise, bit 1 << orientation of
  // supportedInterfaceOrientations must be set.
  if (shouldAutorotateToInterfaceOrientation) return shouldAutorotateToInterfaceOrientation(orientation);
  return (supportedInterfaceOrientations() & (1u << static_cast<unsigned>(orientation))) != 0;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { updateStatusBarAppearance(); }

void ViewController::updateStatusBarAppearance() {
  if (!g_controllerBasedStatusBar) return;
  Window* window = Application::shared().keyWindow();
  if (!window || !window->rootViewController()) return;
  ViewController* vc = window->rootViewController().get();
  // Down through full-screen presentations, then into the children that decide.
  for (int depth = 0; depth < 64; ++depth) {
    ViewController* root = vc->containerRoot();
    if (root->m_presented && coversPresenter(root->m_presented->m_presentationStyle, window->bounds()) &&
        !root->m_presented->m_beingDismissed) {
      vc = root->m_presented.get();
      continue;
    }
    ViewController* child = vc->childViewControllerForStatusBarStyle();
    // A null result, or the controller naming itself, makes it the one that decides.
    if (!child || child == vc) break;
    vc = child;
  }
  Application::shared().setStatusBarStyle(vc->preferredStatusBarStyle());
  Application::shared().setStatusBarHidden(vc->prefersStatusBarHidden());
}

void ViewController::setControllerBasedStatusBarAppearance(bool on) { g_controllerBasedStatusBar = on; }

bool ViewController::controllerBasedStatusBarAppearance() { return g_controllerBasedStatusBar; }

// ---------------------------------------------------------------------------------------------
// Storyboards

void ViewController::setStoryboard(std::shared_ptr<Storyboard> storyboard, std::string identifier) {
  m_storyboard = std::move(storyboard);
  m_storyboardIdentifier = std::move(identifier);
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, Responder* sender) {
  auto keep = sharedController();
  if (!m_storyboard) {
    KT_LOG("A controller not made from a storyboard has no segue \"%s\"", identifier.c_str());
    return;
  }
  // The copy keeps the storyboard alive while the segue is made, even if prepareForSegue replaces
  // m_storyboard.
  auto board = m_storyboard;
  auto segue = board->makeSegue(keep, identifier);
  // A null segue ends the call: neither prepareForSegue nor perform runs.
  if (!segue) return;
  prepareForSegue(*segue, sender);
  segue->perform();
}

void ViewController::triggerSegueWithIdentifier(const std::string& identifier, Responder* sender) {
  auto keep = sharedController();
  // shouldPerformSegueWithIdentifier is asked only here. Calling performSegueWithIdentifier
  // directly skips the check.
  if (!shouldPerformSegueWithIdentifier(identifier, sender)) return;
  performSegueWithIdentifier(identifier, sender);
}

// ---------------------------------------------------------------------------------------------
// Responder

Responder* ViewController::nextResponder() const {
  // A view placed in a tree passes events to its superview. Otherwise they go to the parent
  // controller, or nowhere at the top.
  if (m_view && m_view->superview()) return m_view->superview();
  return m_parent;
}

}  // namespace ui
