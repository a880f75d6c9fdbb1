/*
 * Sets up a window that starts hidden, joins the application's window list when shown, and passes
 * touches, wheel scrolling and layout to the views it holds. Each touch gets a TouchRecord when it
 * begins. The record holds the gesture recognizers from the hit view up to the root. Recognizers
 * see each phase before the view does, and the record remembers whether the view's began or ended
 * was held back or cancelled. flushHeldTouches and cancelTouchesInView settle those held phases
 * later. beginTouch, moveTouch, endTouch and cancelTouch make touches for callers and keep the
 * active touches and last-tap state used to count taps.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

namespace ui {
namespace {
// Seconds from the end of one tap to the next begin, and points between them, for beginTouch to
// count a repeat: an end at t=1.0 at (100,100) and a begin at t=1.2 at (110,105) are 0.2 s and
// about 11.2 points apart, so the tap count rises by one.
constexpr double MultiTapInterval = 0.35;
constexpr double MultiTapDistance = 20;
}  // namespace

// The window covers the main screen's bounds.
std::shared_ptr<Window> Window::create() { return std::make_shared<Window>(Screen::main().bounds()); }

Window::Window(const gfx::Rect& frame) : View(frame) {
  // Windows stay hidden until they are made visible.
  setHidden(true);
}

Window::~Window() {
  // Unregisters by raw pointer, so the application drops this window as it is destroyed.
  Application::shared().unregisterWindow(this);
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  // Registers only when a shared_ptr owns the window; setHidden(false) above may already have
  // registered it.
  if (auto self = std::static_pointer_cast<Window>(weak_from_this().lock())) Application::shared().registerWindow(self);
  makeKeyWindow();
  Application::shared().updateInterfaceOrientation(this);
  scheduleLayoutPass();
}

// Hiding only hides; it leaves the window in the application's list.
void Window::setHidden(bool hidden) {
  bool wasHidden = isHidden();
  View::setHidden(hidden);
  if (hidden) return;
  auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
  if (!self) return;
  // Shown again it comes to the front; already shown it keeps its place, unless the application
  // has forgotten it meanwhile (reset).
  auto& app = Application::shared();
  // A window that was already visible is registered again only when the application's list no
  // longer holds it.
  if (!wasHidden) {
    auto known = app.windows();
    if (std::find(known.begin(), known.end(), self) != known.end()) return;
  }
  app.registerWindow(self);
  scheduleLayoutPass();
}

Responder* Window::nextResponder() const {
  // The responder chain ends at the application once the view hierarchy gives no next responder.
  if (Responder* r = View::nextResponder()) return r;
  return &Application::shared();
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

Responder* Window::firstResponder() const { return m_firstResponder.lock().get(); }

void Window::setFirstResponder(Responder* responder) {
  // A null responder clears it. Any other responder is held weakly, so it ends on its own once
  // nothing else owns it.
  if (!responder) {
    m_firstResponder.reset();
    return;
  }
  m_firstResponder = responder->weak_from_this();
}

// ---------------------------------------------------------------------------------------------
// Touches

void Window::sendEvent(const Event& event) {
  // Only touch events are handled. `keep` holds the window alive while handlers run, in case one
  // of them releases it.
  if (event.type() != Event::Type::Touches) return;
  auto keep = weak_from_this().lock();
  // Recognisers that finish during the event start over once it has been delivered.
  GestureRecognizer::beginDelivery();
  for (const auto& touch : event.allTouches()) {
    // Touches bound to another window are skipped. A touch with no window yet is taken here.
    if (touch->window() && touch->window() != this) continue;
    dispatchTouch(touch, event);
  }
  GestureRecognizer::endDelivery();
}

// A touch goes to the recognisers that follow it first, then (unless one of them holds it back
// or has taken it) to its view.
void Window::dispatchTouch(const std::shared_ptr<Touch>& touch, const Event& event) {
  TouchPhase phase = touch->phase();
  if (phase == TouchPhase::Stationary) return;
  std::shared_ptr<TouchRecord> record;
  if (phase == TouchPhase::Began) {
    // New touches are refused while the application ignores interaction or a TransitionHold is
    // alive. A second Began for a touch that already has a record is dropped.
    if (Application::shared().isIgnoringInteractionEvents() || m_transitionHolds > 0) return;
    if (recordFor(touch.get())) return;
    touch->setWindow(this);
    // A view set on the touch beforehand is kept; hit testing runs only when none is set.
    if (!touch->view()) touch->setView(hitTest(touch->locationInWindow(), &event));
    record = std::make_shared<TouchRecord>();
    record->touch = touch;
    // The recognizer list is fixed at Began: innermost view first, then each superview, keeping
    // only those that accept the touch.
    for (View* v = touch->view().get(); v; v = v->superview()) {
      auto recognizers = v->gestureRecognizers();
      for (auto& r : recognizers) {
        if (r->acceptsNewTouch(*touch)) record->recognizers.push_back(r);
      }
    }
    m_touchRecords.push_back(record);
  } else {
    record = recordFor(touch.get());
  }
  auto view = touch->view();
  if (!record) {
    // Not begun here: straight to the view.
    if (!view) return;
    if (phase == TouchPhase::Moved) view->touchesMoved({touch}, &event);
    if (phase == TouchPhase::Ended) view->touchesEnded({touch}, &event);
    if (phase == TouchPhase::Cancelled) view->touchesCancelled({touch}, &event);
    return;
  }
  const TouchSet one{touch};
  // Iterates a copy of the record's list.
  auto recognizers = record->recognizers;
  for (auto& r : recognizers) {
    if (!r->m_enabled || !r->isActive()) continue;
    if (phase == TouchPhase::Began) {
      // On Began, only recognizers that are attached to a view and still pending Possible receive
      // the touch. Later phases go only to recognizers that still track it.
      if (!r->m_view || r->m_pendingState != GestureRecognizerState::Possible) continue;
      r->touchesBegan(one, &event);
      continue;
    }
    if (!r->tracks(touch.get())) continue;
    if (phase == TouchPhase::Moved) r->touchesMoved(one, &event);
    if (phase == TouchPhase::Ended) r->touchesEnded(one, &event);
    if (phase == TouchPhase::Cancelled) r->touchesCancelled(one, &event);
  }
  // The view comes after the recognizers, so what they decided in this phase can hold back or
  // cancel its delivery.
  deliverToView(*record, phase, &event);
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    // A cancelled touch's record is always removed. An ended one stays while its end is held, so
    // flushHeldTouches can deliver it later.
    if (phase == TouchPhase::Cancelled || !record->endedHeld) std::erase(m_touchRecords, record);
    for (auto& r : recognizers) r->forgetTouch(touch.get());
  }
}

void Window::deliverToView(TouchRecord& record, TouchPhase phase, const Event* event) {
  auto view = record.touch->view();
  // Nothing reaches a view whose touch was cancelled for it by a recognizer.
  if (!view || record.viewCancelled) return;
  const TouchSet one{record.touch};
  switch (phase) {
    case TouchPhase::Began:
      if (isHeldBack(record, false)) return;
      record.beganDelivered = true;
      view->touchesBegan(one, event);
      break;
    case TouchPhase::Moved:
      // When Began was held back, the first Move that is no longer held delivers the Began
      // instead. That Move itself never reaches the view.
      if (!record.beganDelivered) {
        if (isHeldBack(record, false)) return;
        record.beganDelivered = true;
        view->touchesBegan(one, event);
        return;
      }
      view->touchesMoved(one, event);
      break;
    case TouchPhase::Ended:
      // The end is held while Began is still held, or while an undecided recognizer delays ends.
      if ((!record.beganDelivered && isHeldBack(record, false)) || isHeldBack(record, true)) {
        record.endedHeld = true;
        return;
      }
      record.endedHeld = false;
      // A touch whose Began never reached the view gets Began and Ended together. If Began led to
      // a cancel, Ended is skipped.
      if (!record.beganDelivered) {
        record.beganDelivered = true;
        view->touchesBegan(one, event);
        if (record.viewCancelled) return;
      }
      view->touchesEnded(one, event);
      break;
    case TouchPhase::Cancelled:
      // A view is told of a cancel only when it saw the touch begin.
      if (record.beganDelivered) view->touchesCancelled(one, event);
      break;
    case TouchPhase::Stationary:
      break;
  }
}

// A phase is held while any recognizer on the record delays that phase and is still undecided.
bool Window::isHeldBack(const TouchRecord& record, bool ended) const {
  return std::any_of(record.recognizers.begin(), record.recognizers.end(), [&](const auto& r) {
    return (ended ? r->delaysTouchesEnded() : r->delaysTouchesBegan()) && r->isUndecided();
  });
}

std::shared_ptr<Window::TouchRecord> Window::recordFor(const Touch* touch) const {
  for (const auto& r : m_touchRecords) {
    if (r->touch.get() == touch) return r;
  }
  return nullptr;
}

namespace {
// Whether `recognizer` took part in the record's touch: it follows it, or followed it to its end.
template <class Record>
bool tookPart(const Record& record, const GestureRecognizer& recognizer) {
  bool listed = std::any_of(record.recognizers.begin(), record.recognizers.end(),
                            [&](const auto& r) { return r.get() == &recognizer; });
  if (!listed) return false;
  if (record.endedHeld || record.touch->phase() == TouchPhase::Ended) return true;
  const auto& followed = recognizer.touches();
  return std::any_of(followed.begin(), followed.end(), [&](const auto& t) { return t == record.touch; });
}
}  // namespace

// Collects every other recognizer on the records this one took part in, each once, in the order
// first met.
std::vector<std::shared_ptr<GestureRecognizer>> Window::recognizersSharingTouches(
    const GestureRecognizer& recognizer) const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (const auto& record : m_touchRecords) {
    if (!tookPart(*record, recognizer)) continue;
    for (const auto& r : record->recognizers) {
      if (r.get() != &recognizer && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
  }
  return out;
}

// Iterates a copy, since records with a held end are erased as they are cancelled. Only views that
// saw Began get touchesCancelled, with a fresh event.
void Window::cancelTouchesInView(const GestureRecognizer& recognizer) {
  auto keep = weak_from_this().lock();
  auto records = m_touchRecords;
  for (auto& record : records) {
    if (record->viewCancelled || !tookPart(*record, recognizer)) continue;
    record->viewCancelled = true;
    if (record->endedHeld) std::erase(m_touchRecords, record);
    auto view = record->touch->view();
    if (view && record->beganDelivered) {
      Event event(Event::Type::Touches, core::Clock::now(), {record->touch});
      view->touchesCancelled({record->touch}, &event);
    }
  }
}

// Meant to run after recognizers decide. A held Began is delivered once no recognizer holds it,
// then a held end once ends are no longer held. The record is erased before touchesEnded is sent.
void Window::flushHeldTouches() {
  auto keep = weak_from_this().lock();
  auto records = m_touchRecords;
  for (auto& record : records) {
    if (record->viewCancelled) {
      if (record->endedHeld) std::erase(m_touchRecords, record);
      continue;
    }
    auto view = record->touch->view();
    Event event(Event::Type::Touches, core::Clock::now(), {record->touch});
    if (!record->beganDelivered) {
      if (isHeldBack(*record, false)) continue;
      record->beganDelivered = true;
      if (view) view->touchesBegan({record->touch}, &event);
      if (record->viewCancelled) continue;
    }
    if (record->endedHeld && !isHeldBack(*record, true)) {
      record->endedHeld = false;
      std::erase(m_touchRecords, record);
      if (view) view->touchesEnded({record->touch}, &event);
    }
  }
}

// Counts only when a shared_ptr owns the window. release resets the weak pointer, so a second
// release does not decrement again.
Window::TransitionHold::TransitionHold(Window& window) : m_window(window.weak_from_this()) {
  if (m_window.lock()) ++window.m_transitionHolds;
}

void Window::TransitionHold::release() {
  auto window = std::static_pointer_cast<Window>(m_window.lock());
  m_window.reset();
  if (window) --window->m_transitionHolds;
}

// Any touches already active become Stationary, so the event shows only this one as changing.
std::shared_ptr<Touch> Window::beginTouch(gfx::Point p) {
  auto keep = weak_from_this().lock();
  auto touch = std::make_shared<Touch>();
  double now = core::Clock::now();
  touch->setWindow(this);
  touch->setLocationInWindow(p);
  touch->setLocationInWindow(p);
  touch->setTimestamp(now);
  // Compares with the last touch that endTouch ended; see MultiTapInterval.
  bool repeat = now - m_lastTapTime <= MultiTapInterval &&
                std::hypot(p.x - m_lastTapPoint.x, p.y - m_lastTapPoint.y) <= MultiTapDistance;
  touch->setTapCount(repeat ? m_lastTapCount + 1 : 1);
  touch->setPhase(TouchPhase::Began);
  for (auto& t : m_activeTouches) t->setPhase(TouchPhase::Stationary);
  m_activeTouches.push_back(touch);
  deliver(touch, TouchPhase::Began);
  return touch;
}

void Window::moveTouch(const std::shared_ptr<Touch>& touch, gfx::Point p) {
  if (!touch) return;
  auto keep = weak_from_this().lock();
  touch->setLocationInWindow(p);
  touch->setTimestamp(core::Clock::now());
  deliver(touch, TouchPhase::Moved);
}

void Window::endTouch(const std::shared_ptr<Touch>& touch) {
  if (!touch) return;
  auto keep = weak_from_this().lock();
  double now = core::Clock::now();
  touch->setLocationInWindow(touch->locationInWindow());
  touch->setTimestamp(now);
  // The end's time, place and tap count become what the next beginTouch compares against.
  m_lastTapTime = now;
  m_lastTapPoint = touch->locationInWindow();
  m_lastTapCount = touch->tapCount();
  deliver(touch, TouchPhase::Ended);
  // Removed only after delivery, so the Ended event still lists the touch among the active ones.
  std::erase(m_activeTouches, touch);
}

void Window::cancelTouch(const std::shared_ptr<Touch>& touch) {
  if (!touch) return;
  auto keep = weak_from_this().lock();
  // A cancel leaves the last-tap state as it was, so it never counts toward a repeat tap.
  touch->setTimestamp(core::Clock::now());
  deliver(touch, TouchPhase::Cancelled);
  std::erase(m_activeTouches, touch);
}

// A tap at one point, with no time between begin and end.
void Window::tap(gfx::Point p) { endTouch(beginTouch(p)); }

// Returns whether any scroll view moved.
bool Window::scrollWheel(gfx::Point p, gfx::Point travel) {
  auto keep = weak_from_this().lock();
  // The scroll views from the innermost out, held: a delegate may take views away meanwhile.
  std::vector<std::shared_ptr<ScrollView>> scrolls;
  // Collects the scroll views from the view under the pointer outward, innermost first.
  for (View* v = hitTest(p, nullptr).get(); v; v = v->superview()) {
    if (auto* scroll = dynamic_cast<ScrollView*>(v))
      scrolls.push_back(std::static_pointer_cast<ScrollView>(scroll->shared()));
  }
  // A vector from the pointer's place in one view to another's points: the difference of its
  // two ends, converted.
  auto vector = [this, p](gfx::Point v, const View* from, const View* to) {
    // For a view only offset from the window, both ends shift alike and the vector comes back
    // unchanged.
    gfx::Point at = from->convertPointFrom(p, this);
    gfx::Point a = from->convertPointTo(at, to), b = from->convertPointTo({at.x + v.x, at.y + v.y}, to);
    return gfx::Point{b.x - a.x, b.y - a.y};
  };
  // Each axis to the innermost view that takes it. Under `Nothing`, what is left of an axis
  // (through a view's transform) is nothing.
  auto route = [&](gfx::Point left) {
    constexpr double Nothing = 1e-9;
    bool moved = false;
    for (const auto& scroll : scrolls) {
      if (std::fabs(left.x) < Nothing && std::fabs(left.y) < Nothing) break;
      // A scroll view that an earlier delegate call took out of this window is skipped. One that
      // leaves while scrolling stops the routing, since converting back through it no longer
      // applies.
      if (scroll->window() != this) continue;
      gfx::Point taken = scroll->scrollByWheel(vector(left, this, scroll.get()));
      if (taken.x == 0 && taken.y == 0) continue;
      moved = true;
      if (scroll->window() != this) break;
      // The part this view took is converted back and subtracted: travel (0,30) with an inner view
      // taking (0,10) leaves (0,20) for the next one out.
      gfx::Point back = vector(taken, scroll.get(), this);
      left = {left.x - back.x, left.y - back.y};
    }
    return moved;
  };
  if (route(travel)) return true;
  // Where nothing under the pointer scrolls up and down at all, a wheel's up and down moves what
  // scrolls across (a paged grid, a strip), as desktop toolkits do: down is on, to the right.
  if (travel.x != 0 || travel.y == 0) return false;
  bool upAndDown = std::any_of(scrolls.begin(), scrolls.end(), [](const auto& scroll) {
    return scroll->isScrollEnabled() && scroll->maximumContentOffset().y > scroll->minimumContentOffset().y;
  });
  return !upAndDown && route({travel.y, 0});
}

void Window::deliver(const std::shared_ptr<Touch>& touch, TouchPhase phase) {
  for (auto& t : m_activeTouches) {
    if (t != touch) t->setPhase(TouchPhase::Stationary);
  }
  // Every other active touch is marked Stationary first, so only this touch shows a change.
  touch->setPhase(phase);
  Event event(Event::Type::Touches, touch->timestamp(), m_activeTouches);
  // A touch that is not active, such as one already ended, is sent alone in its own event.
  if (std::find(m_activeTouches.begin(), m_activeTouches.end(), touch) == m_activeTouches.end()) {
    event = Event(Event::Type::Touches, touch->timestamp(), {touch});
  }
  sendEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Layout pass

void Window::scheduleLayoutPass() {
  // Calls off the main thread are ignored, and only one pass is pending at a time. The perform is
  // keyed by the window's weak pointer, so cancelPerforms can drop it.
  if (m_passScheduled || !core::RunLoop::isMainThread()) return;
  m_passScheduled = true;
  auto weak = weak_from_this();
  core::RunLoop::main().performAfterDelay(
      weak, 0,
      [weak] {
        auto self = std::static_pointer_cast<Window>(weak.lock());
        if (!self) return;
        self->m_passScheduled = false;
        self->layoutAndDisplayIfNeeded();
      },
      {core::RunLoop::CommonModes});
}

void Window::layoutAndDisplayIfNeeded() {
  m_passScheduled = false;
  // A pass run directly cancels the pending perform, so the tree is not laid out twice.
  core::RunLoop::main().cancelPerforms(weak_from_this());
  layoutAndDisplayTree();
}

// ---------------------------------------------------------------------------------------------
// Root view controller

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  // Setting the same controller again does nothing.
  if (controller == m_rootViewController) return;
  auto keep = weak_from_this().lock();
  auto old = std::move(m_rootViewController);
  m_rootViewController = controller;
  if (old) {
    old->beginAppearanceTransition(false, false);
    // The old view is removed only while it is still a direct subview of this window.
    if (old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
    old->endAppearanceTransition();
  }
  if (!controller) return;
  // A new root may allow other orientations: the key window turns before the content is sized.
  if (isKeyWindow()) Application::shared().updateInterfaceOrientation(this);
  const auto& content = controller->view();
  // The new content fills the window's bounds and keeps filling it when the window is resized.
  content->setFrame(bounds());
  content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // The appearance transition begins before the view is added. It ends on a later turn of the main
  // run loop, then the status bar appearance is updated. A controller released by then is skipped.
  controller->beginAppearanceTransition(true, false);
  addSubview(content);
  std::weak_ptr<ViewController> weak = controller;
  core::RunLoop::main().performAfterDelay(
      weak, 0,
      [weak] {
        auto c = weak.lock();
        if (!c) return;
        c->endAppearanceTransition();
        ViewController::updateStatusBarAppearance();
      },
      {core::RunLoop::CommonModes});
}

}  // namespace ui
