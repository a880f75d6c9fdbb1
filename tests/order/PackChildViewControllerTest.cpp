/*
 * Tests the package chooser shown through OrderPopoverTest's host. Each test gives it the package
 * groups, their items keyed by set ID, and a shared list of the dish's priced lines. As switches
 * and steppers change, the chooser adds, resizes and removes content lines in that same list,
 * which the tests read directly. OK checks every group's rules, then swaps the basket's earlier
 * lines for the package and its lines; Cancel keeps the basket. Further cases cover free items, a
 * full run through VenueRoom, counts at the int limits, and header text and frames on two tablet
 * sizes.
 */
#include "order/PackChildViewController.h"

#include <gtest/gtest.h>

#include <chrono>

#include "PopViewControllerFixture.h"
#include "link/MsgCodes.h"
#include "link/OKPackChild.h"
#include "link/OKPackChildFood.h"
#include "link/RoomRequests.h"
#include "order/OrderParsing.h"
#include "order/PackChildCell.h"
#include "order/PopViewController.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "support/RectExpectations.h"
#include "venue/VenueRoom.h"
#include "widgets/controls/EffectLabel.h"

namespace kt::testing {
namespace {

// countMode "1" makes a group counted per dish, with header "子项单计" and no running sum. notShare
// "1" makes it one of several alternatives, with header prefix "(多选一)". Both are set through
// comma-separated calls.
std::shared_ptr<OKPackChild> group(const std::string& id, const std::string& name, const std::string& sum,
                                   const std::string& countMode = "0", const std::string& notShare = "0") {
  auto g = std::make_shared<OKPackChild>();
  g->setSetID(id), g->setSetItemName(name), g->setSetSumCount(sum), g->setCountMode(countMode), g->setNotShare(notShare);
  return g;
}

// Count is how many of the item one package brings in a counted group; price stays empty unless
// given, as for free items.
std::shared_ptr<OKPackChildFood> item(const std::string& id, const std::string& no, const std::string& name,
                                      const std::string& count = "1", const std::string& price = "") {
  auto d = std::make_shared<OKPackChildFood>();
  d->setSetID(id), d->setFoodNo(no), d->setFoodName_Cha(name), d->setMonad(std::string("份"));
  d->setPrintType(std::string("3")), d->setOverTimes(std::string("0")), d->setCount(count), d->setPrice(price);
  return d;
}

// The 18 line fields the tests compare, in this fixed order, each as text.
Texts fields(const OKFolioObject& l) {
  return {textOf(l.FoodName()), textOf(l.Price()), textOf(l.Flag()), textOf(l.CanDiscount()), textOf(l.Monad()),
          textOf(l.IfLowLimitPrice()), textOf(l.PrinterNo()), textOf(l.OverTimes()), textOf(l.IfPack()),
          textOf(l.IfPackChild()), textOf(l.AutoFreed()), textOf(l.AutoFreeCount()), textOf(l.ParentFoodNo()),
          textOf(l.CanReward()), textOf(l.LimitDisRate()), textOf(l.SendMobileMsgWhenFree()), textOf(l.Note()),
          textOf(l.GroupID())};
}

class PackChildViewControllerTest : public OrderPopoverTest {
 protected:
  void TearDown() override {
    // The chooser is released before the base fixture tears down its host.
    chooser.reset();
    OrderPopoverTest::TearDown();
  }
  // Drinks shared by two dishes, a single-dish snack, fruit counted per dish, two alternatives.
  void openPackage() {
    // Trace with the package bought twice: sum 1 x 2 gives "累计可选数量(2)". S2 holds a single dish, so
    // D3 is filled in at 2 on opening. S4 and S5 are alternatives: taking from one closes the
    // other.
    groups = {group("S1", "饮料", "1"), group("S2", "小吃", "1"), group("S3", "果盘", "", "1"),
              group("S4", "主食A", "1", "0", "1"), group("S5", "主食B", "1", "0", "1")};
    dict = {{"S1", {item("S1", "D1", "可乐"), item("S1", "D2", "雪碧")}},
            {"S2", {item("S2", "D3", "薯条")}},
            {"S3", {item("S3", "D4", "西瓜", "1"), item("S3", "D5", "哈密瓜", "2")}},
            {"S4", {item("S4", "D6", "米饭"), item("S4", "D7", "面条")}},
            {"S5", {item("S5", "D8", "饺子"), item("S5", "D9", "馒头")}}};
    // Stores the priced line in packageLine while handing it over, so tests can check that the
    // same object reaches the basket.
    open({packageLine = folio("P1", "2")});
  }
  void open(FolioList priced) {
    // The chooser holds this same list, so its edits show here without reading the screen.
    selection = std::make_shared<FolioList>(std::move(priced));
    // The lambda configures the chooser before it is shown; sSGroupID "G7" ends up as the GroupID
    // of every line it adds.
    chooser = host->show<PackChildViewController>(OrderScreens::PackChooser, [&](PackChildViewController& c) {
      c.setFood(food), c.setSelectedFoods(selection), c.setSGroupID(std::string("G7")), c.setPackArray(groups);
      c.setDict(dict);
    });
    ASSERT_TRUE(chooser);
    render();
  }
  void toggle(int section) {
    // Tapping a header opens or closes its section; sections start closed with no rows.
    tap(*chooser->prckChildTableView()->headerViewForSection(section));
    wait(0.5);  // the section slides in
  }
  std::shared_ptr<PackChildCell> cell(int section, int row) {
    render();
    return std::dynamic_pointer_cast<PackChildCell>(chooser->prckChildTableView()->cellForRowAtIndexPath({section, row}));
  }
  void flip(int section, int row) {
    auto c = cell(section, row);
    // A hidden switch means the row cannot be toggled, which locked() also checks.
    ASSERT_TRUE(c && !c->switch_all()->isHidden());
    tap(*c->switch_all());
  }
  // One stepper step, where the stepper allows it.
  bool step(int section, int row, bool up) {
    auto c = cell(section, row);
    // Returns false, changing nothing, when the stepper cannot move that way, for example when the
    // group is full.
    if (!c || (up ? !c->stepper()->canIncrement() : !c->stepper()->canDecrement())) return false;
    c->stepper()->setValue(c->stepper()->value() + (up ? 1 : -1));
    // Sends value-changed by hand, as a user's tap on the stepper would, so the chooser reacts.
    c->stepper()->sendActionsForControlEvents(ui::ControlEventValueChanged);
    return true;
  }
  bool locked(int section, int row) {
    auto c = cell(section, row);
    // A row is locked when its switch is hidden and its stepper cannot go up.
    return c && c->switch_all()->isHidden() && !c->stepper()->canIncrement();
  }
  // at() throws for a section beyond the groups, which fails the test.
  std::string header(int section) { return chooser->headerTitle(*groups.at(static_cast<size_t>(section))); }

  std::shared_ptr<OKFoodObject> food = dish("P1", "欢唱套餐", "1");
  PackChildList groups;
  PackChildFoodMap dict;
  std::shared_ptr<FolioList> selection;
  std::shared_ptr<OKFolioObject> packageLine;
  std::shared_ptr<PackChildViewController> chooser;
};

TEST_F(PackChildViewControllerTest, OpensWithTheMultiplierAndFillsSingleDishGroups) {
  openPackage();
  // The multiplier is the priced line's quantity, 2.
  EXPECT_EQ(chooser->foodCount(), 2);
  EXPECT_EQ((Texts{header(0), header(1), header(2), header(3)}),
            (Texts{"饮料|累计可选数量(2)|已选数量(0)", "小吃|累计可选数量(2)|已选数量(2)", "果盘|子项单计|已选数量(0)",
                   "(多选一)主食A|累计可选数量(2)|已选数量(0)"}));
  EXPECT_EQ(chooser->prckChildTableView()->numberOfRowsInSection(0), 0);  // groups start closed
  // foodNos lists lines as number x quantity.
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D3x2"}));
  // The filled-in line: price "0", IfPack and IfPackChild "1", parent "P1", note "套餐内项目", group
  // "G7".
  EXPECT_EQ(fields(*selection->back()), (Texts{"薯条", "0", "N", "0", "份", "1", "3K1", "0", "1", "1", "0", "0", "P1",
                                               "0", "1", "0", "套餐内项目", "G7"}));
  toggle(1);
  auto row = cell(1, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(Texts({row->lblFoodNo()->text(), row->lblFoodName()->text(), row->lblSelectCount()->text()}),
            (Texts{"D3", "薯条", "2"}));
  EXPECT_TRUE(row->switch_all()->isOn());
  EXPECT_EQ(row->stepper()->value(), 2);
  EXPECT_FALSE(row->stepper()->canIncrement());

  // Closes the current chooser before another one opens.
  ShowPopViewSegue::setDismiss();
  open({});
  EXPECT_EQ(chooser->foodCount(), 0);  // no priced line
  ShowPopViewSegue::setDismiss();
  // With multiple free items set on the basket, the multiplier becomes MultFreeCount, 3, and no
  // longer the line's quantity.
  basket()->setHasMultFreeItems(std::string("1"));
  basket()->setMultFreeCount(std::string("3"));
  open({packageLine});
  EXPECT_EQ(chooser->foodCount(), 3);
}

TEST_F(PackChildViewControllerTest, SharedGroupSwitchAndStepper) {
  openPackage();
  toggle(0);
  // Flipping the switch takes the group's whole sum, 2, for that dish and locks the other dish.
  flip(0, 0);  // takes all the group holds
  EXPECT_EQ(header(0), "饮料|累计可选数量(2)|已选数量(2)");
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D3x2", "D1x2"}));
  EXPECT_TRUE(locked(0, 1));
  flip(0, 0);
  EXPECT_EQ(groups[0]->SelectedCount(), 0);
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D3x2"}));
  EXPECT_FALSE(locked(0, 1));

  EXPECT_TRUE(step(0, 1, true));
  EXPECT_TRUE(step(0, 0, true));
  EXPECT_FALSE(step(0, 0, true));  // full
  // Each dish gets its own line in the order it was chosen: D2 first, then D1, one each, filling
  // the sum of 2.
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D3x2", "D2x1", "D1x1"}));
  EXPECT_TRUE(step(0, 1, false));
  // Stepping D2 back to 0 removes its line instead of leaving a zero line.
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D3x2", "D1x1"}));
  EXPECT_EQ(groups[0]->SelectedCount(), 1);
}

TEST_F(PackChildViewControllerTest, CountedGroupTakesTheFixedCountWholeOrNotAtAll) {
  openPackage();
  toggle(2);
  EXPECT_TRUE(step(2, 1, true));
  // A counted dish is taken whole: D5's count 2 x 2 packages = 4. The other dish is then locked.
  EXPECT_EQ(header(2), "果盘|子项单计|已选数量(4)");  // 2 packages x 2
  EXPECT_EQ(foodNos(*selection).back(), "D5x4");
  EXPECT_TRUE(locked(2, 0));
  EXPECT_TRUE(step(2, 1, false));
  EXPECT_EQ(groups[2]->SelectedCount(), 0);
  EXPECT_EQ(dict["S3"][1]->SelectedCount(), 0);
  // Stepping down clears the whole count; the group and dish return to 0 and the line goes,
  // leaving P1 and D3.
  EXPECT_EQ(selection->size(), 2u);
  flip(2, 0);
  // D4 counts 1, so 1 x 2 packages = D4x2.
  EXPECT_EQ(foodNos(*selection).back(), "D4x2");
}

TEST_F(PackChildViewControllerTest, OkChecksTheRulesThenReplacesTheEarlierOrder) {
  auto earlier = folio("P1", "1");
  auto earlierContent = folio("D1", "1", "1", "0", "P1");
  auto unrelated = folio("B2", "1");
  basket()->foodSetArray() = {earlier, unrelated, earlierContent};
  openPackage();
  tap(*chooser->suerBtn());
  // With groups still short, OK first raises a general alert.
  EXPECT_EQ(alerts(), (Texts{"提示|套餐所选项目未到要求!"}));
  dismissAlert();
  toggle(3);
  toggle(4);
  flip(3, 0);
  EXPECT_TRUE(locked(4, 0));  // the other alternative is closed
  EXPECT_TRUE(locked(4, 1));
  toggle(0);
  flip(0, 1);
  tap(*chooser->suerBtn());
  // Once the alternatives and drinks are filled, the alert names the first group still short, the
  // fruit.
  EXPECT_EQ(alerts(), (Texts{"提示|套餐内果盘所选项目未到要求!"}));  // the first group short of its count
  dismissAlert();
  EXPECT_TRUE(host->calls.empty());
  // A failed OK sends nothing to the host and leaves the basket as it was.
  EXPECT_EQ(basket()->foodSetArray(), (FolioList{earlier, unrelated, earlierContent}));

  toggle(2);
  flip(2, 0);
  basket()->oldChoiceArray() = {earlier, earlierContent};  // as the dish popover names them
  tap(*chooser->suerBtn());
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(host->calls, (Texts{"confirm"}));
  // The earlier P1 and its content are taken out; B2 stays, and the package and its lines follow
  // in the order they were chosen.
  EXPECT_EQ(foodNos(basket()->foodSetArray()), (Texts{"B2x1", "P1x2", "D3x2", "D6x2", "D2x2", "D4x2"}));
  EXPECT_EQ(basket()->foodSetArray()[1], packageLine);
}

TEST_F(PackChildViewControllerTest, EarlierChoicesAreRestoredAndNeverListedTwice) {
  auto earlier = folio("P1", "1");
  // Earlier content lines: D1 x2, D4 x9 and D2 x0, all under P1.
  FolioList old = {earlier, folio("D1", "2", "1", "0", "P1"), folio("D4", "9", "1", "0", "P1"),
                   folio("D2", "0", "1", "0", "P1")};
  basket()->foodSetArray() = old;
  basket()->oldChoiceArray() = old;
  openPackage();
  EXPECT_EQ(dict["S1"][0]->SelectedCount(), 2);
  // D4 sits in a counted group, so it comes back as its count 1 x 2 packages, not the earlier 9.
  EXPECT_EQ(dict["S3"][0]->SelectedCount(), 2);  // a counted dish comes back with its fixed count
  EXPECT_EQ(header(0), "饮料|累计可选数量(2)|已选数量(2)");
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D1x2", "D2x0", "D4x2", "D3x2"}));
  // The restored lines are new objects, not the basket's earlier ones.
  EXPECT_NE((*selection)[1], old[1]);
  toggle(0);
  flip(0, 0);
  flip(0, 1);  // the restored empty line is taken, not listed again
  // D1 is switched off and its line removed; D2's restored x0 line is raised to 2 in place.
  EXPECT_EQ(foodNos(*selection), (Texts{"P1x2", "D2x2", "D4x2", "D3x2"}));
  tap(*chooser->backBtn());
  EXPECT_EQ(host->calls, (Texts{"confirm"}));
  EXPECT_EQ(basket()->foodSetArray(), old);  // Cancel leaves the basket
}

TEST_F(PackChildViewControllerTest, FreeItemsAreFreeLinesBesideThePricedOnes) {
  basket()->setHasMultFreeItems(std::string("1"));
  basket()->setMultFreeCount(std::string("2"));
  // The dish's earlier order, a priced F1 x5 line, is not treated as a free line.
  basket()->oldChoiceArray() = {folio("F1", "5")};  // the earlier order of the dish is no free line
  food = dish("F1", "扬州炒饭");
  groups = {group("S9", "赠品", "1")};
  dict = {{"S9", {item("S9", "F1", "扬州炒饭", "1", "18"), item("S9", "X1", "果盘", "1", "30")}}};
  auto priced = folio("F1", "1");
  open({priced});
  EXPECT_EQ(header(0), "赠品|累计可选数量(2)|已选数量(0)");
  toggle(0);
  flip(0, 0);
  ASSERT_EQ(selection->size(), 2u);
  // The priced line keeps its own quantity; choosing the free F1 adds a separate line.
  EXPECT_EQ(priced->Quantity(), std::optional<std::string>("1"));  // the priced line is not a chosen one
  EXPECT_EQ(foodNos(*selection), (Texts{"F1x1", "F1x2"}));
  // The free line carries price "18", flag "F", AutoFreed "1", AutoFreeCount "2", no parent and
  // note "消费赠送".
  EXPECT_EQ(fields(*selection->back()), (Texts{"扬州炒饭", "18", "F", "0", "份", "1", "3K1", "0", "0", "0", "1", "2", "",
                                               "0", "1", "0", "消费赠送", "G7"}));
  flip(0, 0);
  // Switching it off again leaves only the priced line.
  EXPECT_EQ(*selection, (FolioList{priced}));
}

TEST_F(PackChildViewControllerTest, LongGroupNamesStayWithinTheHeader) {
  // A 400-character name.
  const std::string huge(400, 'W');
  groups = {group("S1", huge, "1")};
  open({folio("P1", "1")});
  // However long the name, the header's title stays within the header.
  auto view = chooser->prckChildTableView()->headerViewForSection(0);
  EXPECT_GT(view->subviews().back()->frame().width(), 0);
  EXPECT_LE(view->subviews().back()->frame().maxX(), view->bounds().width());
}

TEST_F(PackChildViewControllerTest, PackageAndFreeItemsThroughTheVenueRoom) {
  venue::VenueRoom venueRoom;
  // VenueRoom answers the popover's and chooser's requests through the test server for room
  // "8012".
  venueRoom.install(server);
  room().setRoomNo(std::string("8012"));
  connect();
  // A couple's set (two drinks of three, one snack) and a beer bucket that brings two snacks.
  for (const std::string no : {"5003", "4002"}) {
    host->calls.clear();
    auto popover = host->show<PopViewController>(
        OrderScreens::DishPopover, [&](PopViewController& p) { p.setTempFoodObject(dish(no, no, no == "5003" ? "1" : "0")); });
    render();
    tap(*popover->padKey(PopViewController::OkTag));
    ASSERT_TRUE(runUntil([&] { return !host->calls.empty(); }));
    ASSERT_EQ(host->calls, (Texts{"toPackChild"}));
    ShowPopViewSegue::setDismiss();  // as the menu does: the chooser takes the popover's place
    chooser = host->show<PackChildViewController>(OrderScreens::PackChooser, [&](PackChildViewController& c) {
      c.setParameters(*host->handedObj);
      c.setDict(host->handedDict);
    });
    render();
    toggle(0);
    flip(0, 0);
    tap(*chooser->suerBtn());
    EXPECT_EQ(host->calls.back(), "confirm");
  }
  const FolioList& lines = basket()->foodSetArray();
  EXPECT_EQ(foodNos(lines), (Texts{"5003x1", "3012x1", "4021x2", "4002x1", "3001x2"}));
  // The last line is the free item brought by 4002: flag "F", price "18.00", note "消费赠送".
  EXPECT_EQ(Texts({textOf(lines[1]->Note()), textOf(lines[4]->Note()), textOf(lines[4]->Flag()), textOf(lines[4]->Price())}),
            (Texts{"套餐内项目", "消费赠送", "F", "18.00"}));
  // The free line shares the group of the priced line that brought it.
  EXPECT_EQ(lines[4]->GroupID(), lines[3]->GroupID());
}

TEST_F(PackChildViewControllerTest, CountsOutOfRangeNeitherGoNegativeNorWrapOnScreenOrInTheOrder) {
  connect();
  // Two packages: a group and a dish counted far too high, and a group counted below nothing.
  groups = {group("S1", "饮料", "2147483647"), group("S2", "小吃", "-5"), group("S3", "果盘", "", "1")};
  dict = {{"S1", {item("S1", "D1", "可乐")}},
          {"S2", {item("S2", "D3", "薯条")}},
          {"S3", {item("S3", "D4", "西瓜", "2147483647")}}};
  open({folio("P1", "2")});
  // The product of max x 2 stops at 2147483647 and does not wrap.
  EXPECT_EQ(header(0), "饮料|累计可选数量(2147483647)|已选数量(2147483647)");
  toggle(2);
  flip(2, 0);
  tap(*chooser->suerBtn());

  // Free items brought 2147483647 times, three each time.
  ShowPopViewSegue::setDismiss();
  basket()->setHasMultFreeItems(std::string("1"));
  basket()->setMultFreeCount(std::string("2147483647"));
  groups = {group("S9", "赠品", "3")};
  dict = {{"S9", {item("S9", "F1", "扬州炒饭", "1", "18")}}};
  open({folio("F1", "1")});
  tap(*chooser->suerBtn());

  const size_t before = server.frameCount();
  // Sends the order straight through RoomRequests with password "1234", without the basket screen.
  RoomRequests::send(RoomRequests::confirmInputFood("1234", std::string("0"), basket()->foodSetArray()));
  // The server records on its own thread: the loop is drained (the link writes) between short
  // waits, until the frame is in or a generous (real) time-out passes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (requests(MsgConfirmInputFood).empty() && std::chrono::steady_clock::now() < end) {
    support::drainMainLoop();
    server.waitForFrames(before + 1, 0.025);
  }
  ASSERT_FALSE(requests(MsgConfirmInputFood).empty());
  const Fields sent = requests(MsgConfirmInputFood).front().fields;
  Texts quantities;
  // Each line's quantity is field 4 of its 30, after the 11 header fields.
  for (size_t i = 11 + 4; i < sent.size(); i += 30) quantities.push_back(sent[i]);
  // Order: P1 2; D1 filled at the clamped maximum; D3 at 0, not negative; D4 at the maximum; the
  // priced F1 1; the free F1 at the maximum.
  EXPECT_EQ(quantities, (Texts{"2", "2147483647", "0", "2147483647", "1", "2147483647"}));
}

// The header of the longest group name of the venue's menu, one of alternatives, at the largest
// counts a quantity holds: it ended in "…" where the chosen count was.
TEST_F(PackChildViewControllerTest, TheLongestHeaderShowsItsWholeTextWithTheChosenCountOnBothTablets) {
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    setDevice(device);
    // A fresh host for the device, so the chooser is laid out at that size.
    makeHost();
    groups = {group("S1", "赠送西瓜拼盘", "2147483647", "0", "1"), group("S2", "赠送西瓜拼盘", "198", "1", "1")};
    // Selected counts are set before opening, so the headers show them.
    groups[0]->setSelectedCount(2147483647);
    groups[1]->setSelectedCount(198);
    dict = {{"S1", {item("S1", "D1", "西瓜拼盘")}}, {"S2", {item("S2", "D2", "西瓜拼盘")}}};
    open({folio("P1", "1")});
    // The '|' separators are removed on both sides before comparing, since the drawn lines are not
    // expected to keep them.
    const auto withoutBars = [](std::string text) {
      std::erase(text, '|');
      return text;
    };
    for (int section : {0, 1}) {
      const std::string whole = header(section);
      auto view = chooser->prckChildTableView()->headerViewForSection(section);
      ASSERT_TRUE(view) << section;
      auto title = std::dynamic_pointer_cast<EffectLabel>(view->subviews().back());
      ASSERT_TRUE(title) << section;
      // Every character shows, on however many lines, none of them cut short.
      std::string shown;
      for (const std::string& line : title->visibleLines()) {
        EXPECT_EQ(line.find("…"), std::string::npos) << line;
        shown += line;
      }
      EXPECT_EQ(withoutBars(shown), withoutBars(whole)) << section;
      EXPECT_NE(shown.find(section == 0 ? "已选数量(2147483647)" : "已选数量(198)"), std::string::npos) << shown;
      // And it is drawn within the header.
      const gfx::Rect drawn = title->convertRectTo(title->textPlacement().rect, view.get());
      EXPECT_GE(drawn.minX(), 0) << section;
      EXPECT_GE(drawn.minY(), 0) << section;
      EXPECT_LE(drawn.maxX(), view->bounds().width()) << section;
      EXPECT_LE(drawn.maxY(), view->bounds().height()) << section;
    }
    screenshot(device == support::Device::Standard ? "longest-header-standard" : "longest-header-large");
    ShowPopViewSegue::setDismiss();
  }
}

// Group names of 54 and 90 characters at the largest counts: the counts kept a readable size
// and showed whole while the name was shortened, where both lines shrank to a few pixels.
TEST_F(PackChildViewControllerTest, TheLongestHeaderShowsItsCountAtAReadableSize) {
  // Six-character parts repeated 9 and 15 times give the 54- and 90-character names.
  const auto repeated = [](const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    setDevice(device);
    makeHost();
    groups = {group("S1", repeated("赠送西瓜拼盘", 9), "2147483647", "0", "1"),
              group("S2", repeated("赠送西瓜拼盘", 15), "2147483647", "0", "1"),
              group("S3", repeated("赠送西瓜拼盘", 15), "", "1")};
    for (const auto& g : groups) g->setSelectedCount(2147483647);
    dict = {{"S1", {item("S1", "D1", "西瓜拼盘")}}, {"S2", {item("S2", "D2", "西瓜拼盘")}}, {"S3", {item("S3", "D3", "西瓜")}}};
    open({folio("P1", "1")});
    const std::vector<std::string> counts = {"累计可选数量(2147483647)|已选数量(2147483647)",
                                             "累计可选数量(2147483647)|已选数量(2147483647)", "子项单计|已选数量(2147483647)"};
    for (int section : {0, 1, 2}) {
      auto view = chooser->prckChildTableView()->headerViewForSection(section);
      ASSERT_TRUE(view) << section;
      auto title = std::dynamic_pointer_cast<EffectLabel>(view->subviews().back());
      ASSERT_TRUE(title) << section;
      // The title must stay at 12 points or more, however long the name.
      EXPECT_GE(title->font()->pointSize(), 12) << section;
      const std::vector<std::string> lines = title->visibleLines();
      ASSERT_EQ(lines.size(), 2u) << section;
      // The name, shortened at its end; the counts whole on the line below.
      const std::string prefix = section == 2 ? "赠送西瓜拼盘" : "(多选一)赠送西瓜拼盘";
      // An rfind at position 0 checks that the line starts with the prefix.
      EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
      EXPECT_GE(lines[0].size(), std::string("…").size());
      EXPECT_EQ(lines[0].substr(lines[0].size() - std::string("…").size()), "…") << lines[0];
      EXPECT_EQ(lines[1], counts[static_cast<size_t>(section)]) << section;
      const gfx::Rect drawn = title->convertRectTo(title->textPlacement().rect, view.get());
      EXPECT_GE(drawn.minX(), 0) << section;
      EXPECT_GE(drawn.minY(), 0) << section;
      EXPECT_LE(drawn.maxX(), view->bounds().width()) << section;
      EXPECT_LE(drawn.maxY(), view->bounds().height()) << section;
    }
    screenshot(device == support::Device::Standard ? "long-names-standard" : "long-names-large");
    ShowPopViewSegue::setDismiss();
  }
}

TEST_F(PackChildViewControllerTest, FramesOnBothTabletsAndScreenshots) {
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    setDevice(device);
    makeHost();
    openPackage();
    toggle(0);
    flip(0, 0);
    toggle(2);
    // The same frames are expected on both devices, so the chooser keeps one fixed size.
    support::expectRect(chooser->view()->frame(), 0, 0, 500, 600, "view");
    support::expectRect(chooser->prckChildTableView()->frame(), 15, 56, 470, 464, "table");
    support::expectRect(chooser->backBtn()->frame(), 60, 538, 160, 46, "cancel");
    support::expectRect(chooser->suerBtn()->frame(), 280, 538, 160, 46, "OK");
    auto header = chooser->prckChildTableView()->headerViewForSection(0);
    support::expectRect(header->frame(), 0, 0, 470, 50, "header");
    // The arrow is the header's second-to-last subview; the title is the last.
    support::expectRect(header->subviews().at(header->subviews().size() - 2)->bounds(), 0, 0, 20, 20, "arrow");
    auto row = cell(0, 0);
    ASSERT_TRUE(row);
    support::expectRect(row->lblFoodNo()->frame(), 16, 8, 60, 40, "number");
    support::expectRect(row->lblFoodName()->frame(), 80, 8, 170, 40, "name");
    support::expectRect(row->lblSelectCount()->frame(), 252, 8, 40, 40, "count");
    support::expectRect(row->stepper()->frame(), 296, 14, 94, 29, "stepper");
    support::expectRect(row->switch_all()->frame(), 402, 13, 51, 31, "switch");
    screenshot(device == support::Device::Standard ? "chooser-standard" : "chooser-large");
    ShowPopViewSegue::setDismiss();
  }
}

}  // namespace
}  // namespace kt::testing
