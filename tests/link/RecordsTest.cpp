/*
 * Checks the default state of the link's record types: which fields start unset, which start as ""
 * and which as "0", and that setters round-trip. It also checks that a basket holds its lines by
 * shared pointer, so an edit through one handle shows in the basket. It checks that an order
 * restored with unknown-outcome bill counts stays unknown and cannot be looked up, for two
 * different stored shapes. Each test builds its own records, so no state is shared between them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "link/basket/BasketRecord.h"
#include "link/CanStoreFoodObj.h"
#include "link/FoodTypeObject.h"
#include "link/GongGuanCurState.h"
#include "link/GongGuanList.h"
#include "link/OKFolioObject.h"
#include "link/OKFoodObject.h"
#include "link/OKPackChild.h"
#include "link/OKPackChildFood.h"
#include "link/OKSelectFood.h"
#include "link/OKSelectFoodObject.h"
#include "link/ObjRoomType.h"
#include "link/basket/RoomOrder.h"
#include "platform/core/Json.h"

namespace kt {
namespace {

TEST(InRoomRecords, UnsetIsDistinctFromEmpty) {
  OKFolioObject line;
  EXPECT_FALSE(line.Monad().has_value());  // must be set before a line is submitted
  EXPECT_EQ(line.FoodNo(), "");
  // Numeric-looking fields default to "0", not "", so a fresh line reads as quantity zero rather
  // than as missing.
  EXPECT_EQ(line.Quantity(), "0");
  EXPECT_EQ(line.AutoFreeCount(), "0");
  EXPECT_EQ(line.VipPrice(), "0");

  // An empty string is a set value, distinct from unset; passing std::nullopt clears it again.
  line.setMonad("");
  ASSERT_TRUE(line.Monad().has_value());
  EXPECT_EQ(*line.Monad(), "");
  line.setMonad(std::nullopt);
  EXPECT_FALSE(line.Monad().has_value());

  OKFoodObject food;
  EXPECT_EQ(food.No(), "");
  EXPECT_EQ(food.IfFlowerItem(), "0");
  EXPECT_FALSE(food.FoodImageModifyTime().has_value());
  EXPECT_FALSE(food.Str5().has_value());
  EXPECT_FALSE(food.Level().has_value());
}

TEST(InRoomRecords, BasketHasItsOwnEmptyListsAndNoMessage) {
  OKSelectFoodObject basket;
  EXPECT_FALSE(basket.ErrorMsg().has_value());
  EXPECT_EQ(basket.ErrorCode(), "");
  EXPECT_TRUE(basket.foodSetArray().empty());
  EXPECT_TRUE(basket.oldChoiceArray().empty());

  // Lines are shared: a screen editing a line edits the basket's line.
  auto line = std::make_shared<OKFolioObject>();
  // The basket stores the same shared object, so the quantity set after the push_back is what the
  // basket reads back.
  basket.foodSetArray().push_back(line);
  line->setQuantity("3");
  EXPECT_EQ(basket.foodSetArray().front()->Quantity(), "3");
  // Adding to foodSetArray leaves the other list untouched.
  EXPECT_TRUE(basket.oldChoiceArray().empty());

  // A second basket starts with its own empty list, so lists are not shared between instances.
  OKSelectFoodObject other;
  EXPECT_TRUE(other.foodSetArray().empty());
}

TEST(InRoomRecords, PackageGroupsAndDishes) {
  OKPackChild group;
  EXPECT_EQ(group.SetID(), "0");
  EXPECT_EQ(group.SetSumCount(), "0");
  EXPECT_EQ(group.SetItemName(), "");
  EXPECT_FALSE(group.SetNote().has_value());
  EXPECT_FALSE(group.isSelected());
  EXPECT_FALSE(group.Flag());
  EXPECT_EQ(group.CanSelectCount(), 0);
  EXPECT_EQ(group.SelectedCount(), 0);
  // 3 × 5,000,000,000 = 15,000,000,000 is past the 32-bit range, so the count must keep all 64
  // bits.
  group.setCanSelectCount(int64_t{3} * 5000000000LL);
  EXPECT_EQ(group.CanSelectCount(), 15000000000LL);

  OKPackChildFood dish;
  EXPECT_EQ(dish.FoodNo(), "0");  // not ""
  EXPECT_EQ(dish.SetID(), "");
  EXPECT_FALSE(dish.Count().has_value());
  EXPECT_FALSE(dish.SetItemsDataCount().has_value());
  // SelectedCount is a plain integer, unlike the text fields above.
  dish.setSelectedCount(2);
  EXPECT_EQ(dish.SelectedCount(), 2);
}

TEST(InRoomRecords, StaffAndCategoryRecordsStartEmpty) {
  GongGuanList staff;
  EXPECT_EQ(staff.DangAnID(), "");
  EXPECT_EQ(staff.State(), "");
  GongGuanCurState state;
  EXPECT_EQ(state.MingRiZhiJieDingFang_ID(), "");
  FoodTypeObject type;
  EXPECT_EQ(type.Choise(), "");
}

// Read back as an empty bill, it would be called taken on any bill holding its dish.
TEST(BasketRecords, ABillThatCouldNotBeCheckedStaysSoAcrossAStop) {
  // One stored form is the JSON of BillCounts::none(); the other is an array naming a dish with no
  // counts. Both must decode to counts that keep the order unknown.
  for (const std::string& stored : {*core::Json::serialize(encodeBillCounts(BillCounts::none())),
                                   std::string(R"([{"name":"干锅花菜"}])")}) {
    RoomOrder order;
    // The order is restored with an empty first argument and one blank line, so only the decoded
    // counts decide whether it stays unknown.
    order.restoreUnknown("", {std::make_shared<OKFolioObject>()}, decodeBillCounts(*core::Json::parse(stored)));
    EXPECT_TRUE(order.hasUnknown()) << stored;
    EXPECT_FALSE(order.canLookUp()) << stored;
  }
}

TEST(RetiredOrderRecords, Defaults) {
  OKSelectFood record;
  // These six fields of the retired record default to "0".
  for (const Text* zero : {&record.ErrorCode(), &record.MultFreeCount(), &record.FoodNo(), &record.Flag(),
                           &record.IfPack(), &record.IfPackChild()}) {
    EXPECT_EQ(*zero, "0");
  }
  // These six default to "", Quantity among them, unlike OKFolioObject whose Quantity starts as
  // "0".
  for (const Text* empty : {&record.HasMultFreeItems(), &record.Quantity(), &record.PrinterType(),
                            &record.AutoFreeCount(), &record.Note(), &record.Monad()}) {
    EXPECT_EQ(*empty, "");
  }
  ObjRoomType roomType;
  EXPECT_EQ(roomType.id(), "");
  // setId round-trips.
  roomType.setId("7");
  EXPECT_EQ(roomType.id(), "7");
  CanStoreFoodObj stored;
  EXPECT_EQ(stored.LimitDaysOfOpen(), "");
}

}  // namespace
}  // namespace kt
