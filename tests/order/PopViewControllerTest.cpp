/*
 * Tests the dish popover with a fixture whose server answers the options request with three
 * choices and prices each select-food request from its own dish number and quantity. Each test
 * opens the popover on a dish through the host, waits for the three options, then drives the
 * number pad and the OK key. The results are read from the requests sent, the basket lines, the
 * calls the host records, the popover's labels and the layout frames. A notification observer
 * counts data-update posts, so a test can tell whether a confirmed order refreshed the menu.
 */
#include "order/PopViewController.h"

#include <gtest/gtest.h>

#include "PopViewControllerFixture.h"
#include "link/MsgCodes.h"
#include "order/FoodAddInfoCell.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "support/RectExpectations.h"
#include "widgets/controls/EffectLabel.h"

namespace kt::testing {
namespace {

class PopViewControllerTest : public OrderPopoverTest {
 protected:
  void SetUp() override {
    OrderPopoverTest::SetUp();
    connect();
    // The leading "0" is followed by the three options joined; open() waits for exactly these
    // three rows, so opening depends on this reply.
    server.setReply(MsgAddInfoOfFood, Fields{"0", "少辣", "正常", "加冰"}, venue::FieldForm::Joined);
    // Prices the dish asked for with the quantity asked for.
    server.setReplyHandler(MsgSelectFood, [this](const venue::Frame& request) -> std::optional<venue::Reply> {
      // A request with fewer than four fields gets nothing from the handler, which keeps fields[2]
      // and fields[3] below in range.
      if (request.fields.size() < 4) return std::nullopt;
      // For the body checked at 339, fields are "0", "8001", "F1", "5", "1", so fields[2] is the
      // dish and fields[3] the quantity priced.
      return reply(pricingReply(hasMultFree, request.fields[2], request.fields[3], ifPack));
    });
    m_bus = core::Observation(core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
                              [this](const core::Notification& n) {
                                // The bool adds 0 or 1, so only data-update posts are counted;
                                // other bus codes on the same notification are ignored.
                                updates += n.userInfo[kBusCodeKey].stringValue() == kBusCodeUpdateData;
                              });
  }
  void TearDown() override {
    // The observer's callback captures this, so it is released before the popover and the base
    // fixture go.
    m_bus.reset();
    popover.reset();
    OrderPopoverTest::TearDown();
  }
  void open(std::shared_ptr<OKFoodObject> food) {
    popover = host->show<PopViewController>(OrderScreens::DishPopover, [&](PopViewController& p) { p.setTempFoodObject(food); });
    ASSERT_TRUE(popover);
    // Three rows match the three options set in SetUp; until they arrive the popover is not ready
    // for taps.
    ASSERT_TRUE(runUntil([&] { return popover->foodInfoArray().size() == 3; }));
    render();
  }
  void press(std::initializer_list<int> tags) {
    for (int tag : tags) tap(*popover->padKey(tag));
  }
  // Orders `keys` and waits for the popover's word to the menu.
  void order(std::initializer_list<int> keys) {
    press(keys);
    press({PopViewController::OkTag});
    // The outcome of OK shows up as a host call, "confirm" for a plain dish or "toPackChild" for a
    // package.
    ASSERT_TRUE(runUntil([&] { return !host->calls.empty(); }));
  }
  std::string amount() const { return popover->amountLabel()->text(); }
  std::shared_ptr<FoodAddInfoCell> option(int row) {
    return std::dynamic_pointer_cast<FoodAddInfoCell>(popover->addInfoTableView()->cellForRowAtIndexPath({0, row}));
  }
  // An unchecked row shows com_btn_check.png instead, as the first test asserts.
  bool checked(int row) { return option(row)->selectedImage()->image() == gfx::Image::named("com_btn_checked.png"); }

  // Both flags go into every pricing reply; "1" in ifPack leads OK to the package chooser, and "1"
  // in hasMultFree leads it to ask for free items.
  std::string hasMultFree = "0";
  std::string ifPack = "0";
  int updates = 0;
  std::shared_ptr<PopViewController> popover;

 private:
  core::Observation m_bus;
};

TEST_F(PopViewControllerTest, OpensWithTheDishAndItsOptions) {
  open(dish("F1", "扬州炒饭"));
  ASSERT_EQ(requests(MsgAddInfoOfFood).size(), 1u);
  EXPECT_EQ(requests(MsgAddInfoOfFood)[0].body, "\r\n106\r\nA2\r\n");
  EXPECT_EQ(handle().delegate(), popover.get());
  EXPECT_EQ(popover->lblTitle()->text(), "扬州炒饭");
  ASSERT_EQ(popover->addInfoTableView()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(option(1)->lblName()->text(), "正常");
  EXPECT_EQ(option(1)->selectionStyle(), ui::TableViewCellSelectionStyle::None);
  // With no tap yet, the first option is the one checked.
  EXPECT_TRUE(checked(0));
  EXPECT_EQ(option(1)->selectedImage()->image(), gfx::Image::named("com_btn_check.png"));
  tap(*option(2));
  // Selection is single: checking row 2 clears row 0.
  EXPECT_EQ(popover->addInfo(), std::optional<std::string>("加冰"));
  EXPECT_FALSE(checked(0));
  EXPECT_TRUE(checked(2));
}

TEST_F(PopViewControllerTest, PadTakesTwoDigitsAndRefusesNoQuantity) {
  open(dish("F1", "扬州炒饭"));
  EXPECT_EQ(amount(), "1");
  press({7});
  EXPECT_EQ(amount(), "7");  // the first digit replaces the default
  press({5, 3});
  EXPECT_EQ(amount(), "75");  // a third digit is ignored
  // Three backspaces on "75" leave an empty amount, so a backspace on an empty amount changes
  // nothing.
  press({PopViewController::BackspaceTag, PopViewController::BackspaceTag, PopViewController::BackspaceTag});
  EXPECT_EQ(amount(), "");
  // Both an empty amount and "0" must raise the same alert and send nothing.
  for (auto keys : {std::vector<int>{}, std::vector<int>{0}}) {
    for (int key : keys) press({key});
    press({PopViewController::OkTag});
    EXPECT_EQ(alerts(), (Texts{"提示信息|请输入数量！"}));
    dismissAlert();
  }
  EXPECT_TRUE(requests(MsgSelectFood).empty());
  EXPECT_TRUE(host->calls.empty());

  // The shared popover is closed before a new one is opened on the same dish.
  ShowPopViewSegue::setDismiss();
  open(dish("F1", "扬州炒饭"));
  press({PopViewController::BackspaceTag});  // on the untouched default
  EXPECT_EQ(amount(), "");
}

TEST_F(PopViewControllerTest, RepeatedDishIsPricedWithTheSumAndReplacesItsLines) {
  auto other = folio("B2", "1");
  auto contentOfOther = folio("F1", "3", "1", "0", "B2");  // the same dish inside another package
  auto old = folio("F1", "2", "0", "0", "", "G1");
  auto content = folio("C1", "2", "1", "0", "F1", "G1");
  auto autoFree = folio("Z1", "1", "0", "1", "F1", "G1");
  auto chosenFree = folio("Z2", "2", "0", "1", "", "G1");  // a free item chosen with the earlier order
  // The basket holds F1 ×2 in group G1 with its content and two free lines, plus an F1 line that
  // belongs to package B2.
  basket()->foodSetArray() = {other, contentOfOther, old, content, autoFree, chosenFree};
  open(dish("F1", "扬州炒饭"));
  order({3});
  ASSERT_EQ(requests(MsgSelectFood).size(), 1u);
  EXPECT_EQ(requests(MsgSelectFood)[0].body, "\r\n105\r\n0\r\n8001\r\nF1\r\n5\r\n1\r\n");  // 3 + 2, five fields
  // Every G1 line moves to the old choices in basket order; the B2 package and its F1 content are
  // left alone.
  EXPECT_EQ(basket()->oldChoiceArray(), (FolioList{old, content, autoFree, chosenFree}));
  const FolioList& lines = basket()->foodSetArray();
  // The new line is F1 ×5 (3 typed plus 2 already held), appended after the lines that stayed.
  EXPECT_EQ(foodNos(lines), (Texts{"B2x1", "F1x3", "F1x5"}));
  EXPECT_EQ(lines[1], contentOfOther);
  EXPECT_EQ(lines[2]->Adds1Name(), std::optional<std::string>("少辣"));  // the first option when none was chosen
  EXPECT_EQ(host->calls, (Texts{"confirm"}));
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(ShowPopViewSegue::sharedPopover()->isPopoverVisible());

  // A line below one is replaced alone, and its quantity still counts.
  host->calls.clear();
  // A quantity of -1 still counts toward the sum: 3 + (-1) = 2 is asked for, and the content line,
  // in no group of this line, stays.
  auto none = folio("F1", "-1");
  basket()->foodSetArray() = {none, content};
  open(dish("F1", "扬州炒饭"));
  order({3});
  EXPECT_EQ(requests(MsgSelectFood)[1].fields[3], "2");
  EXPECT_EQ(foodNos(basket()->foodSetArray()), (Texts{"C1x2", "F1x2"}));
}

// Every dish added said its price had not come: the popover closing after 确定 showed 未收到价格，
// 请重试 and the log said OK would ask again, though the price had come and the dish was added.
TEST_F(PopViewControllerTest, ThePopoverClosingAfterOkSaysNothingOfAPriceNotCome) {
  open(dish("F1", "扬州炒饭"));
  order({2});
  EXPECT_EQ(foodNos(basket()->foodSetArray()), (Texts{"F1x2"}));
  // The popover is closed by a successful answer, not a lost one, so no lost-price state or label
  // may remain.
  EXPECT_FALSE(popover->isAnswerLost());
  EXPECT_TRUE(popover->awaitingLabel()->isHidden());
  EXPECT_FALSE(logged("no answer to this popover's request"));
}

TEST_F(PopViewControllerTest, PackagesAndFreeItemsGoOnToTheChooser) {
  ifPack = "1";
  server.setReply(MsgPackChild, Fields{"0", "", "1", "", "S1", "主食", "1", "0", "0", "", "", "S1", "M1", "米饭", "",
                                       "碗", "1", "", "1", "", ""});
  // The dish is created with a third argument of "1", alongside ifPack set to "1" above.
  auto food = dish("P1", "欢唱套餐", "1");
  open(food);
  order({2});
  EXPECT_EQ(requests(MsgPackChild)[0].body, "\r\n107\r\nP1\r\n");
  EXPECT_EQ(host->calls, (Texts{"toPackChild"}));
  const PackChildViewObj& handed = *host->handedObj;
  EXPECT_EQ(handed.food(), food);
  EXPECT_EQ(handed.selectedFoods(), popover->tmpFoliosArray());  // the very array
  EXPECT_EQ(foodNos(*handed.selectedFoods()), (Texts{"P1x2"}));
  EXPECT_EQ(handed.sGroupID(), std::optional<std::string>("G7"));
  // The set and dish names asserted here and below come from the package-child reply set above.
  EXPECT_EQ(handed.packArray().at(0)->SetItemName(), std::optional<std::string>("主食"));
  EXPECT_EQ(host->handedDict.at("S1").at(0)->FoodName_Cha(), std::optional<std::string>("米饭"));
  // A package adds nothing to the basket and posts no update until the chooser finishes.
  EXPECT_TRUE(basket()->foodSetArray().empty());

  EXPECT_EQ(updates, 0);

  // Free items; a reply without sets orders the dish as priced.
  ifPack = "0";
  hasMultFree = "1";
  server.setReply(MsgMultFreeItems, Fields{"0", "", "0", ""});
  host->calls.clear();
  ShowPopViewSegue::setDismiss();
  open(dish("F1", "扬州炒饭"));
  // No digits typed: the default quantity 1 is ordered, giving F1x1.
  order({});
  EXPECT_EQ(requests(MsgMultFreeItems).at(0).body, "\r\n108\r\nS9\r\n2\r\n");
  EXPECT_EQ(host->calls, (Texts{"confirm"}));
  EXPECT_EQ(foodNos(basket()->foodSetArray()), (Texts{"F1x1"}));
  EXPECT_EQ(updates, 1);
}

TEST_F(PopViewControllerTest, ClerkListLinesAreTakenOnlyWhileThePopoverLives) {
  open(dish("F1", "扬州炒饭"));
  FolioList given = {folio("K1", "1")};
  // The notification carries a pointer to the list, whose lines go straight into the basket.
  core::NotificationCenter::defaultCenter().post(PopViewController::ClerkListNotification, &given);
  EXPECT_EQ(foodNos(basket()->foodSetArray()), (Texts{"K1x1"}));
  ShowPopViewSegue::setDismiss();
  ShowPopViewSegue::resetForTesting();
  host->setPopoverController(nullptr);
  std::weak_ptr<PopViewController> gone = popover;
  popover.reset();
  // Draining the main loop lets the last references go; the expired weak pointer then proves
  // nothing else holds the popover.
  support::drainMainLoop();
  ASSERT_TRUE(gone.expired());
  core::NotificationCenter::defaultCenter().post(PopViewController::ClerkListNotification, &given);
  receive(MsgAddInfoOfFood, {"0", "x"});  // reaches nobody
  // The basket keeps its one line, so neither the post nor the reply reached a destroyed popover.
  EXPECT_EQ(basket()->foodSetArray().size(), 1u);
}

TEST_F(PopViewControllerTest, FramesOnBothTabletsAndScreenshots) {
  // Both devices must give the same frames, so the popover keeps one fixed size on either tablet.
  for (auto device : {support::Device::Standard, support::Device::LargeTablet}) {
    setDevice(device);
    // A fresh host for each device keeps the previous device's layout from carrying over.
    makeHost();
    open(dish("F1", "扬州炒饭"));
    press({1, 2});
    tap(*option(1));
    render();
    support::expectRect(popover->view()->frame(), 0, 0, 310, 522, "view");
    support::expectRect(popover->lblTitle()->frame(), 10, 12, 290, 36, "title");
    support::expectRect(popover->amountLabel()->frame(), 30, 56, 250, 46, "amount");
    // The awaiting label starts where the amount does but is 80 narrower (170 against 250).
    support::expectRect(popover->awaitingLabel()->frame(), 30, 56, 170, 46, "awaiting the price");
    support::expectRect(popover->padKey(1)->frame(), 18, 112, 86, 48, "key 1");
    auto ok = popover->padKey(PopViewController::OkTag);
    // Columns are 94 apart and rows 56: key 1 sits at (18, 112), so OK at (206, 280) is the third
    // column, fourth row.
    support::expectRect(ok->frame(), 206, 280, 86, 48, "OK");
    // The OK key reads as the rest of the interface does, whole within its key.
    EXPECT_EQ(ok->currentTitle(), "确定");
    const gfx::Size title = ok->titleLabel()->sizeThatFits({});
    // The title must leave 16 points of the key's width free in total.
    EXPECT_LE(title.width, ok->bounds().width() - 16);
    EXPECT_LE(title.height, ok->bounds().height());
    // The options end at 336 + 176 = 512, 10 above the view's bottom at 522.
    support::expectRect(popover->addInfoTableView()->frame(), 10, 336, 290, 176, "options");
    support::expectRect(option(0)->selectedImage()->frame(), 10, 8, 24, 24, "check");
    support::expectRect(option(0)->lblName()->frame(), 44, 0, 236, 40, "option");
    screenshot(device == support::Device::Standard ? "popover-standard" : "popover-large");
    // The popover is closed so that the next device opens a new one.
    ShowPopViewSegue::setDismiss();
  }
}

}  // namespace
}  // namespace kt::testing
