#pragma once

// The food screens as a guest uses them, against the stand-in venue room: the menu, a dish's
// popover and its pad, the package chooser, the basket and its password pad, and the room's own
// record of the orders and the bill to read back what was charged.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/FoodTypeObject.h"
#include "link/MsgCodes.h"
#include "link/OKFoodObject.h"
#include "link/OKPackChild.h"
#include "link/RoomRequests.h"
#include "order/OrderMainViewController.h"
#include "order/OrderParsing.h"
#include "order/OrderScreenFixture.h"
#include "order/OrderedFoodViewController.h"
#include "order/PackChildCell.h"
#include "order/PackChildViewController.h"
#include "order/PopViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "venue/VenueRoom.h"
#include "widgets/controls/CustomDialogView.h"

namespace kt::order_test {

// The lines logged while it lives (a checkpoint logs from a thread of its own).
class LogLines {
 public:
  LogLines()
      : m_previous(core::setLogSink([this](const core::LogEntry& entry) {
          const std::lock_guard<std::mutex> lock(m_lock);
          m_lines.push_back(entry);
        })) {}
  ~LogLines() { core::setLogSink(m_previous); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return {m_lines.begin(), m_lines.end()};
  }
  // The lines at `level` and above.
  std::vector<std::string> linesFrom(core::LogLevel level) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> lines;
    for (const core::LogEntry& e : m_lines)
      if (e.level >= level) lines.push_back(e.text);
    return lines;
  }
  // The level of the first line that holds `text`.
  std::optional<core::LogLevel> levelOf(const std::string& text) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const core::LogEntry& e : m_lines)
      if (e.text.find(text) != std::string::npos) return e.level;
    return std::nullopt;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<core::LogEntry> m_lines;
  core::LogSink m_previous;
};

class FoodOrderFixture : public OrderScreenFixture {
 protected:
  void TearDown() override {
    menu = nullptr;
    OrderScreenFixture::TearDown();
  }

  template <class Screen>
  static Screen* inPopover() {
    auto shown = ShowPopViewSegue::sharedPopover();
    return shown && shown->isPopoverVisible() ? dynamic_cast<Screen*>(shown->contentViewController().get()) : nullptr;
  }

  // The stand-in's room answers as the room the fixture binds.
  void installRoom() {
    venue::RoomIdentity identity = room.identity();
    identity.roomNo = kRoom;
    room.setIdentity(identity);
    room.install(server);
  }
  // The menu on a connected link, with its first screen settled.
  void openMenu() {
    ServerNetworkCenter::sharedInstance().initConnect();
    ASSERT_TRUE(runUntil([] { return ServerNetworkCenter::sharedInstance().isConnect(); }));
    auto screen = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
    ASSERT_TRUE(screen);
    menu = screen.get();
    nav = std::make_shared<ui::NavigationController>(screen);
    nav->setNavigationBarHidden(true);
    window().setRootViewController(nav);
    ASSERT_TRUE(runUntil([&] { return menu->MyTableview() != nullptr; }));
    wait(0.5);
    render();
  }

  // Opens the dish's category (when closed), its sub-category and the dish, then its popover.
  PopViewController* openDish(const venue::MenuDish& dish) {
    const venue::MenuCategory* sub = room.menu().category(dish.typeNo);
    if (!sub) return nullptr;
    const int section = indexOf(menu->level1TypeAry(), [&](auto& c) { return c->TypeNo() == sub->parentNo; });
    if (section < 0) return nullptr;
    if (!textIs(menu->level1TypeAry()[section]->Choise(), "1")) menu->buttonClick(section);
    const int row =
        indexOf(menu->level2TypeDict().at(sub->parentNo), [&](auto& c) { return c->TypeNo() == sub->typeNo; });
    menu->didSelectRowAtIndexPath(*menu->MyTableview(), {section, row});
    const size_t count = room.menu().dishesOf(sub->typeNo).size();
    if (!runUntil([&] { return menu->foodListArray().size() == count && !menu->foodListArray().empty() &&
                               menu->foodListArray().front()->No() == room.menu().dishesOf(sub->typeNo).front()->no; }))
      return nullptr;
    const int dishRow = indexOf(menu->foodListArray(), [&](auto& d) { return d->No() == dish.no; });
    menu->didSelectRowAtIndexPath(*menu->TowTableView(), {0, dishRow});
    render();
    tap(*menu->DianXuanBut());
    runUntil([] { return inPopover<PopViewController>() != nullptr; });
    render();
    return inPopover<PopViewController>();
  }
  // Types the quantity on the pad, picks an option row, presses OK.
  void orderOnPad(PopViewController& popover, const std::string& digits, int optionRow = -1) {
    ASSERT_TRUE(runUntil([&] { return optionRow < 0 || int(popover.foodInfoArray().size()) > optionRow; }));
    for (char d : digits) tap(*popover.padKey(d - '0'));
    if (optionRow >= 0) popover.didSelectRowAtIndexPath(*popover.addInfoTableView(), {0, optionRow});
    tap(*popover.padKey(PopViewController::OkTag));
  }
  // Orders `digits` of a dish that needs no chooser, and waits until the popover has closed.
  void orderDish(const venue::MenuDish& dish, const std::string& digits) {
    PopViewController* popover = openDish(dish);
    ASSERT_NE(popover, nullptr);
    ASSERT_NO_FATAL_FAILURE(orderOnPad(*popover, digits));
    ASSERT_TRUE(runUntil([] { return !inPopover<PopViewController>(); }));
  }
  // Orders `digits` of a package, up to its chooser open on the groups; null when it does not open.
  PackChildViewController* openPackage(const venue::MenuDish& package, const std::string& digits) {
    PopViewController* popover = openDish(package);
    if (!popover) return nullptr;
    for (char d : digits) tap(*popover->padKey(d - '0'));
    tap(*popover->padKey(PopViewController::OkTag));
    runUntil([] { return inPopover<PackChildViewController>() != nullptr; });
    render();
    return inPopover<PackChildViewController>();
  }
  // Fills every group of the open chooser by its rule: one dish switched on per group, alternatives
  // after the first taken left alone.
  void fillPackage(PackChildViewController& chooser) {
    bool alternativeTaken = false;
    for (size_t g = 0; g < chooser.packArray().size(); ++g) {
      const auto& group = chooser.packArray()[g];
      if (textIs(group->NotShare(), "1") && alternativeTaken) continue;
      if (group->isSelected()) continue;  // filled when it opened
      tap(*chooser.prckChildTableView()->headerViewForSection(int(g)));
      wait(0.5);
      render();
      auto cell = std::dynamic_pointer_cast<PackChildCell>(chooser.prckChildTableView()->cellForRowAtIndexPath({int(g), 0}));
      ASSERT_TRUE(cell && !cell->switch_all()->isHidden());
      tap(*cell->switch_all());
      render();
      alternativeTaken = alternativeTaken || textIs(group->NotShare(), "1");
    }
  }
  std::vector<int32_t> groupCounts(const PackChildViewController& chooser) const {
    std::vector<int32_t> counts;
    for (const auto& g : chooser.packArray()) counts.push_back(g->SelectedCount());
    return counts;
  }

  OrderedFoodViewController* openBasket() {
    tap(*menu->basketButton());
    if (!runUntil([&] { return dynamic_cast<OrderedFoodViewController*>(nav->topViewController()) != nullptr; }))
      return nullptr;
    wait(0.5);
    render();
    return static_cast<OrderedFoodViewController*>(nav->topViewController());
  }
  void backToMenu(OrderedFoodViewController& screen) {
    tap(*screen.btnBack());
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == menu; }));
    wait(0.5);
  }
  // Confirms the basket and types the room's password on the pad.
  void confirm(OrderedFoodViewController& screen) {
    tap(*screen.btnConfirm());
    wait(0.5);
    auto pad = screen.passwordPad();
    ASSERT_TRUE(pad);
    for (char d : room.password()) pad->clickNum(d - '0');
    pad->clickOK();
    // The pad shrinks away as frames are drawn.
    render();
    wait(0.5);
    render();
  }
  // Everything the client wrote so far has reached the stand-in: a request written after it has.
  void everythingSentArrived() {
    const size_t before = requests(MsgRoomStateAndInfo).size();
    RoomRequests::send(RoomRequests::roomStateAndInfo());
    ASSERT_TRUE(waitForRequests(MsgRoomStateAndInfo, before + 1));
  }

  // The room's bill, read back from the stand-in: how many lines of the dish, and how many of it.
  int billLinesOf(const venue::MenuDish& dish) const {
    const std::vector<venue::BillLine> lines = room.billLines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const venue::BillLine& l) { return l.foodNo == dish.no; }));
  }
  int billQuantityOf(const std::string& foodNo) const {
    int quantity = 0;
    for (const venue::BillLine& l : room.billLines())
      if (l.foodNo == foodNo) quantity += std::stoi(l.quantity);
    return quantity;
  }
  std::string frontAlertMessage() const {
    auto alerts = visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->message();
  }

  // Lets a long span of the virtual clock pass in steps of half a second, the main loop drained
  // after each: what runs on a timer sees the time pass, with fewer steps than wait() takes.
  static void passTime(double seconds) {
    const double end = core::Clock::now() + seconds;
    while (core::Clock::now() < end) {
      core::Clock::advance(std::min(0.5, end - core::Clock::now()));
      support::drainMainLoop();
    }
  }

  venue::VenueRoom room;
  OrderMainViewController* menu = nullptr;
};

}  // namespace kt::order_test
