#include "order/PopViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/DataCenter.h"
#include "link/basket/BasketLines.h"
#include "link/OKFolioObject.h"
#include "link/OKPackChild.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "order/FoodAddInfoCell.h"
#include "order/OrderParsing.h"
#include "order/PackChildViewObj.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "widgets/controls/EffectLabel.h"

namespace kt {

namespace {

// The pad: three keys a row, backspace and OK ("确定") beside the 0 on the last row.
constexpr double kKeyWidth = 86;
constexpr double kKeyHeight = 48;
constexpr double kKeyGap = 8;
constexpr double kPadLeft = 18;
constexpr double kPadTop = 112;
constexpr int kPadLayout[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {PopViewController::BackspaceTag, 0,
                                                                    PopViewController::OkTag}};

gfx::Color keyColor(int tag) {
  if (tag == PopViewController::OkTag) return gfx::Color::rgba(0.85, 0.55, 0.1);
  if (tag == PopViewController::BackspaceTag) return gfx::Color::rgba(0.3, 0.32, 0.38);
  return gfx::Color::rgba(0.17, 0.19, 0.25);
}

// The dish's own line among the lines of its price: the first of the dish that is no content or
// free line.
std::shared_ptr<OKFolioObject> pricedDishLine(const FolioList& lines, const Text& dishNo) {
  for (const auto& line : lines)
    if (line && line->FoodNo() == dishNo && !isDependentLine(*line)) return line;
  return nullptr;
}

std::string keyTitle(int tag) {
  if (tag == PopViewController::OkTag) return "确定";
  if (tag == PopViewController::BackspaceTag) return "←";
  return std::to_string(tag);
}

}  // namespace

PopViewController::PopViewController() {
  shouldAutorotateToInterfaceOrientation = [](ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  };
  socketDataHandleDidAddInfoOfFood = [this](std::vector<std::string> options) { didAddInfoOfFood(std::move(options)); };
  socketDataHandleDidSelectFood = [this](FolioLines lines) { didSelectFood(std::move(lines)); };
  socketDataHandleDidPackChild = [this](std::optional<PackChildFoodMap> dict, int64_t count,
                                        std::optional<PackChildList> groups) {
    didPackChild(std::move(dict), count, std::move(groups));
  };
  socketDataHandleDidConfirmInputAmount = [this] { didConfirmInputAmount(); };
}

PopViewController::~PopViewController() {
  if (m_addInfoTableView) {
    m_addInfoTableView->setDataSource(nullptr);
    m_addInfoTableView->setDelegate(nullptr);
  }
}

void PopViewController::loadView() {
  auto root = std::make_shared<ui::View>(gfx::Rect{{0, 0}, ViewSize});
  root->setBackgroundColor(gfx::Color::rgba(0.06, 0.07, 0.1));
  setView(root);

  m_lblTitle = EffectLabel::create(gfx::Rect{10, 12, 290, 36});
  m_lblTitle->setFont(gfx::Font::boldSystemFont(20));
  m_lblTitle->setTextColor(gfx::Color::whiteColor());
  m_lblTitle->setTextAlignment(gfx::TextAlignment::Center);
  root->addSubview(m_lblTitle);

  auto amountBox = std::make_shared<ui::View>(gfx::Rect{18, 56, 274, 46});
  amountBox->setBackgroundColor(gfx::Color::rgba(0.13, 0.15, 0.2));
  amountBox->layer()->setCornerRadius(6);
  root->addSubview(amountBox);
  m_amountLabel = EffectLabel::create(gfx::Rect{30, 56, 250, 46});
  m_amountLabel->setFont(gfx::Font::boldSystemFont(28));
  m_amountLabel->setTextColor(gfx::Color::rgba(1, 0.8, 0.3));
  m_amountLabel->setTextAlignment(gfx::TextAlignment::Right);
  root->addSubview(m_amountLabel);
  m_awaitingLabel = ui::Label::create(gfx::Rect{30, 56, 170, 46});
  m_awaitingLabel->setFont(gfx::Font::systemFont(16));
  m_awaitingLabel->setTextColor(gfx::Color::rgba(0.75, 0.78, 0.85));
  m_awaitingLabel->setText(AwaitingPriceText);
  m_awaitingLabel->setHidden(true);
  root->addSubview(m_awaitingLabel);

  buildPad(*root);

  m_addInfoTableView = ui::TableView::create(gfx::Rect{10, 336, 290, 176});
  m_addInfoTableView->setBackgroundColor(gfx::Color::rgba(0.1, 0.11, 0.15));
  m_addInfoTableView->setSeparatorColor(gfx::Color::rgba(0.25, 0.27, 0.33));
  m_addInfoTableView->setRowHeight(FoodAddInfoCell::RowHeight);
  m_addInfoTableView->registerClass(FoodAddInfoCell::Identifier, [] { return std::make_shared<FoodAddInfoCell>(); });
  m_addInfoTableView->setDataSource(this);
  m_addInfoTableView->setDelegate(this);
  root->addSubview(m_addInfoTableView);
}

void PopViewController::buildPad(ui::View& root) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      const int tag = kPadLayout[row][column];
      const gfx::Rect frame{kPadLeft + column * (kKeyWidth + kKeyGap), kPadTop + row * (kKeyHeight + kKeyGap),
                            kKeyWidth, kKeyHeight};
      auto key = ui::Button::create(ui::ButtonType::Custom, frame);
      key->setTag(tag);
      key->setBackgroundColor(keyColor(tag));
      key->layer()->setCornerRadius(6);
      key->setTitle(keyTitle(tag));
      key->setTitleColor(gfx::Color::whiteColor());
      key->titleLabel()->setFont(gfx::Font::boldSystemFont(22));
      key->addTarget(this, [weak = weak_from_this()](ui::Control& sender, const ui::Event*) {
        if (auto alive = std::static_pointer_cast<PopViewController>(weak.lock())) alive->onClickAction(sender);
      }, ui::ControlEventTouchUpInside);
      root.addSubview(key);
      m_padKeys.push_back(key);
    }
  }
}

std::shared_ptr<ui::Button> PopViewController::padKey(int tag) const {
  for (const auto& key : m_padKeys)
    if (key->tag() == tag) return key;
  return nullptr;
}

void PopViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  SocketDataHandle::sharedInstance().setDelegate(this);
  if (m_tempFoodObject) {
    m_lblTitle->setText(textOf(m_tempFoodObject->NameChs()));
    RoomRequests::send(RoomRequests::addInfoOfFood(m_tempFoodObject->AddInfoNo2()));
  }
  // Every reply and every change of the link may end the wait for this popover's answer.
  m_linkObservation = core::Observation(core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
                                        [this](const core::Notification&) {
                                          noteAnswer();
                                          showAwaiting();
                                        });
  m_clerkListObservation = core::Observation(core::NotificationCenter::defaultCenter(), ClerkListNotification,
                                             nullptr, [this](const core::Notification& notification) {
                                               if (const auto* lines = static_cast<const FolioList*>(notification.object))
                                                 songHuaOrDianHuaInfo(*lines);
                                             });
}

void PopViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  m_amountLabel->setText("1");
  m_defaultCount = true;
}

void PopViewController::viewDidUnload() {
  m_amountLabel.reset();
  m_tempFoodObject.reset();
  m_lblTitle.reset();
  m_addInfoTableView.reset();
}

void PopViewController::didAddInfoOfFood(std::vector<std::string> options) {
  m_foodInfoArray = std::move(options);
  if (m_addInfoTableView) m_addInfoTableView->reloadData();
}

void PopViewController::ifDefaultCount() {
  if (!m_defaultCount) return;
  m_amountLabel->setText("");
  m_defaultCount = false;
}

void PopViewController::onClickAction(ui::Control& sender) {
  if (!m_amountLabel) return;
  const int tag = sender.tag();
  if (tag == BackspaceTag) {
    ifDefaultCount();
    std::string text = m_amountLabel->text();
    // The quantity holds digits only, so the last character is the last byte.
    if (!text.empty()) text.pop_back();
    m_amountLabel->setText(text);
    return;
  }
  if (tag == OkTag) {
    confirm();
    return;
  }
  if (tag < 0 || tag > 9) return;
  ifDefaultCount();
  const std::string text = m_amountLabel->text();
  if (text.size() > 1) return;
  m_amountLabel->setText(text + std::to_string(tag));
}

void PopViewController::confirm() {
  // The price asked for comes first: a second OK would send a second request.
  if (isAwaitingAnswer()) return;
  const int32_t quantity = intValueOf(m_amountLabel->text());
  if (quantity < 1) {
    ui::AlertView::create("提示信息", "请输入数量！", nullptr, std::string("确定"))->show();
    return;
  }
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  if (!basket || !m_tempFoodObject) {
    KT_LOG("no room bound or no dish: nothing to order");
    return;
  }
  const Text& dishNo = m_tempFoodObject->No();
  const FolioList& lines = basket->foodSetArray();
  // The lines this order replaces, kept by this popover until its own price comes. A line that
  // went out with the order out, or with an order whose answer was lost, is never among them: it
  // is ordered already or may be, so the dish ordered again is priced alone, as a line of its own.
  // A line that belongs to another (a package's content, a free line) is never the line merged
  // into.
  FolioList& old = m_replacedLines;
  old.clear();
  const auto open = [&basket](const std::shared_ptr<OKFolioObject>& line) {
    return line && !basket->isHeld(line.get());
  };
  std::shared_ptr<OKFolioObject> merge;
  for (const auto& line : lines) {
    if (open(line) && line->FoodNo() == dishNo && !isDependentLine(*line)) {
      merge = line;
      break;
    }
  }
  int32_t mergeQuantity = 0;
  if (merge) {
    mergeQuantity = intValueOf(merge->Quantity());
    old.push_back(merge);
    // With it go its own contents and free lines, and no other line's: another line of the same
    // package keeps what was chosen for it.
    if (mergeQuantity >= 1) {
      for (const auto& line : linesBelongingTo(lines, *merge))
        if (open(line)) old.push_back(line);
    }
  }
  SocketDataHandle& handle = SocketDataHandle::sharedInstance();
  handle.setAmount(static_cast<int64_t>(quantity) + mergeQuantity);
  if (textOf(m_addInfo).empty() && !m_foodInfoArray.empty()) m_addInfo = m_foodInfoArray.front();
  handle.setAddInfo(m_addInfo);
  ask(RoomRequests::selectFood(dishNo, handle.Amount()));
}

bool PopViewController::isAwaitingAnswer() const {
  return ServerNetworkCenter::sharedInstance().isAwaited(m_ticket);
}

void PopViewController::ask(const RoomRequest& request) {
  m_answerHeard = false;
  m_ticket = RoomRequests::send(request);
  // Written on no connection: no answer can come.
  m_answerLost = m_ticket == 0;
  showAwaiting();
}

void PopViewController::noteAnswer() {
  // Whatever the answer says (a refused price is told by the decoder), it came. Judged by the
  // reply last cut, whatever the notice: the decoder handles that reply before this popover hears
  // its notice, and the basket's change it makes meanwhile (updateData, posted on the same bus as
  // the popover closes) is heard first.
  if (m_ticket != 0 && ServerNetworkCenter::sharedInstance().answeringTicket() == m_ticket) m_answerHeard = true;
}

void PopViewController::showAwaiting() {
  const bool awaiting = isAwaitingAnswer();
  if (!awaiting && m_ticket != 0 && !m_answerHeard) {
    // The link went (the answer's bound passed, or it was cut) before the answer came: the guest
    // is told, and OK asks again.
    KT_LOG("no answer to this popover's request (%s): OK asks again",
           m_tempFoodObject ? textOf(m_tempFoodObject->NameChs()).c_str() : "no dish");
    m_ticket = 0;
    m_answerLost = true;
  }
  if (m_awaitingLabel) {
    m_awaitingLabel->setHidden(!awaiting && !m_answerLost);
    m_awaitingLabel->setText(awaiting ? AwaitingPriceText : AnswerLostText);
    m_awaitingLabel->setTextColor(awaiting ? gfx::Color::rgba(0.75, 0.78, 0.85) : gfx::Color::rgba(1, 0.45, 0.35));
  }
  if (auto ok = padKey(OkTag)) {
    ok->setEnabled(!awaiting);
    ok->setAlpha(awaiting ? 0.4 : 1.0);
  }
}

bool PopViewController::answersMine(const char* what) const {
  const uint64_t answering = ServerNetworkCenter::sharedInstance().answeringTicket();
  if (m_ticket != 0 && answering == m_ticket) return true;
  KT_LOG("%s for a request not of this popover (%s): nothing changes", what,
         m_tempFoodObject ? textOf(m_tempFoodObject->NameChs()).c_str() : "no dish");
  return false;
}

void PopViewController::didSelectFood(FolioLines lines) {
  if (!m_tempFoodObject || !answersMine("a price answer")) return;
  const Text& dishNo = m_tempFoodObject->No();
  if (!lines.empty() && std::none_of(lines.begin(), lines.end(), [&](const auto& l) { return l && l->FoodNo() == dishNo; })) {
    KT_LOG("a price answer for another dish than %s: nothing changes", textOf(dishNo).c_str());
    m_ticket = 0;
    showAwaiting();
    return;
  }
  m_tmpFoliosArray = std::make_shared<FolioList>(std::move(lines));
  // The lines priced with the dish (its automatic free lines) belong to the dish's own line.
  if (auto own = pricedDishLine(*m_tmpFoliosArray, dishNo)) {
    for (const auto& line : *m_tmpFoliosArray)
      if (line && line != own) line->setOwner(own);
  }
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  // This dish's own replaced lines go to the basket record now, for the package chooser too.
  if (basket) {
    basket->oldChoiceArray() = m_replacedLines;
    m_groupID = basket->GroupID();
  }
  if (textIs(m_tempFoodObject->IfPack(), "1")) {
    ask(RoomRequests::packChild(dishNo));
    return;
  }
  if (basket && textIs(basket->HasMultFreeItems(), "1")) {
    ask(RoomRequests::multFreeItems(basket->MultFreeItemsSetID()));
    return;
  }
  orderPricedLines();
}

void PopViewController::orderPricedLines() {
  if (auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood())
    basket->replaceLines(basket->oldChoiceArray(), *m_tmpFoliosArray);
  postUpdateData(this);
  // The delegate may close this popover: nothing of it is touched afterwards.
  if (auto* delegate = m_delegate.get()) delegate->popViewControllerDidConfirm();
}

void PopViewController::didPackChild(std::optional<PackChildFoodMap> dict, int64_t packCount,
                                     std::optional<PackChildList> groups) {
  if (!answersMine("the groups of a dish")) return;
  if (packCount == 0) {
    // No groups to choose from: the dish is ordered as it was priced.
    orderPricedLines();
    return;
  }
  if (!dict) return;
  m_packChildArray = groups.value_or(PackChildList{});
  if (auto* delegate = m_delegate.get()) delegate->popViewControllerToPackChildView(*dict, initPackChildObj());
}

std::shared_ptr<PackChildViewObj> PopViewController::initPackChildObj() const {
  auto object = std::make_shared<PackChildViewObj>();
  object->setFood(m_tempFoodObject);
  object->setSelectedFoods(m_tmpFoliosArray);
  // The group id of this popover's own price; the basket's holds that of the last price heard.
  Text group = m_groupID;
  if (!group) {
    auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
    group = basket ? basket->GroupID() : Text("");
  }
  object->setSGroupID(group);
  object->setPackArray(m_packChildArray);
  return object;
}

void PopViewController::getWithDiandan(const std::optional<PackChildFoodMap>& dict, int64_t packCount) {
  if (packCount == 0) {
    postUpdateData(this);
    return;
  }
  if (!dict) return;
  if (auto* delegate = m_delegate.get()) delegate->popViewControllerToPackChildView2(*dict, initPackChildObj());
}

void PopViewController::appendToBasket(const FolioList& lines) {
  if (auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood())
    basket->appendLines(lines);
  postUpdateData(this);
}

void PopViewController::didConfirmInputAmount() { appendToBasket(*m_tmpFoliosArray); }

void PopViewController::songHuaOrDianHuaInfo(const FolioList& lines) {
  m_tmpFoliosArray = std::make_shared<FolioList>(lines);
  appendToBasket(*m_tmpFoliosArray);
}

void PopViewController::postUpdateData(void* sender) {
  core::Value info;
  info.set(kBusCodeKey, core::Value(kBusCodeUpdateData));
  info.set(kBusDetailKey, core::Value(""));
  core::NotificationCenter::defaultCenter().post(kDataCenterNotification, sender, info);
}

int PopViewController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(m_foodInfoArray.size()); }

std::shared_ptr<ui::TableViewCell> PopViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                            const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<FoodAddInfoCell>(
      tableView.dequeueReusableCellWithIdentifier(FoodAddInfoCell::Identifier));
  if (!cell) cell = std::make_shared<FoodAddInfoCell>();
  const bool checked = indexPath.row == m_selectedIndex;
  cell->selectedImage()->setImage(gfx::Image::named(checked ? "com_btn_checked.png" : "com_btn_check.png"));
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < m_foodInfoArray.size())
    cell->lblName()->setText(m_foodInfoArray[static_cast<size_t>(indexPath.row)]);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

void PopViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_foodInfoArray.size()) return;
  m_addInfo = m_foodInfoArray[static_cast<size_t>(indexPath.row)];
  m_selectedIndex = indexPath.row;
  tableView.reloadData();
}

}  // namespace kt
