// The baskets and the store's records: whatever comes into the store's memory joins the basket of
// its room, before the lines put in meanwhile, and is kept from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/basket/BasketRecord.h"
#include "link/FaultyDisk.h"
#include "link/MsgCodes.h"
#include "link/RoomLinkFixture.h"
#include "link/basket/BasketStore.h"
#include "link/basket/StoreFixture.h"
#include "venue/Gate.h"
#include "platform/core/Clock.h"
#include "support/RunUntil.h"

namespace kt::testing {
namespace {

class BasketsTest : public RoomLinkTest {
 protected:
  static std::shared_ptr<OKFolioObject> line(const char* dish) {
    auto l = std::make_shared<OKFolioObject>();
    l->setFoodNo(std::string(dish));
    l->setQuantity(std::string("1"));
    return l;
  }
  static std::vector<std::string> dishes(const std::shared_ptr<OKSelectFoodObject>& basket) {
    std::vector<std::string> found;
    for (const auto& l : basket->foodSetArray()) found.push_back(l->FoodNo().value_or(""));
    return found;
  }
  static void passTime(double seconds) {
    for (const double end = core::Clock::now() + seconds; core::Clock::now() < end;) {
      core::Clock::advance(1);
      support::drainMainLoop();
    }
  }
};

// The data folder is a link to storage mounted a few seconds after the start: the basket made
// meanwhile gets the line kept at the last stop once the store is read, before the line put in
// meanwhile, and keeps both across a restart.
TEST_F(BasketsTest, ABasketKeptOnStorageMountedLateJoinsTheBasketMadeMeanwhile) {
  core::Value kept{core::Value::Dictionary{{"stage", "none"}}};
  kept.set("lines", encodeFolioLines({line("A")}));
  ASSERT_TRUE(BasketStore::sharedInstance().save("8001", kept));
  BasketStore::resetSharedInstanceForTesting();
  const std::filesystem::path data = std::filesystem::path(BasketStore::path()).parent_path();
  const std::filesystem::path mount = data.parent_path() / "mount";
  std::filesystem::rename(data, data.parent_path() / "card");
  std::filesystem::create_directory_symlink(mount / "card", data);

  room().setRoomNo(std::string("8001"));
  auto basket = handle().getTmpSelectFood();
  ASSERT_NE(basket, nullptr);
  basket->appendLines({line("B")});
  passTime(3);
  EXPECT_FALSE(BasketStore::sharedInstance().isRead());
  std::filesystem::create_directory(mount);
  std::filesystem::rename(data.parent_path() / "card", mount / "card");
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(dishes(basket), (std::vector<std::string>{"A", "B"}));

  SocketDataHandle::resetSharedInstanceForTesting();
  room().setRoomNo(std::string("8001"));
  EXPECT_EQ(dishes(handle().getTmpSelectFood()), (std::vector<std::string>{"A", "B"}));
}

// A file set aside by an earlier run holds an order of unknown outcome (dish X) and cannot be read
// at the start. The guest puts B in the basket and confirms; the file is read while the bill
// before the order is awaited: X joins the basket as an order of unknown outcome, that bill looks
// it up (X is not on it), the order that goes out holds B alone, and X is the guest's again, said.
TEST_F(BasketsTest, AnOrderOfUnknownOutcomeArrivingWhileAConfirmationWaitsIsLookedUpAndNotSentWithIt) {
  FaultyDisk disk;
  BasketStore::resetSharedInstanceForTesting();
  BasketStoreTest::keepBeside(".unreadable", {{"8001", BasketStoreTest::orderOf({"X"}, "unknown")}});
  disk.failReads(".unreadable");
  room().setRoomNo(std::string("8001"));
  auto basket = handle().getTmpSelectFood();
  basket->appendLines({line("B")});
  ASSERT_NO_FATAL_FAILURE(startServer());
  link().initConnect();
  ASSERT_TRUE(runUntil([] { return link().isConnect(); }, 10));
  handle().baskets().bookingCame("8001", "M1");
  venue::Reply bill;
  bill.fields = std::vector<std::string>(25, "");
  bill.fields[0] = "0";
  bill.fields[8] = "0.00";
  bill.gate = std::make_shared<venue::Gate>();
  server.setReply(MsgFolio, bill);
  server.setReply(MsgConfirmInputFood, {"0", "OK"});
  ASSERT_EQ(handle().placeOrder("1234"), SocketDataHandle::OrderPlacing::Sent);
  ASSERT_TRUE(runUntil([&] { return bill.gate->waitForArrived(1, 0); }, 10));

  disk.failReads("");
  passTime(BasketStore::kRetryCap);
  EXPECT_EQ(dishes(basket), (std::vector<std::string>{"B", "X"}));
  EXPECT_TRUE(basket->order().hasUnknown() && basket->order().isLookingUp());
  bill.gate->open();
  ASSERT_TRUE(runUntil([&] { return dishes(basket) == std::vector<std::string>{"X"}; }, 10));
  EXPECT_FALSE(basket->order().hasUnknown());
  // X is the guest's again, and the guest is told so.
  EXPECT_EQ(basket->order().notice(), std::optional<std::string>(SocketDataHandle::OrderNotTakenText));
  std::vector<std::vector<std::string>> orders;
  for (const auto& frame : server.frames())
    if (frame.code == MsgConfirmInputFood) orders.push_back(frame.fields);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_NE(std::find(orders[0].begin(), orders[0].end(), "B"), orders[0].end());
  EXPECT_EQ(std::find(orders[0].begin(), orders[0].end(), "X"), orders[0].end());
}

}  // namespace
}  // namespace kt::testing
