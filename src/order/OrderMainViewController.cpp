/*
 * The food-ordering screen: a left table of categories whose level-1 sections open into level-2
 * rows, a dish table for the chosen sub-category, a detail pane with an order button, and a top
 * row of buttons to recommendations, staff, bill, basket and the songs. Replies come from
 * SocketDataHandle through the callbacks the constructor sets, and only while takeReplies has made
 * this screen the handle's delegate, so appearing and the opened screens' callbacks take it back.
 * A category reply fills m_level1TypeAry and m_level2TypeDict, a row tap asks for that
 * sub-category's dishes, and didFoodList fills the dish table or, after recommendAction, hands the
 * list to the recommendation screen. The flags m_categoriesAwaited, m_categoriesUnread and
 * m_categoriesSlow are set by askCategories, heard, answerLate and didCategory, and drive the
 * menu-state label. The m_handOver fields hold a value only around a performSegueWithIdentifier
 * call, for prepareForSegue to pass on.
 */
#include "order/OrderMainViewController.h"

#include <cmath>
#include <functional>

#include "app/DataCenter.h"
#include "app/URLQX.h"
#include "imagecache/ICWebImageManager.h"
#include "imagecache/ImageViewWebCache.h"
#include "link/FoodTypeObject.h"
#include "link/OKFolioObject.h"
#include "link/MsgCodes.h"
#include "link/OKFoodObject.h"
#include "link/OKSelectFoodObject.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "order/OrderParsing.h"
#include "order/OrderScenery.h"
#include "order/PackChildViewController.h"
#include "order/PackChildViewObj.h"
#include "order/PopViewController.h"
#include "order/RoomInfoBarView.h"
#include "order/TowTableViewCell.h"
#include "platform/core/Log.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableViewCell.h"
#include "songs/ChooseMusicVC.h"
#include "widgets/controls/EffectLabel.h"
#include "widgets/feedback/SNStatusBarNotification.h"

namespace kt {

namespace {

// Both tables use one data source and delegate, told apart by tag; the header height matches the
// 50-point header view built in viewForHeaderInSection.
constexpr double kCategoryRowHeight = 50;
constexpr double kCategoryHeaderHeight = 50;
constexpr double kFoodRowHeight = 60;
constexpr const char* kCategoryCell = "cell";

// The venue look of the ordering screens.
gfx::Color background() { return gfx::Color::rgba(0.05, 0.045, 0.12); }
gfx::Color panel() { return gfx::Color::rgba(0.11, 0.10, 0.24, 0.9); }
gfx::Color accent() { return gfx::Color::rgba(1.0, 0.8, 0.3); }
gfx::Color softText() { return gfx::Color::rgba(0.62, 0.70, 0.82); }

// Every dish and category text uses the font named by the class's MenuFontName, at the size asked.
std::shared_ptr<const gfx::Font> menuFont(double size) {
  return gfx::Font::font(OrderMainViewController::MenuFontName, size);
}

// The label is added to the parent here, and returned so the screen keeps a handle to fill it
// later.
std::shared_ptr<EffectLabel> paneLabel(ui::View& parent, const gfx::Rect& frame, const gfx::Color& color) {
  auto label = EffectLabel::create(frame);
  label->setTextColor(color);
  label->setShadowBlur(3);
  parent.addSubview(label);
  return label;
}

// Inserted at index 0, the panel goes behind every view already there, including the dish table
// added earlier in viewDidLoad.
std::shared_ptr<ui::View> panelView(ui::View& parent, const gfx::Rect& frame) {
  auto view = ui::View::create(frame);
  view->setBackgroundColor(panel());
  view->layer()->setCornerRadius(12);
  parent.insertSubview(view, 0);  // behind the tables and the pane
  return view;
}

// A control action that reaches the screen while it lives.
ui::Control::Action onScreen(OrderMainViewController& screen,
                             std::function<void(OrderMainViewController&, ui::Control&)> action) {
  // The action holds the screen weakly: a control keeps no screen alive, and a tap after the
  // screen is gone does nothing; the cast turns the shared base back into this class.
  return [weak = screen.weak_from_this(), action = std::move(action)](ui::Control& sender, const ui::Event*) {
    if (auto alive = weak.lock()) action(dynamic_cast<OrderMainViewController&>(*alive), sender);
  };
}

// Counts the basket's lines, null entries included; no basket gives 0, so the badge reads "0".
size_t basketLineCount() {
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  return basket ? basket->foodSetArray().size() : 0;
}

// The basket for the log: one line per basket line, its dish, name, quantity and flag.
std::string basketText() {
  // For a basket of two lines the text reads "(", then each line on its own indented row as
  // number, name, "x" and quantity, then flag, a comma after all but the last, then ")".
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  std::string text = "(";
  if (basket) {
    const FolioList& lines = basket->foodSetArray();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i]) continue;
      const OKFolioObject& line = *lines[i];
      text += "\n    " + textOf(line.FoodNo()) + " " + textOf(line.FoodName()) + " x" + textOf(line.Quantity()) + " " +
              textOf(line.Flag()) + (i + 1 < lines.size() ? "," : "");
    }
  }
  return text + "\n)";
}

}  // namespace

// Each callback captures this raw, and runs only while SocketDataHandle has this screen as its
// delegate.
OrderMainViewController::OrderMainViewController() {
  socketDataHandleDidCategory = [this](FoodTypeList categories) { didCategory(std::move(categories)); };
  socketDataHandleDidFoodList = [this](FoodList foods) { didFoodList(std::move(foods)); };
  socketDataHandleDidRoomStateAndInfo = [this] {
    if (m_roomInfobar) m_roomInfobar->fillFromDataCenter();
  };
  // An order the guest left the basket screen behind comes back here: an accepted one has taken
  // its lines out of the basket, so the count follows. A refusal waits in the basket for its screen.
  socketDataHandleDidConfirmInputFood = [this](const Text&) { refreshOrderCount(); };
  // The screen turns only between the two landscape orientations.
  shouldAutorotateToInterfaceOrientation = [](ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeLeft ||
           orientation == ui::InterfaceOrientation::LandscapeRight;
  };
}

// The alert's delegate is cleared only while it still names this screen, since the alert can
// outlive it; both tables lose their data source and delegate so they cannot call back into a
// destroyed screen.
OrderMainViewController::~OrderMainViewController() {
  clearPopoverDelegate();
  if (auto alert = m_noRecommendAlert.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
  for (const auto& table : {m_MyTableview, m_TowTableView}) {
    if (!table) continue;
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
  }
}

// ---- Loading and appearing ----

void OrderMainViewController::viewDidLoad() {
  // A reloaded view starts with empty category and dish data until the next replies arrive.
  ui::ViewController::viewDidLoad();
  m_level1TypeAry.clear();
  m_level2TypeDict.clear();
  m_foodAry.clear();

  view()->setBackgroundColor(background());
  // The dish table is built at load; the category table waits for the first category reply
  // (getTableView).
  m_TowTableView = ui::TableView::create(gfx::Rect{209, 120, 327, 560}, ui::TableViewStyle::Plain);
  m_TowTableView->setDataSource(this);
  m_TowTableView->setDelegate(this);
  m_TowTableView->setTag(FoodTableTag);
  m_TowTableView->setBackgroundColor(gfx::Color::clear());
  m_TowTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  view()->addSubview(m_TowTableView);

  TempOederCenter::sharedInstance().setDelegata(this);
  if (ui::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(true);
  // Taking the replies before any request is sent makes the answers to this load reach this
  // screen.
  takeReplies();

  m_roomInfobar = RoomInfoBarView::initWithXib();
  if (m_roomInfobar) {
    gfx::Rect frame = m_roomInfobar->frame();
    frame.origin = {10, 19};
    m_roomInfobar->setFrame(frame);
    view()->addSubview(m_roomInfobar);
  }
  // Built after the dish table and the info bar, so the panels it inserts at index 0 sit behind
  // both.
  buildScreen();

  // The basket's order shows on its button: every reply and change of the link may end it.
  m_linkObservation = core::Observation(core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
                                        [this](const core::Notification& n) {
                                          // Runs for every data-center notification; heard itself
                                          // keeps only the link's connect and disconnect messages.
                                          refreshOrderCount();
                                          heard(n);
                                        });
  m_lateObservation =
      core::Observation(core::NotificationCenter::defaultCenter(), ServerNetworkCenter::AnswerLateNotification,
                        nullptr, [this](const core::Notification& n) { answerLate(n); });

  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  // Back from the songs before the link they left was closed: it stays. A link not up is tried
  // now, whatever the back-off stands at: the guest opened the menu.
  link.keepOpen();
  link.connectForGuest();
  // Asked last, after both observations are in place, so a disconnect or late answer for this
  // request is heard.
  askCategories();
}

// The send returns a ticket; isAwaited says whether a live connection is waiting to answer it.
// Example: with the link down, the ticket is not awaited, so m_categoriesUnread becomes true and
// the label shows MenuUnreadText.
void OrderMainViewController::askCategories() {
  m_categoryTicket = RoomRequests::send(RoomRequests::foodCategory());
  // A new request starts with no slowness of its own, whatever the previous ticket reported.
  m_categoriesSlow = false;
  // Written on no connection, it gets no answer: the categories did not come.
  m_categoriesAwaited = ServerNetworkCenter::sharedInstance().isAwaited(m_categoryTicket);
  if (!m_categoriesAwaited) m_categoriesUnread = true;
  showMenuState();
}

// Only the system messages for a server disconnect or connect matter here; every other message
// leaves the state as it was.
void OrderMainViewController::heard(const core::Notification& notification) {
  if (notification.userInfo[kBusCodeKey].stringValue() != kBusCodeSystemMessage) return;
  const std::string detail = notification.userInfo[kBusDetailKey].stringValue();
  if (detail != kBusServerDidDisconnect && detail != kBusServerConnected) return;
  // The connection they were asked on is gone (a new one replaces it too): they will not come.
  // Asked while the new one was being made, they come on it.
  if (m_categoriesAwaited && !ServerNetworkCenter::sharedInstance().isAwaited(m_categoryTicket)) {
    KT_LOG_INFO("the menu's categories did not come: they are asked for again on the next connection");
    m_categoriesAwaited = false;
    m_categoriesUnread = true;
  }
  // Asked again only on a connect, and only with the screen in front; behind another screen,
  // viewDidAppear asks instead. The return skips showMenuState because askCategories already calls
  // it.
  if (detail == kBusServerConnected && m_categoriesUnread && !m_categoriesAwaited && OrderScenery::isInFront(*this)) {
    askCategories();
    return;
  }
  showMenuState();
}

// Only the outstanding category ticket counts; a late answer to any other request, or with nothing
// awaited, changes nothing.
void OrderMainViewController::answerLate(const core::Notification& notification) {
  if (!m_categoriesAwaited ||
      notification.userInfo[ServerNetworkCenter::TicketKey].integerValue() != static_cast<int64_t>(m_categoryTicket))
    return;
  m_categoriesSlow = true;
  showMenuState();
}

// Text: awaited and slow gives MenuSlowText, else awaited on a live link gives MenuRereadingText,
// else MenuUnreadText. Example: after a reconnect, askCategories sets awaited while unread is
// still true, so the rereading text shows until didCategory clears all three flags and hides the
// label.
void OrderMainViewController::showMenuState() {
  if (!m_lblMenuState) return;
  // The link went only when it is not up now; up, with the categories asked again, they are read again.
  const bool rereading = m_categoriesAwaited && ServerNetworkCenter::sharedInstance().getConnected();
  const char* text = m_categoriesAwaited && m_categoriesSlow ? MenuSlowText
                     : rereading                             ? MenuRereadingText
                                                             : MenuUnreadText;
  m_lblMenuState->setText(text);
  m_lblMenuState->setHidden(!m_categoriesUnread && !m_categoriesSlow);
}

void OrderMainViewController::buildScreen() {
  ui::View& root = *view();
  // The panels behind the food table and the detail pane.
  panelView(root, gfx::Rect{203, 114, 339, 572});
  panelView(root, gfx::Rect{552, 114, 462, 572});

  // Detail pane: price and unit, the names, the photograph and the order button.
  m_PicName = paneLabel(root, gfx::Rect{570, 128, 426, 36}, accent());
  m_Foodlable = paneLabel(root, gfx::Rect{570, 170, 426, 40}, gfx::Color::whiteColor());
  m_FoodEngName = paneLabel(root, gfx::Rect{570, 214, 426, 30}, softText());
  m_FootImage = ui::ImageView::create(gfx::Rect{583, 256, 400, 300});
  m_FootImage->setBackgroundColor(gfx::Color::rgba(0.08, 0.07, 0.18));
  root.addSubview(m_FootImage);
  // Starts disabled through clearDetailPane below, and is enabled only when selectFood fills the
  // pane.
  m_DianXuanBut = ui::Button::create(ui::ButtonType::Custom, gfx::Rect{693, 600, 180, 56});
  m_DianXuanBut->setTitle(std::string("点 选"));
  m_DianXuanBut->setTitleColor(gfx::Color::whiteColor());
  m_DianXuanBut->setTitleColor(gfx::Color::white(0.55), ui::ControlStateDisabled);
  m_DianXuanBut->titleLabel()->setFont(gfx::Font::boldSystemFont(24));
  m_DianXuanBut->setBackgroundColor(gfx::Color::rgba(0.48, 0.36, 1.0));
  m_DianXuanBut->layer()->setCornerRadius(10);
  // The static_cast holds because this action is attached to m_DianXuanBut alone.
  auto order = [](OrderMainViewController& screen, ui::Control& sender) {
    screen.showInputView(static_cast<ui::Button&>(sender));
  };
  m_DianXuanBut->addTarget(this, onScreen(*this, order), ui::ControlEventTouchUpInside);
  root.addSubview(m_DianXuanBut);
  clearDetailPane();

  // The top row: recommended dishes, staff, the bill, the basket with its count, back to the songs.
  m_recommendButton = addButton(gfx::Rect{494, 34, 98, 48}, "推荐菜品", &OrderMainViewController::recommendAction);
  m_staffButton = addButton(gfx::Rect{598, 34, 98, 48}, "佳丽", &OrderMainViewController::clickJiaLi);
  // A null action leaves the button without a target, so the storyboard link can be attached as
  // its own action below.
  m_billButton = addButton(gfx::Rect{702, 34, 98, 48}, "账单", nullptr);
  // The bill is a storyboard link of the button.
  auto openBill = [](OrderMainViewController& screen, ui::Control& sender) {
    screen.triggerSegueWithIdentifier(ShowBill, &sender);
  };
  m_billButton->addTarget(this, onScreen(*this, openBill), ui::ControlEventTouchUpInside);
  m_basketButton = addButton(gfx::Rect{806, 34, 98, 48}, "已点菜品", nullptr);
  // The basket is a storyboard link of the button.
  auto openBasket = [](OrderMainViewController& screen, ui::Control& sender) {
    screen.triggerSegueWithIdentifier(ShowOrderedFood, &sender);
  };
  m_basketButton->addTarget(this, onScreen(*this, openBasket), ui::ControlEventTouchUpInside);
  // The basket's line count, kept by refreshOrderCount and popViewControllerDidConfirm.
  m_lblOrderNum = EffectLabel::create(gfx::Rect{884, 24, 28, 28});
  m_lblOrderNum->setTextAlignment(gfx::TextAlignment::Center);
  m_lblOrderNum->setFont(gfx::Font::boldSystemFont(15));
  m_lblOrderNum->setTextColor(gfx::Color::whiteColor());
  m_lblOrderNum->setBackgroundColor(gfx::Color::rgba(0.9, 0.2, 0.35));
  m_lblOrderNum->layer()->setCornerRadius(14);
  m_lblOrderNum->layer()->setMasksToBounds(true);
  m_lblOrderNum->setText("0");
  root.addSubview(m_lblOrderNum);
  // Hidden until refreshOrderCount finds the basket's order pending.
  m_orderOutBadge = EffectLabel::create(gfx::Rect{796, 84, 118, 22});
  m_orderOutBadge->setTextAlignment(gfx::TextAlignment::Center);
  m_orderOutBadge->setFont(gfx::Font::boldSystemFont(14));
  m_orderOutBadge->setTextColor(accent());
  m_orderOutBadge->setText(OrderOutBadgeText);
  m_orderOutBadge->setHidden(true);
  root.addSubview(m_orderOutBadge);
  m_backButton = addButton(gfx::Rect{910, 34, 98, 48}, "返回点歌", &OrderMainViewController::backToSong);

  // Over the empty dish table while the categories did not come or are slow.
  m_lblMenuState = ui::Label::create(gfx::Rect{215, 340, 315, 120});
  m_lblMenuState->setFont(gfx::Font::boldSystemFont(20));
  m_lblMenuState->setTextColor(accent());
  m_lblMenuState->setTextAlignment(gfx::TextAlignment::Center);
  m_lblMenuState->setNumberOfLines(4);
  // Shown only by showMenuState, once the categories fail to come or are slow.
  m_lblMenuState->setHidden(true);
  root.addSubview(m_lblMenuState);
}

// The button goes on the root view; a member-function action runs through onScreen, so a tap after
// the screen is gone does nothing.
std::shared_ptr<ui::Button> OrderMainViewController::addButton(const gfx::Rect& frame, const std::string& title,
                                                               void (OrderMainViewController::*action)()) {
  auto button = ui::Button::create(ui::ButtonType::Custom, frame);
  button->setTitle(title);
  button->setTitleColor(gfx::Color::whiteColor());
  button->setTitleColor(gfx::Color::white(0.4), ui::ControlStateDisabled);
  button->titleLabel()->setFont(gfx::Font::boldSystemFont(17));
  button->setBackgroundColor(gfx::Color::rgba(0.18, 0.16, 0.38));
  button->layer()->setCornerRadius(8);
  if (action) {
    button->addTarget(this,
                      onScreen(*this, [action](OrderMainViewController& screen, ui::Control&) { (screen.*action)(); }),
                      ui::ControlEventTouchUpInside);
  }
  view()->addSubview(button);
  return button;
}

// setDelegate names one screen at a time, and an opened screen can take the replies, so this
// screen takes them back whenever it comes in front.
void OrderMainViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  takeReplies();
}

void OrderMainViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  takeReplies();
  refreshOrderCount();
  // The answer refills the info bar through the socketDataHandleDidRoomStateAndInfo callback.
  RoomRequests::send(RoomRequests::roomStateAndInfo());
  // Back in front with categories that did not come: they are asked for now, on a link that is up.
  if (m_categoriesUnread && !m_categoriesAwaited && ServerNetworkCenter::sharedInstance().getConnected())
    askCategories();
}

// The released views are rebuilt by the next viewDidLoad; the category table is rebuilt only when
// a category reply arrives.
void OrderMainViewController::viewDidUnload() {
  ui::ViewController::viewDidUnload();
  m_roomInfobar.reset();
  m_lblOrderNum.reset();
  m_MyTableview.reset();
  m_TowTableView.reset();
}

void OrderMainViewController::takeReplies() { SocketDataHandle::sharedInstance().setDelegate(this); }

// The count shows the basket's lines; the badge shows while the basket's order is pending.
void OrderMainViewController::refreshOrderCount() {
  if (m_lblOrderNum) m_lblOrderNum->setText(std::to_string(basketLineCount()));
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  // On its way, or waiting for the bill that goes before it.
  const bool out = basket && basket->order().isPending();
  if (m_orderOutBadge) m_orderOutBadge->setHidden(!out);
}

void OrderMainViewController::clearDetailPane() {
  if (m_PicName) m_PicName->setText("");
  if (m_Foodlable) m_Foodlable->setText("");
  if (m_FoodEngName) m_FoodEngName->setText("");
  if (m_FootImage) {
    // A photograph still on its way must not fill the empty pane.
    ImageViewWebCache::ic_cancelCurrentImageLoad(m_FootImage);
    m_FootImage->setImage(nullptr);
  }
  // The order button orders the dish the pane shows, so an empty pane has nothing to order.
  m_selectedFood.reset();
  if (m_DianXuanBut) m_DianXuanBut->setEnabled(false);
}

// ---- Replies ----

void OrderMainViewController::didCategory(FoodTypeList categories) {
  // Any category reply ends waiting, failure and slowness together, and hides the label.
  m_categoriesAwaited = false;
  m_categoriesUnread = false;
  m_categoriesSlow = false;
  showMenuState();
  m_level1TypeAry.clear();
  m_level2TypeDict.clear();
  m_foodAry.clear();
  // Level-1 categories become sections in reply order; level-2 ones are grouped under their
  // ParentNo text, which subCategories looks up by the parent's TypeNo. Example: a level-2
  // category with ParentNo "10" becomes a row of the section whose TypeNo is "10". Other levels
  // and null entries are dropped.
  for (auto& category : categories) {
    if (!category) continue;
    if (textIs(category->Level(), "1")) {
      m_level1TypeAry.push_back(category);
    } else if (textIs(category->Level(), "2")) {
      m_level2TypeDict[textOf(category->ParentNo())].push_back(category);
    }
  }
  // One category table for the life of the screen: a later reply reloads it.
  if (m_MyTableview) {
    m_MyTableview->reloadData();
  } else {
    getTableView();
  }
}

// The left column, tagged so the shared data-source methods answer for categories.
void OrderMainViewController::getTableView() {
  m_MyTableview = ui::TableView::create(gfx::Rect{11, 135, 180, 573}, ui::TableViewStyle::Plain);
  m_MyTableview->setDataSource(this);
  m_MyTableview->setDelegate(this);
  m_MyTableview->setTag(CategoryTableTag);
  m_MyTableview->setBackgroundColor(gfx::Color::clear());
  m_MyTableview->setSeparatorColor(gfx::Color::rgba(0.3, 0.33, 0.5));
  view()->addSubview(m_MyTableview);
}

// m_isRecommend, set by recommendAction, decides where the list goes. An empty recommendation
// shows an alert and clears the flag; a non-empty one lives in m_handOverFoods only while the
// segue runs, and the flag stays set until dismiss. A recommended list leaves m_foodListArray as
// it was.
void OrderMainViewController::didFoodList(FoodList foods) {
  if (!m_isRecommend) {
    m_foodListArray = std::move(foods);
  } else if (foods.empty()) {
    auto alert = ui::AlertView::create("提示", NoRecommendedText, this, std::string("OK"));
    m_noRecommendAlert = alert;
    alert->show();
    m_isRecommend = false;
  } else {
    m_handOverFoods = std::move(foods);
    performSegueWithIdentifier(ShowRecommendView, this);
    m_handOverFoods.clear();
  }
  // Reloaded after every reply, the recommendation case included.
  if (m_TowTableView) m_TowTableView->reloadData();
}

// ---- Tables ----

const FoodTypeList* OrderMainViewController::subCategories(int section) const {
  // Only an expanded section (Choise "1") has rows. Example: a collapsed section, or one whose
  // TypeNo has no level-2 group, gives null, so the section shows its header and 0 rows.
  if (section < 0 || size_t(section) >= m_level1TypeAry.size()) return nullptr;
  const FoodTypeObject& top = *m_level1TypeAry[size_t(section)];
  if (!textIs(top.Choise(), "1")) return nullptr;
  auto it = m_level2TypeDict.find(textOf(top.TypeNo()));
  return it == m_level2TypeDict.end() ? nullptr : &it->second;
}

// A row outside the section's list gives null, and its cell shows an empty title.
const FoodTypeObject* OrderMainViewController::subCategory(int section, int row) const {
  const FoodTypeList* rows = subCategories(section);
  return rows && row >= 0 && size_t(row) < rows->size() ? (*rows)[size_t(row)].get() : nullptr;
}

// The category table has one section per level-1 category; the dish table has a single section.
int OrderMainViewController::numberOfSectionsInTableView(ui::TableView& tableView) {
  return tableView.tag() == CategoryTableTag ? int(m_level1TypeAry.size()) : 1;
}

int OrderMainViewController::numberOfRowsInSection(ui::TableView& tableView, int section) {
  if (tableView.tag() == CategoryTableTag) {
    const FoodTypeList* rows = subCategories(section);
    return rows ? int(rows->size()) : 0;
  }
  return int(m_foodListArray.size());
}

std::shared_ptr<ui::TableViewCell> OrderMainViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                  const ui::IndexPath& indexPath) {
  if (tableView.tag() == CategoryTableTag) {
    // Reused cells keep the colours set when first made; only the title and font are set on each
    // use.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCategoryCell);
    if (!cell) {
      cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCategoryCell);
      cell->setBackgroundColor(gfx::Color::rgba(0.10, 0.09, 0.22));
      cell->textLabel()->setTextColor(gfx::Color::whiteColor());
    }
    const FoodTypeObject* sub = subCategory(indexPath.section, indexPath.row);
    cell->textLabel()->setText(sub ? textOf(sub->TypeName()) : "");
    cell->textLabel()->setFont(menuFont(22));
    return cell;
  }

  // A new dish cell is the last object of TowTableViewCell's nib when that is a TowTableViewCell,
  // otherwise one built directly.
  std::shared_ptr<TowTableViewCell> cell = std::dynamic_pointer_cast<TowTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(TowTableViewCell::ReuseIdentifier));
  if (!cell) {
    const ui::Nib::Objects objects = ui::Nib::load(TowTableViewCell::NibName, nullptr);
    if (!objects.empty()) cell = std::dynamic_pointer_cast<TowTableViewCell>(objects.back());
    if (!cell) cell = std::make_shared<TowTableViewCell>();
  }
  // A row outside the current list fills nothing and returns the cell as it came.
  if (indexPath.row >= 0 && size_t(indexPath.row) < m_foodListArray.size()) {
    const OKFoodObject& food = *m_foodListArray[size_t(indexPath.row)];
    cell->NameChs()->setText(textOf(food.NameChs()));
    cell->NameEng()->setText(textOf(food.NameEng()));
  }
  return cell;
}

std::optional<double> OrderMainViewController::heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&) {
  return tableView.tag() == CategoryTableTag ? kCategoryRowHeight : kFoodRowHeight;
}

// Only the category table has section headers.
std::optional<double> OrderMainViewController::heightForHeaderInSection(ui::TableView& tableView, int) {
  return tableView.tag() == CategoryTableTag ? kCategoryHeaderHeight : 0;
}

std::shared_ptr<ui::View> OrderMainViewController::viewForHeaderInSection(ui::TableView& tableView, int section) {
  if (tableView.tag() != CategoryTableTag || section < 0 || size_t(section) >= m_level1TypeAry.size()) return nullptr;
  const FoodTypeObject& top = *m_level1TypeAry[size_t(section)];
  auto header = ui::View::create(gfx::Rect{0, 0, 180, 50});
  auto back = ui::ImageView::create(gfx::Rect{0, 0, 300, 50});
  back->setImage(gfx::Image::named("未选中"));
  header->addSubview(back);

  auto button = ui::Button::create(ui::ButtonType::Custom, gfx::Rect{0, 0, 180, 50});
  button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
  // The title starts 30 points in. An inset of the content, not of the title: the platform's title
  // inset narrows the fitted title as well and would cut the name short.
  button->setContentEdgeInsets(gfx::EdgeInsets{0, 30, 0, 0});
  button->setTitle(textOf(top.TypeName()));
  button->titleLabel()->setFont(gfx::Font::boldSystemFont(25));
  button->setTitleColor(gfx::Color::black());
  // The tag carries the section, so buttonClick knows which category to open or close.
  button->setTag(section);
  button->addTarget(
      this,
      onScreen(*this, [](OrderMainViewController& screen, ui::Control& sender) { screen.buttonClick(sender.tag()); }),
      ui::ControlEventTouchUpInside);
  header->addSubview(button);

  auto arrow = ui::ImageView::create(gfx::Rect{10, 10, 20, 25});
  arrow->setImage(gfx::Image::named("三角2"));
  // A quarter turn of the arrow marks an expanded section.
  if (textIs(top.Choise(), "1")) arrow->setTransform(gfx::AffineTransform::rotation(M_PI_2));
  header->addSubview(arrow);
  return header;
}

void OrderMainViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  if (tableView.tag() == CategoryTableTag) {
    selectSubCategory(indexPath.section, indexPath.row);
  } else {
    selectFood(indexPath.row);
  }
  // Deselected after handling, so no row stays highlighted.
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// The open state lives in the category object itself, toggled between "1" and ""; only that
// section reloads, and its row count is read again through subCategories. A new category reply
// replaces the objects, with whatever Choise they carry.
void OrderMainViewController::buttonClick(int section) {
  if (section < 0 || size_t(section) >= m_level1TypeAry.size() || !m_MyTableview) return;
  FoodTypeObject& top = *m_level1TypeAry[size_t(section)];
  top.setChoise(textIs(top.Choise(), "1") ? "" : "1");
  m_MyTableview->reloadSections(ui::IndexSet{section}, ui::TableViewRowAnimation::None);
}

// The dishes arrive later in didFoodList; the pane is cleared now because the dish it shows
// belongs to the previous list.
void OrderMainViewController::selectSubCategory(int section, int row) {
  const FoodTypeObject* sub = subCategory(section, row);
  if (!sub) return;
  RoomRequests::send(RoomRequests::foodList(sub->TypeNo()));
  if (m_MyTableview) m_MyTableview->reloadData();
  clearDetailPane();
}

std::optional<net::URL> OrderMainViewController::GetServerUrl(const std::string& foodNo, double width, double height,
                                                              const std::string& modifyTime) {
  // The address is logged, "(null)" when none is made.
  std::optional<net::URL> url = URLQX::getFoodImageUrl(foodNo, width, height, modifyTime);
  KT_LOG("%s", url ? url->absoluteString().c_str() : "(null)");
  return url;
}

// A row outside the current list changes nothing, and the pane keeps what it showed.
void OrderMainViewController::selectFood(int row) {
  if (row < 0 || size_t(row) >= m_foodListArray.size()) return;
  std::shared_ptr<OKFoodObject> food = m_foodListArray[size_t(row)];
  m_PicName->setText(textOf(food->Price()) + "/" + textOf(food->Monad()));
  m_PicName->setFont(menuFont(25));
  m_Foodlable->setText(textOf(food->NameChs()));
  m_Foodlable->setFont(menuFont(28));
  m_FoodEngName->setText(textOf(food->NameEng()));
  m_FoodEngName->setFont(menuFont(20));
  const gfx::Rect bounds = m_FootImage->bounds();
  // The photograph is asked at the image view's own size, 400 by 300 as built, with the food's
  // modify time; ICWebImageLoadRetryFailed is passed to the image cache.
  ImageViewWebCache::ic_setImageWithURL(
      m_FootImage,
      GetServerUrl(textOf(food->No()), bounds.width(), bounds.height(), textOf(food->FoodImageModifyTime())),
      nullptr, ICWebImageLoadRetryFailed);
  m_FootImage->layer()->setCornerRadius(8);
  m_FootImage->layer()->setMasksToBounds(true);
  m_DianXuanBut->setTag(row);
  m_DianXuanBut->setEnabled(true);
  // Kept so the order button orders this dish even after the dish list is replaced.
  m_selectedFood = std::move(food);
}

// ---- Actions ----

void OrderMainViewController::showInputView(ui::Button& button) {
  // The dish the pane shows, not whatever row the button's tag names in the current list.
  if (!m_selectedFood) return;
  // The popover reads the tapped button through currentBtn.
  m_currentBtn = std::static_pointer_cast<ui::Button>(button.shared_from_this());
  // The dish lives in m_handOverFood only around the segue; prepareForSegue passes it to
  // PopViewController.
  m_handOverFood = m_selectedFood;
  performSegueWithIdentifier(ShowPopView, this);
  m_handOverFood.reset();
}

void OrderMainViewController::recommendAction() {
  m_isRecommend = true;
  // The flag routes the next food-list reply to the recommendation path in didFoodList.
  RoomRequests::send(RoomRequests::recommendedFoodList());
}

void OrderMainViewController::dismiss(RecommendViewController& /*recommend*/) {
  dismissViewControllerAnimated(true);
  // Later food lists fill the dish table again.
  m_isRecommend = false;
}

void OrderMainViewController::backToSong() {
  // The guest leaves ordering: no food screen takes the replies any more, and the link is closed
  // for good, but only once an order out has its answer (which the basket then shows) or its
  // bound has passed. The decoder does not open it again.
  SocketDataHandle::sharedInstance().setDelegate(nullptr);
  ServerNetworkCenter::sharedInstance().closeOnceAnswered();
  SNStatusBarNotification::dismiss();
  ui::NavigationController* nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  // Pops to the topmost ChooseMusicVC in the stack; with none there, the navigation stays as it
  // is.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (dynamic_cast<ChooseMusicVC*>(it->get())) {
      nav->popToViewController(it->get(), true);
      return;
    }
  }
}

void OrderMainViewController::clickJiaLi() { performSegueWithIdentifier(ShowGongGuanZhaoPian, this); }

void OrderMainViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Responder* /*sender*/) {
  ui::ViewController* destination = segue.destinationViewController().get();
  const std::string& identifier = segue.identifier();
  if (identifier == ShowPopView) {
    if (auto* popover = dynamic_cast<PopViewController*>(destination)) {
      // The popover and the pack chooser report back through the popover delegate, not the screen
      // directly.
      popover->setDelegate(popDelegateWeakPtr());
      popover->setTempFoodObject(m_handOverFood);
    }
  } else if (identifier == ShowRecommendView) {
    if (auto* recommend = dynamic_cast<RecommendViewController*>(destination)) {
      recommend->setDelegate(this);
      recommend->setTempFoodList(m_handOverFoods);
    }
  } else if (identifier == ShowPackChildView) {
    if (auto* chooser = dynamic_cast<PackChildViewController*>(destination)) {
      chooser->setDelegate(popDelegateWeakPtr());
      // The parameters are held weakly; once gone, only the dictionary passed in is handed on.
      if (auto parameters = m_packChlidVC.lock()) {
        chooser->setFood(parameters->food());
        chooser->setSelectedFoods(parameters->selectedFoods());
        chooser->setSGroupID(parameters->sGroupID());
        chooser->setPackArray(parameters->packArray());
      }
      if (m_handOverDict) chooser->setDict(*m_handOverDict);
    }
  }
}

// ---- What the opened screens tell it ----

void OrderMainViewController::popViewControllerDidConfirm() {
  // The replies are taken back both before and after the popover is dismissed.
  takeReplies();
  // The count is read once and used for both the log and the badge.
  const size_t lines = basketLineCount();
  KT_LOG("%s", basketText().c_str());
  if (m_lblOrderNum) m_lblOrderNum->setText(std::to_string(lines));
  if (const auto& popover = popoverController()) popover->dismissPopoverAnimated(true);
  takeReplies();
}

void OrderMainViewController::popViewControllerToPackChildView(const PackChildFoodMap& dict,
                                                               std::shared_ptr<PackChildViewObj> packChlidVC) {
  // The dictionary is kept only while the segue runs; the parameters stay as a weak reference.
  m_packChlidVC = packChlidVC;
  m_handOverDict = dict;
  performSegueWithIdentifier(ShowPackChildView, this);
  m_handOverDict.reset();
}

void OrderMainViewController::popViewControllerToPackChildView2(const PackChildFoodMap& dict,
                                                                std::shared_ptr<PackChildViewObj> packChlidVC) {
  // Both routes open the same pack chooser.
  popViewControllerToPackChildView(dict, std::move(packChlidVC));
}

// The popover, closed by the guest, may have changed the basket: replies come back here and the
// count is read again.
void OrderMainViewController::popoverControllerDidDismissPopover(ui::PopoverController& /*popover*/) {
  takeReplies();
  refreshOrderCount();
}

}  // namespace kt
