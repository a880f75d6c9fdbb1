/*
 * Drives the order menu screen end to end on top of OrderScreenFixture: the menu comes from the
 * storyboard and sends its requests to the fixture's server. The tests feed it canned category,
 * food-list and room-state replies, then check the tables, the detail pane, the popovers and the
 * room bar. The fixture helpers build state in a fixed order, because each table exists only after
 * its reply arrives: openMenu, then openMenuWithCategories, then chooseSichuan, then tapDish.
 * Shared singletons, such as the socket handler's delegate and the shared popover, are checked to
 * follow whichever screen is up. A parameterised suite repeats one layout check on two devices.
 */
#include "order/OrderMainViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imagecache/ImageViewWebCache.h"
#include "link/FoodTypeObject.h"
#include "link/MsgCodes.h"
#include "link/OKFoodObject.h"
#include "link/OKPackChild.h"
#include "link/OKPackChildFood.h"
#include "link/ServerNetworkCenter.h"
#include "order/OrderScreenFixture.h"
#include "order/OrderedFoodViewController.h"
#include "order/PackChildViewController.h"
#include "order/PackChildViewObj.h"
#include "order/PopViewController.h"
#include "order/RecommendViewController.h"
#include "order/RoomInfoBarView.h"
#include "order/TowTableViewCell.h"
#include "platform/core/Log.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopoverController.h"
#include "songs/ChooseMusicVC.h"
#include "support/RectExpectations.h"
#include "venue/VenueRoom.h"
#include "widgets/controls/EffectLabel.h"

namespace kt::order_test {
namespace {

// Each entry is read as number, name, level and parent number, going by the assertions. The
// level-1 entries "10" and "20" become the two sections. Level-2 entries are grouped under their
// parent, so "10" gets two rows and "30" keeps one, though no section carries that number.
const std::vector<Category> kCategories = {
    {"10", "热菜", "1", "0"},  {"11", "川菜", "2", "10"}, {"12", "粤菜", "2", "10"},
    {"20", "酒水", "1", "0"},  {"21", "啤酒", "2", "20"}, {"99", "杂项", "3", "0"},  // level 3: dropped
    {"31", "孤儿", "2", "30"},                                                       // no such top category
};
// Each dish reads as number, Chinese name, English name, price, unit and a time stamp. The pane
// joins price and unit, and the photo address carries the stamp.
const std::vector<Dish> kSichuan = {
    {"1001", "宫保鸡丁", "Kung Pao Chicken", "38.00", "份", "20240501120000"},
    {"1002", "水煮鱼", "Boiled Fish", "68", "例", "20240502080000"},
};
// A one-dish list, shorter than kSichuan. It serves both as a late reply that must not retarget
// the order button and as the recommended list.
const std::vector<Dish> kCantonese = {{"1101", "白切鸡", "Poached Chicken", "48", "只", "20240503"}};

// Holds the menu under test and the helpers that bring it to each starting state. Helpers that
// assert must be wrapped in ASSERT_NO_FATAL_FAILURE by callers, since a failed ASSERT only leaves
// the helper.
class OrderMainViewControllerTest : public OrderScreenFixture {
 protected:
  // Drops the test's reference to the menu before the fixture's own teardown runs.
  void TearDown() override {
    menu.reset();
    OrderScreenFixture::TearDown();
  }

  // The screens the menu opened.
  static PopViewController* dishPopover() {
    // Null when no popover was ever shown. It is also null when the shown content is another
    // controller, such as the package chooser.
    auto shown = ShowPopViewSegue::sharedPopover();
    return shown ? dynamic_cast<PopViewController*>(shown->contentViewController().get()) : nullptr;
  }
  RecommendViewController* recommendScreen() const {
    // Null when nothing is presented or the presented screen is not the recommend screen.
    return dynamic_cast<RecommendViewController*>(menu->presentedViewController());
  }

  // The menu from the storyboard, pushed over the song home screen.
  void openMenu() {
    // dynamic_pointer_cast yields null if the storyboard entry is not the menu, and the assertion
    // then stops the helper.
    menu = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
    ASSERT_NE(menu, nullptr);
    // The song home underneath gives the back button a screen to return to.
    showOnStack(std::make_shared<SongHome>(), menu);
    // Loading the menu sends exactly one category request. Later steps depend on it having gone
    // out.
    ASSERT_TRUE(waitForRequests(MsgFoodCategory, 1));
  }
  // The menu with the categories of kCategories.
  void openMenuWithCategories() {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    receive(MsgFoodCategory, categoryReply(kCategories));
    // The category table is built only when the reply is handled, so the wait is on the table, not
    // on the reply.
    ASSERT_TRUE(runUntil([&] { return menu->MyTableview() != nullptr; }));
    // Lays out the section headers that headerButton and headerArrow read.
    render();
  }
  ui::Button& headerButton(int section) {
    auto header = menu->MyTableview()->headerViewForSection(section);
    EXPECT_NE(header, nullptr);
    // Subview 1 of a header is its button and subview 2 its arrow, matching the layout test. at()
    // throws if the header has fewer subviews.
    return static_cast<ui::Button&>(*header->subviews().at(1));
  }
  ui::View& headerArrow(int section) { return *menu->MyTableview()->headerViewForSection(section)->subviews().at(2); }
  // Opens 热菜 and picks its first sub-category (川菜), answered with `dishes`.
  void chooseSichuan(const std::vector<Dish>& dishes = kSichuan) {
    // Opens section 0 (热菜). After render, row {0, 0} is its first sub-category, 川菜.
    tap(headerButton(0));
    render();
    auto cell = menu->MyTableview()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(cell, nullptr);
    // Counting from the current total lets this helper run after earlier food-list requests.
    const size_t before = requests(MsgFoodList).size();
    tap(*cell);
    ASSERT_TRUE(waitForRequests(MsgFoodList, before + 1));
    receive(MsgFoodList, foodReply(dishes));
    // The list size is the only sign that the reply was applied.
    ASSERT_TRUE(runUntil([&] { return menu->foodListArray().size() == dishes.size(); }));
    render();
  }
  void tapDish(int row) {
    // The food table has a single section; row is the dish's index in foodListArray.
    auto cell = menu->TowTableView()->cellForRowAtIndexPath({0, row});
    ASSERT_NE(cell, nullptr);
    tap(*cell);
  }
  static std::vector<std::string> foodListFields(const std::string& typeNo, const std::string& recommended) {
    // Only two fields vary: the type number and the recommended flag. For example, choosing 川菜
    // sends "11" with "0", and the recommended list sends an empty type with "1".
    return {"0", typeNo, kPriceId, "0", "1", "", "", "0", kRoom, recommended, "1"};
  }

  std::shared_ptr<OrderMainViewController> menu;
};

// ---- Loading and appearing ----

TEST_F(OrderMainViewControllerTest, LoadAsksForCategoriesAndAppearingForTheRoomState) {
  // The menu is pushed but never sent a category reply here.
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_TRUE(waitForRequests(MsgRoomStateAndInfo, 1));
  // The category request carries the room number as its last field.
  EXPECT_EQ(requests(MsgFoodCategory),
            (std::vector<std::vector<std::string>>{{"0", "100", "0", "", "", "0", "", kRoom}}));
  EXPECT_EQ(requests(MsgRoomStateAndInfo).front(), (std::vector<std::string>{kRoom, "", "0"}));
  // Appearing makes the menu the socket handler's delegate and the temp-order center's delegate.
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), menu.get());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(TempOederCenter::sharedInstance().delegata(), menu.get());
  // No category table before the category reply.
  EXPECT_EQ(menu->MyTableview(), nullptr);

  // The room bar is filled again from reply 119; no clerk reads "客订".
  ASSERT_NE(menu->roomInfobar(), nullptr);
  // The room bar sits at 10, 19, which the layout test checks again on both devices.
  EXPECT_EQ(menu->roomInfobar()->frame().origin, (gfx::Point{10, 19}));
  // An empty first field yields the "客订" text instead of a name.
  receive(MsgRoomStateAndInfo, roomStateReply("", "356.50"));
  ASSERT_TRUE(runUntil([&] { return menu->roomInfobar()->lblYiXiaoFei()->text() == "356.50"; }));
  EXPECT_EQ(menu->roomInfobar()->lblDingFangRen()->text(), "客订");
  EXPECT_EQ(menu->roomInfobar()->lblRoomName()->text(), kRoom);

  // Every return to the screen asks again.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav->popViewControllerAnimated(false);
  wait(0.5);
  // Appearing again sends a second room-state request. The single category request shows that
  // categories are asked only on load.
  EXPECT_TRUE(waitForRequests(MsgRoomStateAndInfo, 2));
  EXPECT_EQ(requests(MsgFoodCategory).size(), 1u);
}

// ---- Categories ----

// The room state trickling a byte every 2 s, the categories asked behind it: at that answer's
// limit the link was made again, but the categories were never asked again, and the menu stayed
// empty with no word. They are said to be slow, asked again on the new link, and shown.
TEST_F(OrderMainViewControllerTest, CategoriesBehindATricklingAnswerAreSaidSlowAndAskedAgain) {
  // Built by hand instead of with openMenu, so that showBehindTheRoomState can queue the category
  // request behind a room-state answer.
  menu = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
  ASSERT_NE(menu, nullptr);
  ASSERT_NO_FATAL_FAILURE(showBehindTheRoomState(menu));
  ASSERT_TRUE(waitForRequests(MsgFoodCategory, 1));
  // trickleRoomState keeps that answer dribbling, so the category reply cannot arrive.
  ASSERT_NO_FATAL_FAILURE(trickleRoomState());
  // While the categories wait, the state label shows the slow text and is visible.
  EXPECT_EQ(menu->lblMenuState()->text(), OrderMainViewController::MenuSlowText);
  EXPECT_FALSE(menu->lblMenuState()->isHidden());
  screenshot("menu-categories-slow");

  // The trickle stops: past its bound the link is made again, and the categories asked on it.
  wait(ServerNetworkCenter::kAnswerBound + 1);
  ASSERT_TRUE(runUntil([&] { return requests(MsgFoodCategory).size() == 2; }));
  // The second accepted connection is the new link the categories are asked on.
  EXPECT_EQ(server.connectionsAccepted(), 2u);
  // The text changes to the rereading text while the second request is pending.
  EXPECT_EQ(menu->lblMenuState()->text(), OrderMainViewController::MenuRereadingText);
  receive(MsgFoodCategory, categoryReply(kCategories));
  // Two level-1 categories mean the reply on the new link was applied, and the label is hidden
  // again.
  ASSERT_TRUE(runUntil([&] { return menu->level1TypeAry().size() == 2; }));
  EXPECT_TRUE(menu->lblMenuState()->isHidden());
}

TEST_F(OrderMainViewControllerTest, CategoriesOpenAndCloseWithTheArrowTurned) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ui::TableView& table = *menu->MyTableview();
  // The tag tells the category table apart from the food table in the shared delegate methods.
  EXPECT_EQ(table.tag(), OrderMainViewController::CategoryTableTag);
  // Two top categories; level 3 dropped; the orphan kept but never shown.
  ASSERT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(menu->level2TypeDict().at("10").size(), 2u);
  EXPECT_EQ(menu->level2TypeDict().at("30").size(), 1u);
  // Sections start closed, with zero rows and an unturned arrow.
  EXPECT_EQ(table.numberOfRowsInSection(0), 0);
  EXPECT_EQ(table.numberOfRowsInSection(1), 0);
  EXPECT_EQ(headerButton(0).currentTitle(), "热菜");
  EXPECT_TRUE(headerArrow(0).transform().isIdentity());

  tap(headerButton(0));
  render();
  EXPECT_EQ(table.numberOfRowsInSection(0), 2);
  EXPECT_EQ(table.numberOfRowsInSection(1), 0);
  // atan2(b, a) of the arrow's transform is its rotation angle. A quarter turn has a = 0 and b =
  // 1, giving π/2, so an open section's arrow points down.
  EXPECT_NEAR(std::atan2(headerArrow(0).transform().b, headerArrow(0).transform().a), M_PI_2, 1e-9);
  auto cell = table.cellForRowAtIndexPath({0, 1});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->textLabel()->text(), "粤菜");
  EXPECT_TRUE(cell->textLabel()->font()->isBold());
  // Sub-category rows use a bold 22-point font.
  EXPECT_DOUBLE_EQ(cell->textLabel()->font()->pointSize(), 22);

  // A second tap on the same header closes the section and resets the arrow.
  tap(headerButton(0));
  render();
  EXPECT_EQ(table.numberOfRowsInSection(0), 0);
  EXPECT_TRUE(headerArrow(0).transform().isIdentity());

  // A second category reply refills the same table and closes everything.
  tap(headerButton(1));
  receive(MsgFoodCategory, categoryReply({{"40", "小吃", "1", "0"}}));
  ASSERT_TRUE(runUntil([&] { return menu->level1TypeAry().size() == 1; }));
  render();
  // The same table object is refilled, not replaced.
  EXPECT_EQ(menu->MyTableview().get(), &table);
  size_t categoryTables = 0;
  // Counting every table with the category tag shows that no second table was added under the
  // first.
  for (const auto& t : findViews<ui::TableView>())
    categoryTables += t->tag() == OrderMainViewController::CategoryTableTag;
  EXPECT_EQ(categoryTables, 1u);
  EXPECT_EQ(table.numberOfSections(), 1);
  EXPECT_EQ(headerButton(0).currentTitle(), "小吃");
}

TEST_F(OrderMainViewControllerTest, SubCategoryAsksForItsDishesAndFillsTheFoodTable) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  // The food request carries the chosen sub-category's number "11", with the recommended flag off.
  EXPECT_EQ(requests(MsgFoodList).back(), foodListFields("11", "0"));

  ui::TableView& foods = *menu->TowTableView();
  EXPECT_EQ(foods.tag(), OrderMainViewController::FoodTableTag);
  ASSERT_EQ(foods.numberOfRowsInSection(0), 2);
  auto cell = std::dynamic_pointer_cast<TowTableViewCell>(foods.cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(cell, nullptr);
  // Food rows are TowTableViewCell instances dequeued under "ToCell".
  EXPECT_EQ(cell->reuseIdentifier(), "ToCell");
  EXPECT_EQ(cell->NameChs()->text(), "水煮鱼");
  EXPECT_EQ(cell->NameEng()->text(), "Boiled Fish");
  // The second row starts 60 points down the table.
  EXPECT_DOUBLE_EQ(foods.rectForRowAtIndexPath({0, 1}).y(), 60);

  // Another sub-category with no dish empties the table.
  auto cantonese = menu->MyTableview()->cellForRowAtIndexPath({0, 1});
  ASSERT_NE(cantonese, nullptr);
  tap(*cantonese);
  ASSERT_TRUE(waitForRequests(MsgFoodList, 2));
  EXPECT_EQ(requests(MsgFoodList).back(), foodListFields("12", "0"));
  // An empty list is applied as it stands and leaves the food table with no rows.
  receive(MsgFoodList, foodReply({}));
  ASSERT_TRUE(runUntil([&] { return menu->foodListArray().empty(); }));
  EXPECT_EQ(foods.numberOfRowsInSection(0), 0);
}

// ---- The detail pane and the order button ----

TEST_F(OrderMainViewControllerTest, DishShowsItsDetailsAndTheOrderButtonOpensThePopover) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  // With no dish chosen, the order button starts disabled.
  EXPECT_FALSE(menu->DianXuanBut()->isEnabled());
  tapDish(0);

  // The price text is the dish's price string and unit joined by "/", so "38.00" with "份" gives
  // "38.00/份".
  EXPECT_EQ(menu->PicName()->text(), "38.00/份");
  EXPECT_EQ(menu->Foodlable()->text(), "宫保鸡丁");
  EXPECT_EQ(menu->FoodEngName()->text(), "Kung Pao Chicken");
  EXPECT_DOUBLE_EQ(menu->PicName()->font()->pointSize(), 25);
  EXPECT_DOUBLE_EQ(menu->Foodlable()->font()->pointSize(), 28);
  EXPECT_DOUBLE_EQ(menu->FoodEngName()->font()->pointSize(), 20);
  EXPECT_TRUE(menu->Foodlable()->font()->isBold());
  // The photo address is built from the local web server's port, the dish number, a 400 × 300 size
  // and the dish's time stamp. That size matches FootImage's frame in the layout test.
  auto url = ImageViewWebCache::ic_imageURL(menu->FootImage());
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->absoluteString(), "http://127.0.0.1:" + std::to_string(web.port()) +
                                       "/GetPhoto.aspx?Flag=00&id=1001&width=400.000000&height=300.000000"
                                       "&time=20240501120000");
  EXPECT_DOUBLE_EQ(menu->FootImage()->layer()->cornerRadius(), 8);
  EXPECT_TRUE(menu->FootImage()->layer()->masksToBounds());
  EXPECT_TRUE(menu->DianXuanBut()->isEnabled());
  // The button's tag records the row of the dish shown, here row 0.
  EXPECT_EQ(menu->DianXuanBut()->tag(), 0);

  tap(*menu->DianXuanBut());
  wait(0.5);
  PopViewController* popover = dishPopover();
  ASSERT_NE(popover, nullptr);
  // Pointer equality: the popover holds the very dish object from the menu's list.
  EXPECT_EQ(popover->tempFoodObject(), menu->foodListArray()[0]);
  EXPECT_EQ(popover->delegate(), static_cast<popViewControllerDelegate*>(menu.get()));
  // The popover asked for the dish's options and holds the replies while it is up.
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), static_cast<SocketDataHandleDelegate*>(popover));
  EXPECT_EQ(menu->currentBtn(), menu->DianXuanBut());
  auto shown = ShowPopViewSegue::sharedPopover();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(menu->popoverController(), shown);
  EXPECT_TRUE(shown->isPopoverVisible());
  // The dish popover is 310 × 522 points.
  EXPECT_EQ(shown->popoverContentSize(), (gfx::Size{310, 522}));
  EXPECT_EQ(shown->delegate(), static_cast<ui::PopoverControllerDelegate*>(menu.get()));
  // The card's arrow points at the order button.
  ASSERT_NE(shown->card(), nullptr);
  EXPECT_NE(shown->popoverArrowDirection(), ui::PopoverArrowDirectionUnknown);
  const gfx::Rect button = menu->DianXuanBut()->convertRectTo(menu->DianXuanBut()->bounds(), nullptr);
  const gfx::Rect card = shown->card()->convertRectTo(shown->card()->bounds(), nullptr);
  // The card stands over the button, its arrow pointing down at the button's middle.
  EXPECT_DOUBLE_EQ(card.maxY(), button.minY());
  EXPECT_DOUBLE_EQ(card.midX(), button.midX());
}

TEST_F(OrderMainViewControllerTest, ThePhotoAddressAndTheConfirmedBasketAreLogged) {
  std::vector<std::string> lines;
  // Sink restores the previous log sink when the test ends, even if an assertion returns early.
  struct Sink { core::LogSink previous; ~Sink() { core::setLogSink(std::move(previous)); } } sink{
      core::setLogSink([&lines](const std::string& line) { lines.push_back(line); })};
  // Matches a line ending in "] " plus the text, so whatever prefix the logger puts before "] " is
  // ignored.
  const auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.ends_with("] " + text); });
  };
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  tapDish(1);
  // value() throws if the pane has no photo address, which fails the test.
  EXPECT_TRUE(logged(ImageViewWebCache::ic_imageURL(menu->FootImage()).value().absoluteString()));
  // The basket kind defaults to "N", as the logged text shows. "9001" is added with "F".
  addBasketLine("1002");
  addBasketLine("9001", "F");
  // Called directly, without opening a popover. Confirming logs the basket as one line per entry,
  // each of the form "1002  x1 N", inside parentheses.
  menu->popViewControllerDidConfirm();
  EXPECT_TRUE(logged("(\n    1002  x1 N,\n    9001  x1 F\n)"));
}

TEST_F(OrderMainViewControllerTest, OrderButtonOrdersTheDishShownAndNothingOnceThePaneIsCleared) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  tapDish(1);
  // Kept so the popover's dish can be compared by pointer after the list is replaced.
  const auto boiledFish = menu->foodListArray()[1];

  // A food list that comes in meanwhile (a late reply) is shorter than the button's tag: the
  // button still orders the dish the pane shows.
  receive(MsgFoodList, foodReply(kCantonese));
  ASSERT_TRUE(runUntil([&] { return menu->foodListArray().size() == 1; }));
  EXPECT_EQ(menu->DianXuanBut()->tag(), 1);
  // Called directly with the button, so the handler runs regardless of the button's enabled state.
  menu->showInputView(*menu->DianXuanBut());
  wait(0.5);
  ASSERT_NE(dishPopover(), nullptr);
  // The popover gets the dish the pane shows, not the list entry at the button's tag.
  EXPECT_EQ(dishPopover()->tempFoodObject(), boiledFish);
  // Dismissing and resetting the shared popover lets the later null check mean that no new popover
  // opened.
  ShowPopViewSegue::setDismiss();
  ShowPopViewSegue::resetForTesting();

  // Choosing a sub-category clears the pane: the button is disabled and a press does nothing.
  auto sichuan = menu->MyTableview()->cellForRowAtIndexPath({0, 0});
  ASSERT_NE(sichuan, nullptr);
  // The pane is cleared on the tap itself, before any food-list reply arrives.
  tap(*sichuan);
  EXPECT_EQ(menu->PicName()->text(), "");
  EXPECT_EQ(menu->Foodlable()->text(), "");
  EXPECT_EQ(menu->FoodEngName()->text(), "");
  EXPECT_EQ(menu->FootImage()->image(), nullptr);
  EXPECT_EQ(menu->selectedFood(), nullptr);
  EXPECT_FALSE(menu->DianXuanBut()->isEnabled());
  // Pressing the disabled button by direct call must still open nothing.
  menu->showInputView(*menu->DianXuanBut());
  wait(0.5);
  EXPECT_EQ(dishPopover(), nullptr);
}

// ---- Recommended dishes ----

TEST_F(OrderMainViewControllerTest, RecommendedListOpensTheRecommendScreenAndAnEmptyOneAlerts) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());

  // The recommend button sends a food request with no type number and the recommended flag on.
  tap(*menu->recommendButton());
  ASSERT_TRUE(waitForRequests(MsgFoodList, 2));
  EXPECT_EQ(requests(MsgFoodList).back(), foodListFields("", "1"));
  // The flag is set while the request is pending.
  EXPECT_TRUE(menu->isRecommend());
  // An empty recommended list raises the alert, clears the flag and keeps the menu's two dishes.
  receive(MsgFoodList, foodReply({}));
  ASSERT_TRUE(runUntil([&] { return !visibleAlerts().empty(); }));
  auto alert = visibleAlerts().front();
  EXPECT_EQ(alert->title(), "提示");
  EXPECT_EQ(alert->message(), "当前没有推荐菜品！");
  ASSERT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  EXPECT_FALSE(menu->isRecommend());
  EXPECT_EQ(menu->foodListArray().size(), 2u);
  // The alert is dismissed before the second try.
  ASSERT_TRUE(tapAlertButton("OK"));

  tap(*menu->recommendButton());
  ASSERT_TRUE(waitForRequests(MsgFoodList, 3));
  // A non-empty list opens the recommend screen with that list instead of filling the food table.
  receive(MsgFoodList, foodReply(kCantonese));
  ASSERT_TRUE(runUntil([&] { return recommendScreen() != nullptr; }));
  wait(0.5);
  RecommendViewController* recommend = recommendScreen();
  ASSERT_EQ(recommend->tempFoodList().size(), 1u);
  EXPECT_EQ(recommend->tempFoodList()[0]->No(), "1101");
  EXPECT_EQ(recommend->delegate(), static_cast<recommendViewControllerDelegate*>(menu.get()));
  // While it is up, a food list never replaces the menu's dishes.
  EXPECT_TRUE(menu->isRecommend());
  // The menu's own list still holds the two 川菜 dishes.
  EXPECT_EQ(menu->foodListArray().size(), 2u);

  // Going back dismisses the recommend screen and clears the flag.
  recommend->goBackAction();
  wait(0.5);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
  EXPECT_FALSE(menu->isRecommend());
}

// ---- What the popovers tell the menu ----

TEST_F(OrderMainViewControllerTest, BasketCountFollowsConfirmationsAndClosedPopovers) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  // The basket count label starts at "0".
  EXPECT_EQ(menu->lblOrderNum()->text(), "0");
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  tapDish(0);
  tap(*menu->DianXuanBut());
  wait(0.5);
  ASSERT_NE(dishPopover(), nullptr);

  // Lines, not quantities: a dish, its package content line and a free line count three.
  addBasketLine("1001");
  addBasketLine("1001");
  addBasketLine("9001", "F");
  // Calls through the popover's delegate pointer, the path the popover itself uses.
  dishPopover()->delegate()->popViewControllerDidConfirm();
  EXPECT_EQ(menu->lblOrderNum()->text(), "3");
  // Confirming hands the socket handler's delegate back to the menu and hides the popover.
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), menu.get());
  wait(0.5);
  EXPECT_FALSE(ShowPopViewSegue::sharedPopover()->isPopoverVisible());

  // A popover closed by a tap outside it.
  tap(*menu->DianXuanBut());
  wait(0.5);
  ASSERT_NE(dishPopover(), nullptr);
  // While the popover is up, the socket delegate is not the menu.
  EXPECT_NE(SocketDataHandle::sharedInstance().delegate(), menu.get());
  addBasketLine("1002");
  // The point lies outside the card, so the tap dismisses the popover without a confirmation.
  tap(gfx::Point{100, 740});
  wait(0.5);
  EXPECT_FALSE(ShowPopViewSegue::sharedPopover()->isPopoverVisible());
  // A popover closed this way still recounts: three lines plus the new "1002" give "4", and the
  // menu takes the socket delegate back.
  EXPECT_EQ(menu->lblOrderNum()->text(), "4");
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), menu.get());
}

TEST_F(OrderMainViewControllerTest, PackageHandOverOpensTheChooserWithTheParameters) {
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  tapDish(0);
  tap(*menu->DianXuanBut());
  wait(0.5);
  PopViewController* popover = dishPopover();
  ASSERT_NE(popover, nullptr);

  // One package group "S1" that needs one item, with a single rice choice filed under the same ID
  // in dict.
  auto group = std::make_shared<OKPackChild>();
  group->setSetID("S1");
  group->setSetItemName("主食");
  group->setSetSumCount("1");
  auto rice = std::make_shared<OKPackChildFood>();
  rice->setSetID("S1");
  rice->setFoodName_Cha("米饭");
  auto parameters = std::make_shared<PackChildViewObj>();
  parameters->setFood(popover->tempFoodObject());
  parameters->setSGroupID("G7");
  parameters->setPackArray({group});
  PackChildFoodMap dict{{"S1", {rice}}};
  // Handing over replaces the dish popover's content with the package chooser.
  popover->delegate()->popViewControllerToPackChildView2(dict, parameters);
  wait(0.5);
  auto* chooser =
      dynamic_cast<PackChildViewController*>(ShowPopViewSegue::sharedPopover()->contentViewController().get());
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->delegate(), static_cast<popViewControllerDelegate*>(menu.get()));
  EXPECT_EQ(chooser->food(), parameters->food());
  // The same array object is passed on, not a copy.
  EXPECT_EQ(chooser->selectedFoods(), parameters->selectedFoods());  // the very array
  EXPECT_EQ(chooser->sGroupID(), "G7");
  EXPECT_EQ(chooser->packArray(), parameters->packArray());
  ASSERT_EQ(chooser->dict().count("S1"), 1u);
  EXPECT_EQ(chooser->dict().at("S1").front(), rice);
  // The chooser's popover is 500 × 600 points, and the menu keeps it as its popover controller.
  EXPECT_EQ(ShowPopViewSegue::sharedPopover()->popoverContentSize(), (gfx::Size{500, 600}));
  EXPECT_EQ(menu->popoverController(), ShowPopViewSegue::sharedPopover());
}

TEST_F(OrderMainViewControllerTest, DishOrderedFromTheVenueMenuIsCounted) {
  // A simulated venue answers the real protocol. Its room number and price ID are set to the
  // fixture's so requests match.
  venue::VenueRoom room;
  venue::RoomIdentity identity = room.identity();
  identity.roomNo = kRoom;
  identity.priceId = kPriceId;
  room.setIdentity(identity);
  room.install(server);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  // The venue answers the category request itself, so no canned reply is fed.
  ASSERT_TRUE(runUntil([&] { return menu->MyTableview() != nullptr; }));
  render();

  // A dish without options, package or free items, and where the menu files it.
  const venue::Menu& venueMenu = room.menu();
  // Picks a dish that opens no further choice, so a single OK in the popover orders it.
  const venue::MenuDish* dish = venueMenu.find([](const venue::MenuDish& d) {
    return !d.typeNo.empty() && d.optionList.empty() && !d.pack && d.freeSetId.empty() && d.autoFree.empty();
  });
  ASSERT_NE(dish, nullptr);
  const venue::MenuCategory* sub = venueMenu.category(dish->typeNo);
  ASSERT_NE(sub, nullptr);
  // A negative index means the category was not found, which the assertions below reject.
  const int section = indexOf(menu->level1TypeAry(), [&](auto& c) { return c->TypeNo() == sub->parentNo; });
  const int row =
      indexOf(menu->level2TypeDict().at(sub->parentNo), [&](auto& c) { return c->TypeNo() == sub->typeNo; });
  ASSERT_GE(section, 0);
  ASSERT_GE(row, 0);

  tap(headerButton(section));
  render();
  // Selection goes through the table delegate method directly, with the section already opened by
  // its header.
  menu->didSelectRowAtIndexPath(*menu->MyTableview(), {section, row});
  // The food list is complete once it holds every dish the venue files under that sub-category.
  const size_t count = venueMenu.dishesOf(sub->typeNo).size();
  ASSERT_TRUE(runUntil([&] { return menu->foodListArray().size() == count; }));
  const int dishRow = indexOf(menu->foodListArray(), [&](auto& d) { return d->No() == dish->no; });
  ASSERT_GE(dishRow, 0);
  menu->didSelectRowAtIndexPath(*menu->TowTableView(), {0, dishRow});
  EXPECT_EQ(menu->Foodlable()->text(), dish->nameChs);

  tap(*menu->DianXuanBut());
  wait(0.5);
  ASSERT_NE(dishPopover(), nullptr);
  // The popover's OK key, found by its tag.
  auto ok = dishPopover()->padKey(PopViewController::OkTag);
  ASSERT_NE(ok, nullptr);
  tap(*ok);
  // Ordering is done when the basket has a line and the popover is hidden.
  ASSERT_TRUE(runUntil([&] { return !basket().empty() && !ShowPopViewSegue::sharedPopover()->isPopoverVisible(); }));
  // The order request carries the room number and dish number, with the two "1" fields after them.
  EXPECT_EQ(requests(MsgSelectFood).back(), (std::vector<std::string>{"0", kRoom, dish->no, "1", "1"}));
  // The badge equals the basket's line count after the venue's confirmation.
  EXPECT_EQ(menu->lblOrderNum()->text(), std::to_string(basket().size()));
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), menu.get());
}

TEST_F(OrderMainViewControllerTest, SongHomeReachesTheMenuThroughConnectAndBind) {
  venue::VenueRoom room;
  room.install(server);
  // Clears the room binding so the song home must connect and bind first.
  DataCenter::resetSharedInstanceForTesting();  // not bound yet
  auto home = std::make_shared<SongHome>();
  nav = std::make_shared<ui::NavigationController>(home);
  window().setRootViewController(nav);
  render();

  // The song home's left button connects, binds the room and pushes the menu.
  home->leftBarButtonClick();
  ASSERT_TRUE(runUntil([&] { return dynamic_cast<OrderMainViewController*>(nav->topViewController()) != nullptr; }));
  // Extra time lets the menu finish appearing before the checks below.
  wait(1.0);
  auto* shown = dynamic_cast<OrderMainViewController*>(nav->topViewController());
  ASSERT_NE(shown, nullptr);
  // The room number comes from the venue's identity, which shows the bind took place.
  EXPECT_EQ(DataCenter::sharedInstance().roomNo(), room.identity().roomNo);
  ASSERT_TRUE(runUntil([&] { return shown->MyTableview() != nullptr; }));
  EXPECT_GT(shown->level1TypeAry().size(), 0u);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(SocketDataHandle::sharedInstance().delegate(), static_cast<SocketDataHandleDelegate*>(shown));
}

// ---- Leaving ----

TEST_F(OrderMainViewControllerTest, BackToSongsDisconnectsAndReturnsToTheSongHome) {
  ASSERT_NO_FATAL_FAILURE(openMenu());
  // Back to songs closes the link and pops to the song home.
  tap(*menu->backButton());
  wait(1.0);
  EXPECT_FALSE(ServerNetworkCenter::sharedInstance().isConnect());
  // The server must see the client close within 5 seconds.
  EXPECT_TRUE(server.waitForClientClose(5));
  wait(1.0);
  // A second later the link is still down and only one connection was ever accepted, so nothing
  // reconnected.
  EXPECT_FALSE(ServerNetworkCenter::sharedInstance().isConnect());  // closed for good
  EXPECT_EQ(server.connectionsAccepted(), 1u);
  // No status-bar notice is left showing after the disconnect.
  EXPECT_FALSE(SNStatusBarNotification::isVisible());
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_NE(dynamic_cast<SongHome*>(nav->topViewController()), nullptr);
}

TEST_F(OrderMainViewControllerTest, WithoutTheSongHomeTheMenuStaysAndTheOtherButtons) {
  // The link is down when the menu loads: it connects, and the category request still goes out.
  menu = std::dynamic_pointer_cast<OrderMainViewController>(storyboard()->instantiate(OrderScreens::Menu));
  // The menu is the navigation root, with no song home beneath it.
  nav = std::make_shared<ui::NavigationController>(menu);
  window().setRootViewController(nav);
  ASSERT_TRUE(waitForRequests(MsgFoodCategory, 1));
  // The menu opens the link itself before sending the category request.
  EXPECT_EQ(server.connectionsAccepted(), 1u);
  wait(0.5);
  // The bill button is enabled once the menu is up.
  EXPECT_TRUE(menu->billButton()->isEnabled());

  // Back still disconnects, but with nothing to pop to the menu stays on top.
  tap(*menu->backButton());
  wait(0.5);
  EXPECT_FALSE(ServerNetworkCenter::sharedInstance().isConnect());
  EXPECT_EQ(nav->topViewController(), menu.get());

  // The basket button pushes the basket.
  tap(*menu->basketButton());
  wait(1.0);
  EXPECT_NE(dynamic_cast<OrderedFoodViewController*>(nav->topViewController()), nullptr);
}

// ---- Layout ----

class OrderMainViewControllerScreens : public OrderMainViewControllerTest,
                                       public ::testing::WithParamInterface<support::Device> {};

TEST_P(OrderMainViewControllerScreens, FramesAndScreenshot) {
  // Sets the simulated device before the menu is built, so the layout uses its screen.
  setDevice(GetParam());
  ASSERT_NO_FATAL_FAILURE(openMenuWithCategories());
  ASSERT_NO_FATAL_FAILURE(chooseSichuan());
  // A named clerk and an amount fill the room bar for the screenshot.
  receive(MsgRoomStateAndInfo, roomStateReply("王经理", "1288.00"));
  tapDish(0);
  addBasketLine("1001");
  // One confirmed basket line puts "1" on the badge.
  menu->popViewControllerDidConfirm();
  wait(0.5);

  // The same 1024 x 768 frames on both tablets.
  const struct {
    const ui::View* view;
    double x, y, w, h;
  } frames[] = {
      {menu->MyTableview().get(), 11, 135, 180, 573}, {menu->TowTableView().get(), 209, 120, 327, 560},
      {menu->roomInfobar().get(), 10, 19, 470, 92},   {menu->FootImage().get(), 583, 256, 400, 300},
      {menu->DianXuanBut().get(), 693, 600, 180, 56}, {menu->basketButton().get(), 806, 34, 98, 48},
      {menu->lblOrderNum(), 884, 24, 28, 28},         {menu->backButton().get(), 910, 34, 98, 48},
      {menu->orderOutBadge(), 796, 84, 118, 22},
  };
  for (const auto& f : frames) support::expectRect(f.view->frame(), f.x, f.y, f.w, f.h);
  auto header = menu->MyTableview()->headerViewForSection(0);
  // Each header spans the 180-point table width and is 50 points tall.
  support::expectRect(header->frame(), 0, 0, 180, 50, "header");
  // The arrow's bounds are 20 × 25 points.
  support::expectRect(header->subviews().at(2)->bounds(), 0, 0, 20, 25, "arrow");
  // The category's name starts 30 points in, whole.
  auto& title = *static_cast<ui::Button&>(*header->subviews().at(1)).titleLabel();
  EXPECT_DOUBLE_EQ(title.frame().x(), 30);
  // The title is at least as wide as its fitting width, so the category name is not cut off.
  EXPECT_GE(title.frame().width(), title.sizeThatFits({1000, 50}).width);
  EXPECT_EQ(menu->lblOrderNum()->text(), "1");
  EXPECT_NE(screenshot("menu-category-open-dish-selected"), nullptr);
  // Opening the dish popover after the frame checks keeps it out of the first screenshot.
  tap(*menu->DianXuanBut());
  wait(1.0);
  EXPECT_NE(screenshot("menu-dish-popover"), nullptr);
}

// Runs the layout test once per device, named by deviceName.
INSTANTIATE_TEST_SUITE_P(Devices, OrderMainViewControllerScreens,
                         ::testing::Values(support::Device::Standard, support::Device::LargeTablet),
                         deviceName);

}  // namespace
}  // namespace kt::order_test
