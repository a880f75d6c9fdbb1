/*
 * Shows one staff member's photos as large swipeable pages over a thumbnail strip, and lets the
 * user call or cancel a call for that member. Each appearance or member step clears the pages and
 * reads the member's photo names and each photo's modify time on a global queue. Results are
 * posted to the main queue and applied only while m_loadNumber still matches the load that posted
 * them. The same counter discards late image downloads. The page arrays m_imageArray and
 * m_pageNames and the thread-safe StaffPhotoShelf grow together, one entry per photo. Call and
 * cancel answers arrive through the socket handlers set in the constructor, trigger a fresh
 * staff-list read, and that list is merged in didGongGuanList.
 */
#include "order/GongGuanZhaoPianViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/AlertViewQX.h"
#include "app/DataCenter.h"
#include "app/URLQX.h"
#include "imagecache/ICWebImageManager.h"
#include "imagecache/ImageViewWebCache.h"
#include "link/CancelGongGuanHuJiao.h"
#include "link/GongGuanHuJiao.h"
#include "link/GongGuanList.h"
#include "link/MsgCodes.h"
#include "link/RoomRequests.h"
#include "order/OrderParsing.h"
#include "order/OrderScenery.h"
#include "order/PendingStaffRequests.h"
#include "platform/core/Log.h"
#include "platform/core/Queue.h"
#include "platform/core/Timer.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Layer.h"
#include "platform/net/TcpPort.h"
#include "platform/net/URL.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/SegmentedControl.h"
#include "soap/WebService.h"
#include "soap/WebServiceBinding.h"
#include "widgets/controls/EffectLabel.h"
#include "widgets/controls/GridView.h"
#include "widgets/controls/GridViewCell.h"
#include "widgets/feedback/ProgressOverlay.h"

namespace kt {

namespace {

// The scene on the 1024 x 768 grid: a top bar, the photo area (the photo of a page centred on
// the screen) and the strip under it.
const gfx::Rect kPhotoArea{0, 64, 988, 600};
// The strip starts 8 points under the photo area (64 + 600 = 664) and ends at 762, inside the
// 768-point height; both the thumbnail strip and its backdrop scroll view take this frame.
const gfx::Rect kStrip{62, 672, 900, 90};

// A setting that is not stored reads as an empty string, so callers build their addresses with an
// empty part instead of failing.
std::string defaultText(const char* key) { return core::UserDefaults::standard().stringForKey(key).value_or(""); }

using Screen = GongGuanZhaoPianViewController;

// Runs `fn` on the screen while it lives.
template <class Fn>
auto whileAlive(Screen& screen, Fn fn) {
  // Only a weak pointer is captured, so the controls and recognizers that hold this handler never
  // keep the screen alive.
  return [weak = screen.weak_from_this(), fn](auto&&... args) {
    // weak_from_this yields the base type that enables sharing, so it is cast back to the screen;
    // a failed lock or cast skips fn silently.
    if (auto alive = std::dynamic_pointer_cast<Screen>(weak.lock())) fn(*alive, args...);
  };
}

}  // namespace

// ---- StaffPhotoShelf ----

void StaffPhotoShelf::clear() {
  // The lock is needed because the strip calls count and image from its background queue while the
  // main thread changes the vector.
  std::lock_guard lock(m_mutex);
  m_images.clear();
}

void StaffPhotoShelf::append() {
  std::lock_guard lock(m_mutex);
  m_images.emplace_back();
}

void StaffPhotoShelf::setImage(size_t page, ImagePtr image) {
  std::lock_guard lock(m_mutex);
  // A page past the end is ignored, so an image arriving after clear() cannot grow or corrupt the
  // list.
  if (page < m_images.size()) m_images[page] = std::move(image);
}

size_t StaffPhotoShelf::count() const {
  std::lock_guard lock(m_mutex);
  return m_images.size();
}

StaffPhotoShelf::ImagePtr StaffPhotoShelf::image(size_t page) const {
  std::lock_guard lock(m_mutex);
  // A copy of the handle is returned under the lock, so the caller keeps the image even if the
  // shelf is cleared right after.
  return page < m_images.size() ? m_images[page] : nullptr;
}

uint64_t StaffPhotoShelf::numberOfImagesForThumbStripView(ThumbStripView&) { return count(); }

std::shared_ptr<const gfx::Image> StaffPhotoShelf::imageAtIndex(ThumbStripView&, uint64_t index) {
  // count() and image() lock separately, so the shelf may be cleared between them; image() then
  // returns null rather than reading past the end.
  if (index >= count()) return nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return image(static_cast<size_t>(index));
}

// ---- GongGuanZhaoPianViewController ----

std::vector<std::string> GongGuanZhaoPianViewController::splitPhotoNames(const std::string& text) {
  // For example, "a.jpg,,b.png" gives "a.jpg", "" and "b.png"; an empty text gives one empty name,
  // and a trailing comma gives a trailing empty name.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

bool GongGuanZhaoPianViewController::isPhotoName(const std::string& name) {
  // Example results: "x.tar.png" passes (last dot), ".jpg" fails (dot at 0), "a.b/c" fails (a
  // slash after the last dot), and "a.JPG" and "a.jpeg" fail.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos) return false;
  const std::string extension = name.substr(dot + 1);
  return extension == "jpg" || extension == "png";
}

GongGuanZhaoPianViewController::GongGuanZhaoPianViewController() {
  // The hooks are assigned as callable members here, so they are in place before any view or
  // socket callback can reach the screen.
  shouldAutorotateToInterfaceOrientation = [](ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
  };
  // Grid items can never be deleted from this screen.
  canDeleteItemAtIndex = [](GridView&, int64_t) { return false; };
  socketDataHandleDidGongGuanHuJiao = [this](std::shared_ptr<GongGuanHuJiao> result) {
    // Only a non-null answer whose ErrorCode reads "0" counts as accepted; any other answer leaves
    // the screen unchanged.
    if (result && textIs(result->ErrorCode(), "0")) didCallOrCancel();
  };
  socketDataHandleDidCancelGongGuanHuJiao = [this](std::shared_ptr<CancelGongGuanHuJiao> result) {
    if (result && textIs(result->ErrorCode(), "0")) didCallOrCancel();
  };
  socketDataHandleDidGongGuanList = [this](GongGuanListArray list) { didGongGuanList(std::move(list)); };
}

GongGuanZhaoPianViewController::~GongGuanZhaoPianViewController() {
  // The notification observation ends first, so heard() cannot run on a screen that is being torn
  // down.
  m_busObservation.reset();
  if (m_thumbTimer) m_thumbTimer->invalidate();
  // These objects hold this screen as a plain delegate or target and are held here only weakly, so
  // each is detached if it still exists.
  if (auto alert = m_cancelAlert.lock()) alert->setDelegate(nullptr);
  if (auto grid = m_gmGridView.lock()) grid->setDelegate(nullptr);
  for (const auto& weak : m_pinches)
    if (auto pinch = weak.lock()) {
      pinch->setDelegate(nullptr);
      pinch->removeTarget(this);
    }
  if (m_panGesture) {
    m_panGesture->removeTarget(this);
    m_panGesture->setDelegate(nullptr);
  }
}

void GongGuanZhaoPianViewController::viewDidLoad() {
  // buildScene must run before the lines below, which dereference m_scrollView and m_panGesture
  // created there.
  ui::ViewController::viewDidLoad();
  m_serverIP = defaultText("Server_Ip");
  m_webUrl = "http://" + m_serverIP + "/WebService.asmx";
  m_binDing = WebService::WebServiceSoapBinding(m_serverIP);
  m_binDing->initWithAddress(m_webUrl);
  m_imageArray.clear();
  m_picNameAry.clear();
  buildScene();

  // This gives 600 from kPhotoArea; upAndDownAction compares the drag distance against an eighth
  // of it.
  m_defaultH = m_scrollView->bounds().height();
  // The grid is held only weakly, so every later use locks it and copes with it being gone.
  m_gmGridView = OrderScenery::pagedGrid(*m_scrollView, 5, this, this);

  m_currentState = NullState;
  // This gives 64, the resting y the vertical drag springs back to.
  m_defaultY = m_scrollView->frame().y();
  m_lastScale = 1;
  m_panGesture->addTarget(this, whileAlive(*this, [](Screen& s, ui::GestureRecognizer& r) { s.upAndDownAction(r); }));
  m_lblZhuangTai->setHidden(true);
  m_busObservation = core::Observation(core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
                                       [this](const core::Notification& n) { heard(n); });
}

void GongGuanZhaoPianViewController::buildScene() {
  ui::View& root = *view();
  root.setBackgroundColor(gfx::Color::black());
  // Every button handler goes through whileAlive, so a tap that arrives after the screen is gone
  // does nothing.
  const auto onTap = [this](ui::Button& button, void (*fn)(Screen&)) {
    button.addTarget(this, whileAlive(*this, [fn](Screen& s, ui::Control&, const ui::Event*) { fn(s); }),
                     ui::ControlEventTouchUpInside);
  };
  // The top row lies between the room status strip (the top 20 points, an overlay over every
  // screen) and the photo area (from 64).
  m_btnBack = OrderScenery::button(root, {20, 24, 90, 36}, "返回", "3a4660");
  onTap(*m_btnBack, [](Screen& s) { s.backAction(); });
  m_btnPre = OrderScenery::button(root, {130, 24, 100, 36}, "上一位", "3a4660");
  onTap(*m_btnPre, [](Screen& s) { s.preGongGuan(); });
  m_lblYiMing = OrderScenery::caption(root, {240, 22, 250, 40}, "", 26);
  m_lblZhuangTai = OrderScenery::caption(root, {240, 44, 250, 18}, "", 15);
  m_btnNext = OrderScenery::button(root, {500, 24, 100, 36}, "下一位", "3a4660");
  onTap(*m_btnNext, [](Screen& s) { s.nextGongGuan(); });
  m_btnHuJiao = OrderScenery::button(root, {640, 24, 130, 36}, "呼叫", "c8801e");
  onTap(*m_btnHuJiao, [](Screen& s) { s.callOrCancel(); });

  // Segment 0 is the picture mode and segment 1 is the video mode, matching the indexes
  // vedioSwitchAction tests.
  m_SegmentedControl = ui::SegmentedControl::withTitles({"图片", "视频"});
  m_SegmentedControl->setFrame({814, 25, 190, 34});
  // A mid blue of hue 216°: the selected title, drawn white on it, reads at 4.67:1 (relative
  // luminance 0.175; the lighter 0.24, 0.5, 0.9 gave 3.9:1), and the other title, drawn in it on
  // the black screen, at 4.5:1.
  m_SegmentedControl->setTintColor(gfx::Color::rgba(0.216, 0.45, 0.81));
  m_SegmentedControl->addTarget(
      this, whileAlive(*this, [](Screen& s, ui::Control&, const ui::Event*) { s.vedioSwitchAction(); }),
      ui::ControlEventValueChanged);
  root.addSubview(m_SegmentedControl);

  m_scrollView = std::make_shared<ui::ScrollView>(kPhotoArea);
  m_scrollView->setBackgroundColor(gfx::Color::clear());
  root.addSubview(m_scrollView);
  m_panGesture = std::make_shared<ui::PanGestureRecognizer>();
  // m_dragGate lets the vertical pan run at the same time as the grid's horizontal paging inside
  // the scroll view.
  m_panGesture->setDelegate(&m_dragGate);
  m_scrollView->addGestureRecognizer(m_panGesture);

  m_smallScrollView = std::make_shared<ui::ScrollView>(kStrip);
  m_smallScrollView->setBackgroundColor(gfx::Color::clear());
  root.addSubview(m_smallScrollView);
  m_thumbnailPickerView = std::make_shared<ThumbStripView>(kStrip);
  // The strip reads the shelf, not m_imageArray, because it asks from a background queue.
  m_thumbnailPickerView->setDataSource(m_shelf);
  // shared_from_this requires the screen to be owned by a shared_ptr before its view loads.
  auto self = std::dynamic_pointer_cast<Screen>(shared_from_this());
  // The aliasing constructor makes this pointer share ownership of the whole screen while pointing
  // at its ThumbStripViewDelegate part.
  m_thumbnailPickerView->setDelegate(std::shared_ptr<ThumbStripViewDelegate>(self, self.get()));
  root.addSubview(m_thumbnailPickerView);
}

void GongGuanZhaoPianViewController::viewDidUnload() {
  m_thumbnailPickerView.reset();
  m_scrollView.reset();
  m_smallScrollView.reset();
  m_currentGongGuanObj.reset();
  m_lblYiMing.reset();
  m_imageArray.clear();
  // The shelf object itself is kept and only emptied, since it was created once with the screen
  // and the strip was given it as its data source.
  m_shelf->clear();
  m_gmGridView.reset();
  ui::ViewController::viewDidUnload();
}

void GongGuanZhaoPianViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Re-registering on each appearance routes socket answers back here after another screen has
  // taken the delegate.
  SocketDataHandle::sharedInstance().setDelegate(this);
  // Every appearance shows the member afresh: no pages left from the last time.
  resetPhotos();
  loadGongGuan();
}

void GongGuanZhaoPianViewController::getNextGongGuan(int step) {
  const auto count = static_cast<int64_t>(m_gongGuanListArray.size());
  // With 3 members at position 2, a step of 1 only shows the last-member message and reloads
  // nothing. With an empty list, count - 1 is -1, so any forward step shows that message. A step
  // of 0 moves nowhere but still reloads the same member.
  if (step >= 1) {
    if (m_curPos >= count - 1) {
      setMsg(LastMemberMessage)->show();
      return;
    }
    ++m_curPos;
  } else if (step < 0) {
    if (m_curPos <= 0) {
      setMsg(FirstMemberMessage)->show();
      return;
    }
    --m_curPos;
  }
  resetPhotos();
  loadGongGuan();
}

void GongGuanZhaoPianViewController::resetPhotos() {
  // Bumping the counter makes every posted name result and image callback from the previous load
  // fail its number check.
  ++m_loadNumber;  // whatever is still being read belongs to the member before
  m_loading = false;
  setPhotoHide(true);
  m_imageArray.clear();
  m_pageNames.clear();
  m_shelf->clear();
  m_currentIndex = 0;
  if (auto grid = m_gmGridView.lock()) {
    // Only the horizontal offset is reset, to the first page; the vertical offset stays.
    grid->setContentOffset({0, grid->contentOffset().y});
    grid->reloadData();
  }
  if (m_thumbnailPickerView) m_thumbnailPickerView->customForReload();
}

void GongGuanZhaoPianViewController::setPhotoHide(bool hide) {
  if (m_thumbnailPickerView) m_thumbnailPickerView->setHidden(hide);
  if (m_scrollView) m_scrollView->setHidden(hide);
}

void GongGuanZhaoPianViewController::loadGongGuan() {
  // A position outside the list, or a null entry, leaves the screen as resetPhotos left it: pages
  // hidden, no overlay and nothing loading.
  if (m_curPos < 0 || static_cast<size_t>(m_curPos) >= m_gongGuanListArray.size() ||
      !m_gongGuanListArray[static_cast<size_t>(m_curPos)])
    return;
  m_currentGongGuanObj = m_gongGuanListArray[static_cast<size_t>(m_curPos)];
  const GongGuanList& member = *m_currentGongGuanObj;
  if (m_lblYiMing) m_lblYiMing->setText(member.YiMing().value_or(""));

  showState();

  if (m_binDing) m_binDing->setLogXMLInOut(true);

  // Any earlier overlay is removed first, so at most one overlay covers the view.
  removeOverlay();
  m_HUD = ProgressOverlay::initWithView(view().get());
  m_HUD->setLabelText(std::string(LoadingText));
  view()->addSubview(m_HUD);
  m_HUD->show(true);
  // This must follow the assignment of m_currentGongGuanObj, which getImageName dereferences
  // without a check.
  getImageName();
}

void GongGuanZhaoPianViewController::showState() {
  if (!m_currentGongGuanObj) return;
  const GongGuanList& member = *m_currentGongGuanObj;
  // A state other than "0" to "3", or a missing one, changes neither the label nor the button, so
  // they keep whatever they showed before.
  const std::string state = member.State().value_or("");
  const std::string waiting = "等候(" + member.CallCount().value_or("") + ")";
  const auto show = [this](const std::string& text, const char* title, bool shown) {
    if (m_lblZhuangTai) m_lblZhuangTai->setText(text);
    if (m_btnHuJiao) {
      m_btnHuJiao->setTitle(std::string(title));
      m_btnHuJiao->setHidden(!shown);
    }
  };
  // State "1" hides the button, so a busy member can never be called from here; states "2" and "3"
  // show the call count, e.g. "等候(2)".
  if (state == "0") show("空闲", "呼叫", true);
  else if (state == "1") show("繁忙", "商务预约", false);
  else if (state == "2") show(waiting, "继续呼叫", true);
  else if (state == "3") show(waiting, "取消呼叫", true);
}

void GongGuanZhaoPianViewController::removeOverlay() {
  if (m_HUD) m_HUD->removeFromSuperview();
  m_HUD.reset();
}

void GongGuanZhaoPianViewController::getImageName() {
  // The counter rises a second time here, after resetPhotos, and this new value is the one every
  // result of this load must match.
  const uint64_t number = ++m_loadNumber;
  m_loading = true;
  const std::string id = m_currentGongGuanObj->DangAnID().value_or("");
  const std::optional<net::URL> namesUrl = URLQX::getGongGuanPhotoNamesUrl(id);
  // The reads block for up to 10 s each: they run on a global queue, and each result goes to
  // the main queue in turn, where it counts only while this load is the screen's current one.
  const auto onMain = [weak = weak_from_this(), number](std::function<void(Screen&)> apply) {
    core::Queue::main()->async([weak, number, apply = std::move(apply)] {
      auto alive = std::dynamic_pointer_cast<Screen>(weak.lock());
      if (alive && alive->m_loadNumber == number) apply(*alive);
    });
  };
  // The background task captures only copies and the weak-pointer poster, so it never owns the
  // screen.
  core::Queue::global()->async([id, namesUrl, onMain] {
    const std::optional<std::string> names = URLQX::getHttpValue(namesUrl);
    // No response, or one containing "Error", is reported as no photos; nothing else is posted for
    // this load.
    if (!names || names->find("Error") != std::string::npos) {
      onMain([](Screen& s) { s.photoNamesMissing(); });
      return;
    }
    const std::vector<std::string> all = splitPhotoNames(*names);
    // m_picNameAry keeps every entry, including empty and non-photo names; only photo names become
    // pages.
    onMain([all](Screen& s) { s.m_picNameAry = all; });
    for (const std::string& name : all) {
      if (!isPhotoName(name)) continue;
      // A time that cannot be read leaves the value empty ("time=").
      const std::string time = URLQX::getHttpValue(URLQX::getGongGuanPhotoModifyTimeUrl(id, name)).value_or("");
      // Main-queue posts run in order, so pages are added in the order the names were listed.
      onMain([photo = Photo{name, time}](Screen& s) { s.addPhoto(photo); });
    }
    // This is posted after every addPhoto, so all pages exist when the grid and strip reload.
    onMain([](Screen& s) { s.photosLoaded(); });
  });
}

void GongGuanZhaoPianViewController::photoNamesMissing() {
  m_loading = false;
  // The pages stay hidden, as resetPhotos left them; only the overlay is removed and the message
  // shown.
  setMsg("没找到 " + m_currentGongGuanObj->YiMing().value_or("") + " 相关照片")->show();
  removeOverlay();
}

void GongGuanZhaoPianViewController::addPhoto(const Photo& photo) {
  auto imageView = ui::ImageView::create();
  // The page index is the count before the push; m_imageArray, m_pageNames and the shelf grow
  // together, so one index names the same photo in all three.
  const size_t page = m_imageArray.size();
  m_imageArray.push_back(imageView);
  m_pageNames.push_back(photo.name);
  m_shelf->append();
  // This equals the number getImageName took, because this call ran only after its number check
  // passed.
  const uint64_t number = m_loadNumber;
  const std::string id = m_currentGongGuanObj->DangAnID().value_or("");
  ICWebImageViewCompletion arrived = [weak = weak_from_this(), page, number](ImagePtr image,
                                                                            std::optional<core::Error>,
                                                                            ICImageCacheSource, std::optional<net::URL>) {
    auto alive = std::dynamic_pointer_cast<Screen>(weak.lock());
    // An image from a member stepped away from is dropped, even though its download finished.
    if (!alive || alive->m_loadNumber != number) return;
    alive->m_shelf->setImage(page, std::move(image));
    // A photo that comes after the strip last asked shows in its thumbnail too.
    if (alive->m_thumbnailPickerView) alive->m_thumbnailPickerView->reloadThumbnailAtIndex(page);
  };
  // The modify time read earlier goes into the photo's address together with its name and the
  // member id.
  ImageViewWebCache::ic_setImageWithURL(imageView, URLQX::getGongGuanPhotoUrl(id, photo.name, photo.time), ImagePtr(),
                                        ICWebImageLoadRetryFailed, std::move(arrived));
}

void GongGuanZhaoPianViewController::photosLoaded() {
  m_loading = false;
  removeOverlay();
  if (auto grid = m_gmGridView.lock()) grid->reloadData();
  if (m_thumbnailPickerView) {
    // The strip starts on the first page to match the offset resetPhotos set.
    m_thumbnailPickerView->setSelectedIndex(0, true);
    m_thumbnailPickerView->reloadData();
  }
  // Only one delayed strip reload is pending at a time; a newer load replaces the older timer.
  if (m_thumbTimer) m_thumbTimer->invalidate();
  m_thumbTimer = core::Timer::scheduled(ThumbReloadDelay, false, [weak = weak_from_this()](core::Timer&) {
    if (auto alive = std::dynamic_pointer_cast<Screen>(weak.lock())) alive->reLoadThumb();
  });
  setPhotoHide(false);
  // An active picture or video mode is sent again for the new member's photos.
  if (m_currentState == VedioState) sendVideo();
  if (m_currentState == PicState) sendPic();
}

void GongGuanZhaoPianViewController::reLoadThumb() {
  if (m_thumbnailPickerView) m_thumbnailPickerView->reloadData();
}

// ---- Strip and pages ----

double GongGuanZhaoPianViewController::pageWidth() const {
  // m_defaultW is set on the first scroll; before that, the grid's frame width is used, and 0 if
  // the grid is gone.
  if (m_defaultW > 0) return m_defaultW;
  auto grid = m_gmGridView.lock();
  return grid ? grid->frame().width() : 0;
}

void GongGuanZhaoPianViewController::didSelectImageWithIndex(ThumbStripView&, uint64_t index) {
  if (index >= m_imageArray.size()) return;
  m_currentIndex = static_cast<int32_t>(index);
  if (auto grid = m_gmGridView.lock())
    grid->setContentOffset({pageWidth() * static_cast<double>(index), grid->contentOffset().y});
  if (m_currentState == PicState) sendPic();
}

void GongGuanZhaoPianViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (m_defaultW <= 0) m_defaultW = scrollView.frame().width();
  const double w = m_defaultW;
  // This rounds to the nearest page: with w 988, x 500 gives floor(6 / 988) + 1 = 1, and x 400
  // gives floor(-94 / 988) + 1 = 0. A bounce to x -600 gives -1, which is stored but selects no
  // thumbnail.
  const auto index = static_cast<int32_t>(std::floor((scrollView.contentOffset().x - w / 2) / w) + 1);
  if (index == m_currentIndex) return;
  m_currentIndex = index;
  if (index >= 0) selectPage(static_cast<uint64_t>(index));
  // The index is not checked against the page count here; sendPic checks it and does nothing when
  // it is out of range.
  if (m_currentState == PicState) sendPic();
}

void GongGuanZhaoPianViewController::selectPage(uint64_t index) {
  if (!m_thumbnailPickerView) return;
  m_thumbnailPickerView->setSelectedIndex(index, true);
  m_thumbnailPickerView->reloadData();
}

int64_t GongGuanZhaoPianViewController::numberOfItemsInGridView(GridView&) {
  return static_cast<int64_t>(m_imageArray.size());
}

gfx::Size GongGuanZhaoPianViewController::sizeForItemsInInterfaceOrientation(GridView&, ui::InterfaceOrientation) {
  return {ItemWidth, ItemHeight};
}

std::shared_ptr<GridViewCell> GongGuanZhaoPianViewController::cellForItemAtIndex(GridView& grid, int64_t index) {
  std::shared_ptr<GridViewCell> cell = grid.dequeueReusableCell();
  // A new cell takes the scroll view's bounds, or an empty rect once the scroll view has been
  // dropped.
  if (!cell) cell = GridViewCell::create(m_scrollView ? m_scrollView->bounds() : gfx::Rect());
  // An index outside the pages gets a cell with nothing added to it.
  if (index < 0 || static_cast<size_t>(index) >= m_imageArray.size()) return cell;
  const auto& imageView = m_imageArray[static_cast<size_t>(index)];
  // A reused cell gives up the photo of its last page.
  const auto subviews = cell->subviews();
  // The page's own image view is kept, so it is not removed and re-added when the same cell shows
  // the same page again.
  for (const auto& old : subviews)
    if (old->tag() == PhotoTag && old != imageView) old->removeFromSuperview();
  imageView->setUserInteractionEnabled(true);
  // At x 18 the 928-wide photo ends at 946 and at y 10 its 576 height ends at 586, inside the 988
  // x 600 photo area.
  imageView->setFrame({18, 10, ItemWidth, ItemHeight});
  imageView->setBackgroundColor(gfx::Color::clear());
  imageView->layer()->setBorderColor(gfx::Color::whiteColor());
  imageView->layer()->setBorderWidth(3);
  imageView->layer()->setCornerRadius(5);
  imageView->layer()->setMasksToBounds(true);
  imageView->setTag(PhotoTag);
  imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
  cell->addSubview(imageView);
  // One pinch per photo, on the photo itself: it zooms that photo.
  if (imageView->gestureRecognizers().empty()) {
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    pinch->addTarget(this, whileAlive(*this, [](Screen& s, ui::GestureRecognizer& r) { s.scaGesture(r); }));
    pinch->setDelegate(this);
    imageView->addGestureRecognizer(pinch);
    // Pinches are kept only weakly, so the destructor can detach the screen from those still
    // alive.
    m_pinches.push_back(pinch);
  }
  return cell;
}

// ---- Gestures ----

void GongGuanZhaoPianViewController::scaGesture(ui::GestureRecognizer& recognizer) {
  auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer);
  ui::View* target = recognizer.view();
  if (!pinch || !target) return;
  view()->bringSubviewToFront(target);
  if (recognizer.state() == ui::GestureRecognizerState::Ended) {
    // Ending the pinch resets only the baseline; the zoom stays on the photo.
    m_lastScale = 1;
    return;
  }
  // The factor applies the change in scale since the last event. From 1 to 1.1 it gives 1.1; then
  // from 1.1 to 1.2 it gives 1 - (1.1 - 1.2) = 1.1 again, so the transform reaches 1.21.
  const double f = 1 - (m_lastScale - pinch->scale());
  target->setTransform(target->transform().scaled(f, f));
  m_lastScale = pinch->scale();
}

bool GongGuanZhaoPianViewController::shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& recognizer,
                                                                                        ui::GestureRecognizer&) {
  // Any other recognizer may run with the pinch except a pan.
  return dynamic_cast<ui::PanGestureRecognizer*>(&recognizer) == nullptr;
}

void GongGuanZhaoPianViewController::upAndDownAction(ui::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (!pan || !m_scrollView) return;
  const int t = static_cast<int>(pan->translationInView(view().get()).y);
  gfx::Rect frame = m_scrollView->frame();
  // The photo area follows the finger vertically from its resting y of 64.
  frame.origin.y = m_defaultY + t;
  m_scrollView->setFrame(frame);
  if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
  // The end position is stored in a field because the completion below reads it after the
  // animation has moved the area back.
  m_endY = m_scrollView->frame().y();
  ui::View::animate(
      0.2, 0, ui::AnimationLayoutSubviews,
      [area = m_scrollView, y = m_defaultY] {
        gfx::Rect back = area->frame();
        back.origin.y = y;
        area->setFrame(back);
      },
      whileAlive(*this, [t](Screen& s, bool finished) {
        // The drag must exceed an eighth of the resting height, 600 * 0.125 = 75 points. A
        // 100-point drag up (t -100) enters picture mode; a 100-point drag down clears both modes
        // and resets the segment to 0.
        if (!finished || std::fabs(static_cast<float>(s.m_endY - s.m_defaultY)) <= s.m_defaultH * 0.125) return;
        if (t < 1) {
          if (s.m_currentState == VedioState) {
            s.closeVideo();
            s.m_SegmentedControl->setSelectedSegmentIndex(0);
          }
          s.sendPic();
          s.m_currentState = PicState;
        } else {
          s.closeVideo();
          s.m_SegmentedControl->setSelectedSegmentIndex(0);
          s.closePic();
          s.m_currentState = NullState;
        }
      }));
}

// ---- Picture and video ----

void GongGuanZhaoPianViewController::vedioSwitchAction() {
  const int segment = m_SegmentedControl->selectedSegmentIndex();
  if (segment == 1) {
    // Switching to video first closes an active picture.
    if (m_currentState == PicState) closePic();
    sendVideo();
    m_currentState = VedioState;
  } else if (segment == 0) {
    closeVideo();
    // Picking segment 0 returns to no mode, not to picture mode; picture mode is entered only by
    // dragging up.
    m_currentState = NullState;
  }
}

void GongGuanZhaoPianViewController::sendPic() {
  if (m_currentIndex < 0 || static_cast<size_t>(m_currentIndex) >= m_pageNames.size() || !m_currentGongGuanObj)
    return;
  // The picture is sent as an address on the venue web server: none to another port.
  const std::string portText = defaultText("webService_Port");
  // A port setting that does not parse logs a warning and sends nothing.
  const std::optional<uint16_t> port = net::tcpPort(portText);
  if (!port) {
    core::logLine(core::LogLevel::Warning, "发送图片失败: the setting webService_Port (" + portText +
                                               ") is not a port from " + net::kTcpPortRange);
    return;
  }
  // The address joins the server IP, the port setting, the member id and the current page's file
  // name.
  const std::string url = "http://" + m_serverIP + ":" + std::to_string(*port) + "/GetPhoto.aspx?Flag=12&id=" +
                          m_currentGongGuanObj->DangAnID().value_or("") + "/" +
                          m_pageNames[static_cast<size_t>(m_currentIndex)];
  core::logLine(core::LogLevel::Debug, "发送图片:" + net::escapeForURL(url));
}

void GongGuanZhaoPianViewController::closePic() { core::logLine(core::LogLevel::Debug, "关闭图片"); }

void GongGuanZhaoPianViewController::sendVideo() {
  const std::string id = m_currentGongGuanObj ? m_currentGongGuanObj->DangAnID().value_or("") : "";
  core::logLine(core::LogLevel::Debug,
                "发送视频:\\\\" + defaultText("VedioIP") + "\\" + defaultText("VedioName") + "\\" + id + ".mpg");
}

void GongGuanZhaoPianViewController::closeVideo() { core::logLine(core::LogLevel::Debug, "关闭视频"); }

void GongGuanZhaoPianViewController::backAction() {
  // The position is handed back through DataCenter before dismissal.
  DataCenter::sharedInstance().setGongGuanPos(m_curPos);
  // Whichever mode is active is closed, so nothing stays on show after the screen leaves.
  if (m_currentState == VedioState) closeVideo();
  if (m_currentState == PicState) closePic();
  m_currentState = NullState;
  dismissViewControllerAnimated(true);
}

// ---- Calls ----

void GongGuanZhaoPianViewController::didCallOrCancel() {
  // An answer to no request of this room's staff screens names no member: nothing is asked.
  if (!PendingStaffRequests::shared().answeringMember()) return;
  // The state the answer left is the server's to say (other rooms call and cancel too): the list
  // is read, and its member stays held until it is shown.
  PendingStaffRequests::shared().askAfterAnswer(RoomRequests::gongGuanList());
}

void GongGuanZhaoPianViewController::didGongGuanList(GongGuanListArray list) {
  // A member also in the list shown keeps its record, which takes the new values: the grid that
  // handed the records over shows them too as soon as it is back.
  for (auto& fresh : list) {
    // Entries with no record or no id are kept as they are.
    if (!fresh || !fresh->DangAnID()) continue;
    for (const auto& old : m_gongGuanListArray) {
      // For example, if old record O and fresh record F share id 7 and O is not in the new list, O
      // takes F's values and replaces F in the list. This keeps the record objects shared with the
      // grid. With a duplicate id, O is already in the list, so the second entry stays fresh.
      if (old && old != fresh && textIs(old->DangAnID(), fresh->DangAnID()->c_str()) &&
          std::find(list.begin(), list.end(), old) == list.end()) {
        *old = *fresh;
        fresh = old;
        break;
      }
    }
  }
  // The member on the screen stays, with its new state; stepping goes through the new list.
  m_gongGuanListArray = std::move(list);
  // The shown member's id is taken before the search, since m_currentGongGuanObj itself may be one
  // of the merged records.
  const Text shown = m_currentGongGuanObj ? m_currentGongGuanObj->DangAnID() : Text();
  for (size_t i = 0; i < m_gongGuanListArray.size(); ++i) {
    const auto& m = m_gongGuanListArray[i];
    if (m && shown && textIs(m->DangAnID(), shown->c_str())) {
      // The position follows the member to its index in the new list, and its state is shown
      // afresh.
      m_curPos = static_cast<int32_t>(i);
      m_currentGongGuanObj = m;
      showState();
      return;
    }
  }
  // Gone from the list: it stays on the screen as it was; the steps start from its place.
  const auto count = static_cast<int32_t>(m_gongGuanListArray.size());
  // For example, a list shrunk to 3 with position 5 gives 2, and an empty list gives 0; the member
  // shown and its state are left untouched.
  m_curPos = std::clamp(m_curPos, 0, std::max(count - 1, 0));
}

bool GongGuanZhaoPianViewController::isShown() {
  // The screen counts as shown only when its view is loaded, in a window, and has nothing
  // presented over it.
  return isViewLoaded() && view()->window() != nullptr && presentedViewController() == nullptr;
}

void GongGuanZhaoPianViewController::heard(const core::Notification& notification) {
  // The states shown may be old: the list is read again.
  if (isShown() && PendingStaffRequests::makesStatesStale(notification))
    RoomRequests::send(RoomRequests::gongGuanList());
}

void GongGuanZhaoPianViewController::callOrCancel() {
  if (!m_btnHuJiao || !m_currentGongGuanObj) return;
  // A request for this member still out (from here or another staff screen): a second one would
  // be sent twice and its refusal shown, though the first one went through.
  PendingStaffRequests& pending = PendingStaffRequests::shared();
  // The member's id keys the pending request; if one is still out, this tap does nothing more.
  if (pending.refuseWhileOut(m_currentGongGuanObj->DangAnID())) return;
  // The action is chosen by the title showState gave the button.
  const std::string title = m_btnHuJiao->titleForState(ui::ControlStateNormal).value_or("");
  if (title == "呼叫" || title == "继续呼叫") {
    pending.send(RoomRequests::gongGuanHuJiao(m_currentGongGuanObj->DangAnID()), m_currentGongGuanObj->DangAnID());
  } else if (title == "取消呼叫") {
    auto alert = ui::AlertView::create("提示", CancelQuestion, this, std::string("取消"), {"确定"});
    alert->setTag(CancelAlertTag);
    // The alert is held weakly, so the destructor can clear its delegate if it is still on screen.
    m_cancelAlert = alert;
    alert->show();
  }
}

void GongGuanZhaoPianViewController::clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
  // Only button index 1 of this alert sends the cancel, and only while a member is shown.
  if (alertView.tag() != CancelAlertTag || buttonIndex != 1 || !m_currentGongGuanObj) return;
  PendingStaffRequests& pending = PendingStaffRequests::shared();
  // The pending check is repeated because another request may have gone out while the alert was
  // open.
  if (pending.refuseWhileOut(m_currentGongGuanObj->DangAnID())) return;
  pending.send(RoomRequests::cancelGongGuanHuJiao(m_currentGongGuanObj->DangAnID()), m_currentGongGuanObj->DangAnID());
}

}  // namespace kt
