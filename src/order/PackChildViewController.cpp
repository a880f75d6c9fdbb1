/*
 * Lets the guest choose what goes into a package dish: each section is one group of the package
 * (m_packArray), its dishes are looked up in m_dict by the group's SetID, and each row is a dish
 * with a switch and a stepper. The choices are lines in m_selectedFoods, kept beside the priced
 * lines handed in; m_pricedLines records those priced lines by address so that lookups of chosen
 * lines skip them. viewDidLoad works from the parameters already set: it takes the package count,
 * brings back what was chosen before for the line being edited, fills the single-dish groups and
 * shows the rows. Switch and stepper changes keep the group count, the dish count and the line
 * quantity in step. OK checks each group's requirement, swaps the basket's old lines for the
 * selection, and closes through the delegate as Cancel does.
 */
#include "order/PackChildViewController.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/AlertViewQX.h"
#include "app/DataCenter.h"
#include "link/basket/BasketLines.h"
#include "link/OKFolioObject.h"
#include "link/OKPackChild.h"
#include "link/OKPackChildFood.h"
#include "order/OrderParsing.h"
#include "order/PackChildCell.h"
#include "order/PackChildViewObj.h"
#include "platform/core/Log.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TextLayout.h"
#include "platform/gfx/Transform.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "widgets/controls/EffectLabel.h"

namespace kt {

namespace {

// Formats one int into a 32-byte buffer; snprintf cuts longer output short instead of running past
// the buffer.
std::string formatted(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Counts from the room server: a negative one counts as none, and a count worked out from them
// stops at the largest a 32-bit quantity holds instead of wrapping.
int64_t countOf(const Text& text) { return std::max<int32_t>(intValueOf(text), 0); }
// Clamps a worked-out count into 0..INT32_MAX. For example, 100000 packages times a group sum of
// 50000 gives 5000000000, which shows as 2147483647 rather than a wrapped negative.
int32_t saturated(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX)); }

// Quantity text for lines and headers is always saturated first, so a difference such as 0 - 1
// reads "0".
std::string quantityText(int64_t value) { return formatted("%d", saturated(value)); }

// setMsg may return no alert, and nothing is shown then.
void showAlert(const std::string& message) {
  if (auto alert = setMsg(message)) alert->show();
}

}  // namespace

PackChildViewController::PackChildViewController() {
  // Only the two landscape orientations are allowed.
  shouldAutorotateToInterfaceOrientation = [](ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  };
}

PackChildViewController::~PackChildViewController() {
  // Detaches the table's data source and delegate, so a table that outlives this controller cannot
  // call back into it.
  if (m_prckChildTableView) {
    m_prckChildTableView->setDataSource(nullptr);
    m_prckChildTableView->setDelegate(nullptr);
  }
}

void PackChildViewController::setSelectedFoods(std::shared_ptr<FolioList> lines) {
  // A null list becomes an empty one, so the rest of the code can always dereference
  // m_selectedFoods. The lines handed in are recorded by address as the priced lines:
  // getSelectedFood never takes one of them as a chosen content line, and pricedDishLine looks
  // among them for the owner.
  m_selectedFoods = lines ? std::move(lines) : std::make_shared<FolioList>();
  m_pricedLines.clear();
  for (const auto& line : *m_selectedFoods) m_pricedLines.push_back(line.get());
}

void PackChildViewController::setParameters(const PackChildViewObj& parameters) {
  setFood(parameters.food());
  setSelectedFoods(parameters.selectedFoods());
  setSGroupID(parameters.sGroupID());
  setPackArray(parameters.packArray());
}

std::shared_ptr<ui::Button> PackChildViewController::addButton(ui::View& parent, const gfx::Rect& frame,
                                                               const std::string& title,
                                                               void (PackChildViewController::*action)()) {
  auto button = ui::Button::create(ui::ButtonType::Custom, frame);
  button->setTitle(title);
  button->setTitleColor(gfx::Color::whiteColor());
  button->titleLabel()->setFont(gfx::Font::boldSystemFont(20));
  button->layer()->setCornerRadius(8);
  // The target holds the controller only weakly, so the button does not keep it alive and a tap
  // after it is gone does nothing; action is the member function called on the live controller.
  button->addTarget(this, [weak = weak_from_this(), action](ui::Control&, const ui::Event*) {
    if (auto alive = std::static_pointer_cast<PackChildViewController>(weak.lock())) ((*alive).*action)();
  }, ui::ControlEventTouchUpInside);
  parent.addSubview(button);
  return button;
}

void PackChildViewController::loadView() {
  auto root = std::make_shared<ui::View>(gfx::Rect{{0, 0}, ViewSize});
  root->setBackgroundColor(gfx::Color::rgba(0.06, 0.07, 0.1));
  setView(root);

  m_logo = ui::ImageView::create(gfx::Rect{16, 14, 25, 24});
  m_logo->setImage(gfx::Image::named("RecommondLogo"));
  root->addSubview(m_logo);
  m_lblTitle = EffectLabel::create(gfx::Rect{50, 8, 400, 36});
  m_lblTitle->setFont(gfx::Font::boldSystemFont(20));
  m_lblTitle->setTextColor(gfx::Color::whiteColor());
  m_lblTitle->setTextAlignment(gfx::TextAlignment::Center);
  root->addSubview(m_lblTitle);
  m_logo2 = ui::ImageView::create(gfx::Rect{470, 20, 14, 14});
  root->addSubview(m_logo2);

  m_tableViewBGImageView = ui::ImageView::create(gfx::Rect{10, 52, 480, 472});
  m_tableViewBGImageView->setBackgroundColor(gfx::Color::rgba(0.1, 0.11, 0.15));
  m_tableViewBGImageView->layer()->setCornerRadius(8);
  root->addSubview(m_tableViewBGImageView);

  // Rows are PackChildCells registered under their identifier, so
  // dequeueReusableCellWithIdentifier can build them; this controller stays the data source and
  // delegate until the destructor detaches it.
  m_prckChildTableView = ui::TableView::create(gfx::Rect{15, 56, 470, 464});
  m_prckChildTableView->setRowHeight(PackChildCell::RowHeight);
  m_prckChildTableView->setSeparatorColor(gfx::Color::rgba(0.25, 0.27, 0.33));
  m_prckChildTableView->registerClass(PackChildCell::Identifier, [] { return std::make_shared<PackChildCell>(); });
  m_prckChildTableView->setDataSource(this);
  m_prckChildTableView->setDelegate(this);
  root->addSubview(m_prckChildTableView);

  // Both buttons close the popover through btnCancel; only OK (m_suerBtn) commits the selection to
  // the basket first.
  m_backBtn = addButton(*root, gfx::Rect{60, 538, 160, 46}, "取消", &PackChildViewController::btnCancel);
  m_backBtn->setBackgroundColor(gfx::Color::rgba(0.3, 0.32, 0.38));
  m_suerBtn = addButton(*root, gfx::Rect{280, 538, 160, 46}, "确定", &PackChildViewController::btnOK);
  m_suerBtn->setBackgroundColor(gfx::Color::rgba(0.85, 0.55, 0.1));
}

bool PackChildViewController::freeItemMode() const {
  // Free-item mode is on when the basket's HasMultFreeItems reads "1". The choices then become
  // gifts, counted by the basket's MultFreeCount instead of by the package line's quantity.
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  return basket && textIs(basket->HasMultFreeItems(), "1");
}

int64_t PackChildViewController::capacity(const OKPackChild& group) const {
  // The total a shared group takes is the package count times the group's SetSumCount. For
  // example, 2 packages of a group of 3 give 6; a negative figure counts as 0.
  return saturated(m_foodCount * countOf(group.SetSumCount()));
}

int64_t PackChildViewController::fixedCount(const OKPackChildFood& dish) const {
  // A dish in a count-mode group has a fixed amount: the package count times the dish's own Count,
  // e.g. 2 × 1 = 2.
  return saturated(m_foodCount * countOf(dish.Count()));
}

// m_foodCount must be known before restore and autoFill, since both size their quantities from it.
// restore runs before autoFill, and autoFill then overwrites the single-dish groups it fills.
void PackChildViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  if (m_food) m_lblTitle->setText(textOf(m_food->NameChs()));
  if (freeItemMode()) {
    auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
    // basket is not null here, because freeItemMode has just checked it.
    m_foodCount = countOf(basket->MultFreeCount());
  } else if (!m_selectedFoods->empty() && m_selectedFoods->front()) {
    // The first priced line's quantity is the number of packages. With no such line, m_foodCount
    // keeps its current value.
    m_foodCount = countOf(m_selectedFoods->front()->Quantity());
  }
  m_prckChildTableView->setBackgroundView(nullptr);
  m_prckChildTableView->setBackgroundColor(gfx::Color::clear());
  m_prckChildTableView->setOpaque(false);
  restore();
  autoFill();
  m_prckChildTableView->reloadData();
}

void PackChildViewController::viewDidUnload() {
  // Only the table and the two logos are released; the other views stay held.
  m_prckChildTableView.reset();
  m_logo.reset();
  m_logo2.reset();
}

const std::vector<std::shared_ptr<OKPackChildFood>>* PackChildViewController::dishesOf(const OKPackChild& group) const {
  // Dishes are keyed by the group's SetID text. A group with no entry gets no rows and is skipped
  // by restore and autoFill.
  auto found = m_dict.find(textOf(group.SetID()));
  return found == m_dict.end() ? nullptr : &found->second;
}

// Reuses the content line already chosen for this dish number; otherwise it makes a new line and
// appends it to the selection.
std::shared_ptr<OKFolioObject> PackChildViewController::chosenLine(const OKPackChildFood& dish) {
  if (auto line = getSelectedFood(dish.FoodNo())) return line;
  auto line = createFolioObj(nullptr, dish);
  m_selectedFoods->push_back(line);
  return line;
}

void PackChildViewController::removeFromSelection(const std::shared_ptr<OKFolioObject>& line) {
  // Removes this very line by pointer, not other lines that share its dish number.
  std::erase(*m_selectedFoods, line);
}

// Brings back the earlier choice for the edited line. Each dish that inOldPack finds takes the old
// quantity, or its fixed count in a count-mode group, and that amount is added to the group's
// count. For example, an old quantity of 3 in a shared group adds 3. Without old lines in the
// basket nothing changes.
void PackChildViewController::restore() {
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  if (!basket || basket->oldChoiceArray().empty()) return;
  for (const auto& group : m_packArray) {
    if (!group) continue;
    const auto* dishes = dishesOf(*group);
    if (!dishes) continue;
    for (const auto& dish : *dishes) {
      if (!dish) continue;
      auto old = inOldPack(dish->FoodNo());
      if (!old) continue;
      auto line = chosenLine(*dish);
      int64_t quantity = countOf(old->Quantity());
      if (textIs(group->CountMode(), "1")) quantity = fixedCount(*dish);
      group->setSelectedCount(saturated(int64_t{group->SelectedCount()} + quantity));
      dish->setSelectedCount(saturated(quantity));
      line->setQuantity(quantityText(quantity));
      group->setIsSelected(true);
    }
  }
}

// A shared, non-alternative group with exactly one dish leaves nothing to choose, so that dish
// takes the group's whole capacity. With m_foodCount 2 and SetSumCount 3, the group, the dish and
// the line are all set to 6. This sets the count rather than adding to it.
void PackChildViewController::autoFill() {
  for (const auto& group : m_packArray) {
    if (!group || textIs(group->NotShare(), "1") || textIs(group->CountMode(), "1")) continue;
    const auto* dishes = dishesOf(*group);
    if (!dishes || dishes->size() != 1 || !dishes->front()) continue;
    const auto& dish = dishes->front();
    auto line = chosenLine(*dish);
    group->setSelectedCount(saturated(capacity(*group)));
    dish->setSelectedCount(group->SelectedCount());
    line->setQuantity(quantityText(group->SelectedCount()));
    group->setIsSelected(true);
  }
}

// Finds the line this popover replaces: the first old choice with the package's own dish number
// that is not a dependent line. It returns null without a basket or a dish.
std::shared_ptr<OKFolioObject> PackChildViewController::editedLine() const {
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  if (!basket || !m_food) return nullptr;
  // The dish popover names the line it merges into first, then the lines that belong to it.
  for (const auto& line : basket->oldChoiceArray())
    if (line && line->FoodNo() == m_food->No() && !isDependentLine(*line)) return line;
  return nullptr;
}

std::shared_ptr<OKFolioObject> PackChildViewController::inOldPack(const Text& foodNo) const {
  auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
  if (!basket) return nullptr;
  // Only what was chosen for the very line this order replaces: another line of the same package
  // keeps its own contents. The ordered line of the dish itself is among the old lines too; it was
  // not chosen here. A line that went out with the order out (or one whose answer was lost) is
  // ordered already, or may be: it is not chosen again.
  const auto edited = editedLine();
  // A line matches when it is not held, has this dish number, is a package content or auto-freed
  // line, and belongs to the edited line. When there is no edited line, any such line matches.
  for (const auto& line : basket->oldChoiceArray())
    if (line && !basket->isHeld(line.get()) && line->FoodNo() == foodNo &&
        (textIs(line->IfPackChild(), "1") || textIs(line->AutoFreed(), "1")) && (!edited || belongsTo(*line, *edited)))
      return line;
  return nullptr;
}

// Picks the owner of new content lines. Among the priced lines still in the selection, it prefers
// the package's own non-dependent line, then the first priced line, and otherwise returns null.
std::shared_ptr<OKFolioObject> PackChildViewController::pricedDishLine() const {
  std::shared_ptr<OKFolioObject> first;
  for (const auto& line : *m_selectedFoods) {
    if (!line || std::find(m_pricedLines.begin(), m_pricedLines.end(), line.get()) == m_pricedLines.end()) continue;
    if (!first) first = line;
    if (m_food && line->FoodNo() == m_food->No() && !isDependentLine(*line)) return line;
  }
  return first;
}

// Only content lines are returned: a priced line with the same dish number is passed over.
std::shared_ptr<OKFolioObject> PackChildViewController::getSelectedFood(const Text& foodNo) const {
  for (const auto& line : *m_selectedFoods) {
    if (!line || line->FoodNo() != foodNo) continue;
    if (std::find(m_pricedLines.begin(), m_pricedLines.end(), line.get()) != m_pricedLines.end()) continue;
    return line;
  }
  return nullptr;
}

std::shared_ptr<OKFolioObject> PackChildViewController::createFolioObj(std::shared_ptr<OKFolioObject> line,
                                                                       const OKPackChildFood& dish) const {
  // A new content line costs nothing (price "0", flag "N") and is marked as a package child.
  // ParentFoodNo and GroupID tie it to the package, pricedDishLine owns it, and its printer number
  // joins the dish's print type with the data center's print id.
  if (!line) {
    line = std::make_shared<OKFolioObject>();
    line->setFoodNo(dish.FoodNo());
    line->setFoodName(dish.FoodName_Cha());
    line->setPrice("0");
    line->setFlag("N");
    line->setQuantity("0");
    line->setCanDiscount("0");
    line->setMonad(dish.Monad());
    line->setIfLowLimitPrice("1");
    line->setPrinterNo(textOf(dish.PrintType()) + textOf(DataCenter::sharedInstance().printId()));
    line->setOverTimes(dish.OverTimes());
    line->setIfPack("1");
    line->setIfPackChild("1");
    line->setAutoFreed("0");
    line->setAutoFreeCount("0");
    line->setParentFoodNo(m_food ? m_food->No() : Text(""));
    line->setCanReward("0");
    line->setAutoFreeSetIDOfMutilToOne("");
    line->setLimitDisRate("1");
    line->setSendMobileMsgWhenFree("0");
    line->setNote("套餐内项目");
    line->setGroupID(m_sGroupID);
    // It belongs to the very line of the dish it was chosen for.
    line->setOwner(pricedDishLine());
  }
  // In free-item mode every line, new or given, becomes a free gift at the dish's own price. It
  // drops the pack flags and the parent dish number.
  if (freeItemMode()) {
    auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood();
    line->setPrice(dish.Price());
    line->setFlag("F");
    line->setIfPack("0");
    line->setIfPackChild("0");
    line->setAutoFreed("1");
    line->setNote("消费赠送");
    // The count as the reply gave it, unless it is none a line can carry.
    const Text& count = basket->MultFreeCount();
    // The count text is kept when countOf reads it as the same value it holds; otherwise it is
    // replaced by that value, so "-3" becomes "0".
    line->setAutoFreeCount(integerValueOf(count) == countOf(count) ? count : Text(quantityText(countOf(count))));
    line->setParentFoodNo("");
  }
  return line;
}

// True once any alternative ("多选一") group has been taken; cellForRowAtIndexPath then locks the
// unchosen dishes of the other alternatives.
bool PackChildViewController::NotShareIsSelected() const {
  return std::any_of(m_packArray.begin(), m_packArray.end(), [](const auto& group) {
    return group && textIs(group->NotShare(), "1") && group->isSelected();
  });
}

// There are no rows for an unknown section, a null group, a collapsed group (Flag false) or a
// group without dishes.
int PackChildViewController::rowsInSection(int section) const {
  if (section < 0 || static_cast<size_t>(section) >= m_packArray.size() || !m_packArray[section]) return 0;
  const OKPackChild& group = *m_packArray[static_cast<size_t>(section)];
  const auto* dishes = dishesOf(group);
  if (!group.Flag() || !dishes || dishes->empty()) return 0;
  return static_cast<int>(dishes->size());
}

// Resolves an index path to its group and dish. It gives nothing when either index is out of range
// or an entry is null, so the actions never touch a missing dish.
std::optional<PackChildViewController::Row> PackChildViewController::rowAt(const ui::IndexPath& indexPath) const {
  if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= m_packArray.size()) return std::nullopt;
  const auto& group = m_packArray[static_cast<size_t>(indexPath.section)];
  if (!group) return std::nullopt;
  const auto* dishes = dishesOf(*group);
  if (!dishes || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= dishes->size()) return std::nullopt;
  const auto& dish = (*dishes)[static_cast<size_t>(indexPath.row)];
  if (!dish) return std::nullopt;
  return Row{group, dish};
}

std::optional<PackChildViewController::Row> PackChildViewController::rowOf(const ui::View& control) const {
  const auto indexPath = GetIndexPath(control);
  return indexPath ? rowAt(*indexPath) : std::nullopt;
}

// Walks up from the control through its superviews to the enclosing cell and asks the table for
// that cell's current row. The row comes from the cell, not from anything stored on the control.
std::optional<ui::IndexPath> PackChildViewController::GetIndexPath(const ui::View& control) const {
  if (!m_prckChildTableView) return std::nullopt;
  for (const ui::View* view = &control; view; view = view->superview()) {
    if (const auto* cell = dynamic_cast<const ui::TableViewCell*>(view)) return m_prckChildTableView->indexPathForCell(*cell);
  }
  return std::nullopt;
}

void PackChildViewController::btnCancel() {
  // The delegate closes this popover: nothing of it is touched afterwards.
  if (auto* delegate = m_delegate.get()) delegate->popViewControllerDidConfirm();
}

void PackChildViewController::btnOK() {
  // Every package with alternative groups needs at least one of them taken.
  const bool hasAlternatives = std::any_of(m_packArray.begin(), m_packArray.end(),
                                           [](const auto& g) { return g && textIs(g->NotShare(), "1"); });
  const bool alternativeTaken = std::any_of(m_packArray.begin(), m_packArray.end(), [](const auto& g) {
    return g && textIs(g->NotShare(), "1") && g->SelectedCount() >= 1;
  });
  if (hasAlternatives && !alternativeTaken) {
    showAlert("套餐所选项目未到要求!");
    return;
  }
  for (const auto& group : m_packArray) {
    if (!group) continue;
    // An untaken alternative group is not checked; a taken one must meet its own requirement like
    // any other group.
    if (textIs(group->NotShare(), "1") && group->SelectedCount() < 1) continue;
    // A count-mode group needs at least one item chosen. A shared group must be filled to its
    // capacity, e.g. 6 of 6. The first group that falls short is named in the alert.
    const bool fails = textIs(group->CountMode(), "1") ? group->SelectedCount() < 1
                                                       : group->SelectedCount() < capacity(*group);
    if (fails) {
      showAlert("套餐内" + textOf(group->SetItemName()) + "所选项目未到要求!");
      return;
    }
  }
  // A line that went out with the order out stays until that order's answer.
  if (auto basket = SocketDataHandle::sharedInstance().getTmpSelectFood())
    basket->replaceLines(basket->oldChoiceArray(), *m_selectedFoods);
  // The popover closes after the basket takes the selection; without a basket nothing is replaced,
  // but it still closes.
  btnCancel();
}

void PackChildViewController::headerClicked(ui::Control& sender) {
  // The header button's tag is its section, as set in viewForHeaderInSection.
  const int section = sender.tag();
  if (section < 0 || static_cast<size_t>(section) >= m_packArray.size() || !m_packArray[section]) return;
  auto& group = *m_packArray[static_cast<size_t>(section)];
  // Flag is the expanded state, and rowsInSection gives no rows while it is false.
  group.setFlag(!group.Flag());
  m_prckChildTableView->reloadSections(ui::IndexSet{section}, ui::TableViewRowAnimation::Right);
}

void PackChildViewController::switchAction(ui::Control& sender) {
  auto* control = dynamic_cast<ui::Switch*>(&sender);
  const auto row = rowOf(sender);
  // The action needs a switch inside a row that still resolves to a dish; otherwise nothing
  // changes.
  if (!control || !row) return;
  OKPackChild& group = *row->group;
  OKPackChildFood& dish = *row->dish;
  if (control->isOn()) {
    // A line already in the selection is taken as it is, never listed twice.
    auto line = chosenLine(dish);
    if (textIs(group.CountMode(), "1")) {
      line->setQuantity(quantityText(fixedCount(dish)));
      group.setSelectedCount(saturated(fixedCount(dish)));
      dish.setSelectedCount(saturated(fixedCount(dish)));
    } else {
      // In a shared group the dish takes all the room left. With capacity 6, the group at 4 and
      // this dish at 1, the dish becomes 1 - 4 + 6 = 3 and the group 6.
      dish.setSelectedCount(
          saturated(int64_t{dish.SelectedCount()} - int64_t{group.SelectedCount()} + capacity(group)));
      group.setSelectedCount(saturated(capacity(group)));
      line->setQuantity(quantityText(dish.SelectedCount()));
    }
    group.setIsSelected(true);
  } else {
    // Turning the switch off takes the dish's count out of the group (e.g. 6 - 3 = 3), zeroes the
    // dish and drops its content line from the selection.
    group.setSelectedCount(saturated(int64_t{group.SelectedCount()} - int64_t{dish.SelectedCount()}));
    dish.setSelectedCount(0);
    if (auto line = getSelectedFood(dish.FoodNo())) {
      line->setQuantity("0");
      group.setIsSelected(false);
      removeFromSelection(line);
    }
  }
  m_prckChildTableView->reloadData();
}

void PackChildViewController::stepperAction(ui::Control& sender) {
  auto* stepper = dynamic_cast<ui::Stepper*>(&sender);
  const auto row = rowOf(sender);
  if (!stepper || !row) return;
  OKPackChild& group = *row->group;
  OKPackChildFood& dish = *row->dish;
  KT_LOG("sender Value %f", stepper->value());
  const bool countMode = textIs(group.CountMode(), "1");
  // Comparing the stepper's new value with the dish's count gives the direction. In a shared group
  // each step moves one item; a count-mode dish jumps straight to its fixed count or back to 0.
  if (stepper->value() > dish.SelectedCount()) {
    auto line = chosenLine(dish);
    const int64_t quantity = countOf(line->Quantity());
    if (countMode) {
      line->setQuantity(quantityText(fixedCount(dish)));
      group.setSelectedCount(saturated(fixedCount(dish)));
      dish.setSelectedCount(saturated(fixedCount(dish)));
    } else {
      line->setQuantity(quantityText(quantity + 1));
      group.setSelectedCount(saturated(int64_t{group.SelectedCount()} + 1));
      dish.setSelectedCount(saturated(int64_t{dish.SelectedCount()} + 1));
    }
    group.setIsSelected(true);
  } else {
    if (countMode) {
      group.setSelectedCount(0);
      dish.setSelectedCount(0);
    } else {
      group.setSelectedCount(saturated(int64_t{group.SelectedCount()} - 1));
      dish.setSelectedCount(saturated(int64_t{dish.SelectedCount()} - 1));
    }
    if (auto line = getSelectedFood(dish.FoodNo())) {
      const int64_t quantity = countOf(line->Quantity());
      // In count mode the line goes to "0"; otherwise it drops by one but never below 0. A line
      // that reaches 0 leaves the selection.
      line->setQuantity(countMode ? std::string("0") : quantityText(quantity - 1));
      if (intValueOf(line->Quantity()) == 0) {
        group.setIsSelected(false);
        removeFromSelection(line);
      }
    }
  }
  m_prckChildTableView->reloadData();
}

// There is one section per group, null groups included; those get no rows and no header.
int PackChildViewController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(m_packArray.size()); }

int PackChildViewController::numberOfRowsInSection(ui::TableView&, int section) { return rowsInSection(section); }

std::shared_ptr<ui::TableViewCell> PackChildViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PackChildCell>(tableView.dequeueReusableCellWithIdentifier(PackChildCell::Identifier));
  if (!cell) cell = std::make_shared<PackChildCell>();
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  const auto row = rowAt(indexPath);
  if (!row) return cell;
  const OKPackChild& group = *row->group;
  const OKPackChildFood& dish = *row->dish;
  cell->lblFoodName()->setText(textOf(dish.FoodName_Cha()));
  cell->lblSelectCount()->setText(formatted("%d", dish.SelectedCount()));
  cell->lblFoodNo()->setText(textOf(dish.FoodNo()));

  const auto& stepper = cell->stepper();
  const auto& onOff = cell->switch_all();
  if (textIs(group.CountMode(), "1")) {
    // The stepper can go up to the fixed count in count mode. In a shared group it can go up to
    // the room left plus what the dish already holds: with capacity 6, the group at 4 and the dish
    // at 1, that is 3.
    stepper->setMaximumValue(static_cast<double>(fixedCount(dish)));
  } else {
    const float maximum = static_cast<float>(capacity(group)) + static_cast<float>(dish.SelectedCount()) -
                          static_cast<float>(group.SelectedCount());
    stepper->setMaximumValue(maximum);
  }
  if (dish.SelectedCount() >= 1) {
    onOff->setOn(true);
    onOff->setHidden(false);
    stepper->setValue(dish.SelectedCount());
  } else {
    onOff->setOn(false);
    // An unchosen dish is locked (switch hidden, stepper pinned at its count) when its count-mode
    // group is already chosen, when its shared group is full, or when another alternative group
    // has been taken.
    const bool locked = (textIs(group.CountMode(), "1") && group.isSelected()) ||
                        (!textIs(group.CountMode(), "1") && group.SelectedCount() >= capacity(group)) ||
                        (NotShareIsSelected() && textIs(group.NotShare(), "1") && !group.isSelected());
    if (locked) {
      stepper->setMaximumValue(dish.SelectedCount());
      stepper->setValue(dish.SelectedCount());
      onOff->setHidden(true);
    } else {
      stepper->setValue(dish.SelectedCount());
      onOff->setHidden(false);
    }
  }
  // Cells are reused, so the old targets are removed first; otherwise one change would call an
  // action more than once. The new targets capture the controller weakly, as the buttons do.
  stepper->removeTarget(this);
  onOff->removeTarget(this);
  auto weak = weak_from_this();
  stepper->addTarget(this, [weak](ui::Control& sender, const ui::Event*) {
    if (auto alive = std::static_pointer_cast<PackChildViewController>(weak.lock())) alive->stepperAction(sender);
  }, ui::ControlEventValueChanged);
  onOff->addTarget(this, [weak](ui::Control& sender, const ui::Event*) {
    if (auto alive = std::static_pointer_cast<PackChildViewController>(weak.lock())) alive->switchAction(sender);
  }, ui::ControlEventValueChanged);
  return cell;
}

std::optional<std::string> PackChildViewController::titleForHeader(int section) const {
  if (section < 0 || static_cast<size_t>(section) >= m_packArray.size() || !m_packArray[section]) return std::nullopt;
  return textOf(m_packArray[static_cast<size_t>(section)]->SetItemName());
}

// For example, an alternative group "汤" with capacity 6 and 2 chosen gives
// "(多选一)汤|累计可选数量(6)|已选数量(2)".
std::string PackChildViewController::headerTitle(const OKPackChild& group) const {
  const std::string name = textOf(group.SetItemName());
  const std::string prefix = textIs(group.NotShare(), "1") ? "(多选一)" : "";
  if (textIs(group.CountMode(), "1"))
    return prefix + name + "|子项单计|已选数量(" + formatted("%d", group.SelectedCount()) + ")";
  return prefix + name + "|累计可选数量(" + quantityText(capacity(group)) + ")|已选数量(" +
         formatted("%d", group.SelectedCount()) + ")";
}

namespace {

// The header's title on two lines: the group's name (with its prefix) over its counts, which
// begin at the second "|" from the end (a name may hold a "|" of its own). A line break in the
// name would push the counts off the header: it reads as a space.
std::pair<std::string, std::string> headerLines(const std::string& title) {
  size_t split = std::string::npos;
  // Splits at the second "|" from the end; the last > 0 check keeps last - 1 from wrapping. With
  // fewer than two "|", the whole title is the name and counts is empty. For example,
  // "A|B|累计可选数量(6)|已选数量(2)" splits into "A|B" and "累计可选数量(6)|已选数量(2)".
  if (const size_t last = title.rfind('|'); last != std::string::npos && last > 0) split = title.rfind('|', last - 1);
  std::string name = split == std::string::npos ? title : title.substr(0, split);
  std::string counts = split == std::string::npos ? std::string() : title.substr(split + 1);
  std::replace(name.begin(), name.end(), '\n', ' ');
  std::replace(name.begin(), name.end(), '\r', ' ');
  return {std::move(name), std::move(counts)};
}

// The largest size, from 15 points down to the readable size, at which the counts fit the width.
std::shared_ptr<const gfx::Font> headerTitleFont(const std::string& counts, double width, int smallest) {
  // Tries each size from 15 down to one above smallest. When none of them fits, the loop stops at
  // smallest and that size is used as it is.
  int size = 15;
  for (; size > smallest; --size)
    if (gfx::TextLayout(counts, gfx::TextStyle::withFont(gfx::Font::boldSystemFont(size))).size().width <= width) break;
  return gfx::Font::boldSystemFont(size);
}

// The name on one line of the width, shortened with "…" at its end where it is wider.
std::string fittedName(const std::string& name, const std::shared_ptr<const gfx::Font>& font, double width) {
  gfx::TextStyle style = gfx::TextStyle::withFont(font);
  style.lineBreak = gfx::LineBreakMode::TruncateTail;
  style.maxLines = 1;
  const std::vector<std::string> lines = gfx::TextLayout(name, style).lines({width, 0});
  // If the layout gives no line, the name is returned whole.
  return lines.empty() ? name : lines.front();
}

}  // namespace

std::shared_ptr<ui::View> PackChildViewController::viewForHeaderInSection(ui::TableView& tableView, int section) {
  if (section < 0 || static_cast<size_t>(section) >= m_packArray.size() || !m_packArray[section]) return nullptr;
  const OKPackChild& group = *m_packArray[static_cast<size_t>(section)];
  // The header is a button tagged with its section, so tapping it toggles the group through
  // headerClicked.
  auto header = ui::Button::create(ui::ButtonType::Custom, gfx::Rect{0, 0, tableView.bounds().width(), HeaderHeight});
  header->setTag(section);
  header->setBackgroundImage(gfx::Image::named("SetMeal-05"), ui::ControlStateNormal);
  header->addTarget(this, [weak = weak_from_this()](ui::Control& sender, const ui::Event*) {
    if (auto alive = std::static_pointer_cast<PackChildViewController>(weak.lock())) alive->headerClicked(sender);
  }, ui::ControlEventTouchUpInside);

  auto arrow = ui::ImageView::create(gfx::Rect{10, (HeaderHeight - 20) / 2, 20, 20});
  // The arrow's image and rotation follow the group's expanded state.
  arrow->setImage(gfx::Image::named(group.Flag() ? "SetMeal-03.png" : "SetMeal-04.png"));
  arrow->setTransform(gfx::AffineTransform::rotation(group.Flag() ? 1.58 : -1.58));
  header->addSubview(arrow);

  // The title takes the header's width past the arrow, on two lines: the name over the counts. The
  // counts show whole at a readable size at the longest counts (ten digits each); the name takes
  // that size and is shortened with "…" where it is too long.
  const gfx::Rect titleFrame{50, 2, header->bounds().width() - 58, HeaderHeight - 4};
  const auto [name, counts] = headerLines(headerTitle(group));
  const auto font = headerTitleFont(counts, titleFrame.width(), ReadableTitleFontSize);
  auto title = EffectLabel::create(titleFrame);
  title->setBackgroundColor(gfx::Color::clear());
  title->setTextColor(gfx::Color::whiteColor());
  title->setNumberOfLines(2);
  title->setFont(font);
  // When there are no counts, the title is the fitted name alone.
  title->setText(counts.empty() ? fittedName(name, font, titleFrame.width())
                                : fittedName(name, font, titleFrame.width()) + "\n" + counts);
  header->addSubview(title);
  return header;
}

// Every header has the same height.
std::optional<double> PackChildViewController::heightForHeaderInSection(ui::TableView&, int) { return HeaderHeight; }

}  // namespace kt
