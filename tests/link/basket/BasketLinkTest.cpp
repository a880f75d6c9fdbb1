// The baskets on a link of the test's own, with no hub: every request goes out and every word to
// the screens comes out through it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "link/OKSelectFoodObject.h"
#include "link/basket/BasketLink.h"
#include "link/basket/OrderTexts.h"
#include "link/basket/RoomBaskets.h"
#include "link/basket/StoreFixture.h"

namespace kt {
namespace {

class OwnLink final : public BasketLink {
 public:
  uint64_t sendBill() override { return write("bill"); }
  uint64_t sendRoomState() override { return write("room state"); }
  uint64_t sendOrder(const std::string& password, const std::string& amount, const FolioList& lines) override {
    // What the store holds as the order's bytes go.
    stageAtOrder = (*BasketStore::sharedInstance().load("8808"))["stage"].stringValue();
    return write("order " + password + " " + amount + " " + std::to_string(lines.size()));
  }
  // Every request written awaits its answer.
  bool isAwaited(uint64_t ticket) const override { return ticket > 0 && ticket <= written.size(); }
  bool isRoomStateAwaited() const override { return false; }
  void keepFor(uint64_t ticket) override { kept.insert(ticket); }
  void orderOut(uint64_t ticket) override { out.insert(ticket); }
  bool canSend() const override { return true; }
  bool isConnected() const override { return true; }
  bool isLeft() const override { return left; }
  std::string currentRoom() const override { return "8808"; }
  void basketsRead() override { told.push_back("read"); }
  void orderLookedUp(bool found) override { told.push_back(found ? "found" : "looked up"); }
  void orderAnswered(const std::string& message) override { told.push_back("answered " + message); }
  bool keepsOutcomes() const override { return false; }
  bool tellOutcome(bool, const char* notice) override {
    told.push_back(notice);
    return true;
  }
  void tellTrouble(const char* notice) override { told.push_back(notice); }
  uint64_t write(const std::string& request) {
    written.push_back(request);
    return written.size();
  }

  std::vector<std::string> written, told;
  std::set<uint64_t> kept, out;
  std::string stageAtOrder;
  bool left = false;
};

using BasketLinkTest = BasketStoreTest;

TEST_F(BasketLinkTest, AnOrderGoesOutOnTheLinkGivenAndItsOutcomeIsToldThroughIt) {
  OwnLink link;
  RoomBaskets baskets(link);
  baskets.basket("8808")->foodSetArray() = decodeFolioLines(basketOf({"A", "B"})["lines"]);
  ASSERT_EQ(baskets.placeOrder("8808", "1234"), RoomBaskets::OrderPlacing::Sent);
  EXPECT_EQ(link.written, std::vector<std::string>{"bill"});
  EXPECT_EQ(link.kept, std::set<uint64_t>{1});

  // A whole bill with no line on it.
  std::vector<std::string> bill(27, "0");
  bill[1] = "109";
  baskets.billCame(1, bill);
  ASSERT_EQ(link.written, (std::vector<std::string>{"bill", "order 1234 0.00 2"}));
  EXPECT_EQ(link.stageAtOrder, "out");
  EXPECT_EQ(link.out, std::set<uint64_t>{2});
  EXPECT_EQ(link.told, std::vector<std::string>{"looked up"});

  // Answered while the guest is among the songs: the outcome waits for the first food screen.
  link.left = true;
  EXPECT_TRUE(baskets.orderAnswered(2, {"", "114", "0"}));
  EXPECT_TRUE(baskets.basket("8808")->foodSetArray().empty());
  EXPECT_EQ(link.told, (std::vector<std::string>{"looked up", "answered "}));
  ASSERT_TRUE(baskets.hasUntoldOutcome());
  EXPECT_STREQ(baskets.takeUntoldOutcome()->notice, OrderTexts::OrderAcceptedNotice);
  EXPECT_EQ(link.written.size(), 2u);  // no room state asked while the guest is away
}

}  // namespace
}  // namespace kt
