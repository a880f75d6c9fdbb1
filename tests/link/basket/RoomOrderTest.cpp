#include "link/basket/RoomOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/OKFolioObject.h"

namespace kt {
namespace {

std::shared_ptr<OKFolioObject> line(const std::string& name, const std::string& price, const std::string& quantity,
                                    const std::string& flag = "N", const std::string& packChild = "0") {
  auto l = std::make_shared<OKFolioObject>();
  l->setFoodName(name);
  l->setPrice(price);
  l->setQuantity(quantity);
  l->setFlag(flag);
  l->setIfPackChild(packChild);
  return l;
}

// The counts of a whole bill whose food amount is its lines' sum plus `unlisted` cents.
BillCounts bill(const FolioList& lines, int64_t unlisted = 0) {
  BillCounts counts = RoomOrder::countsOf(lines);
  counts.unlisted = unlisted;
  return counts;
}

// The bill before the order: the room fee, and one 干锅花菜 ordered earlier.
const FolioList kBefore = {line("包房费", "300.00", "1"), line("干锅花菜", "32.00", "1")};

TEST(RoomOrderTest, AWholeBillProvesAnOrderTakenOnlyWhenEveryLineOfItHasGrownByItsQuantity) {
  const BillCounts before = bill(kBefore);
  const BillCounts order = bill({line("干锅花菜", "32", "2"), line("可乐", "0", "1", "N", "1"),
                                                line("果盘", "18.5", "1", "F")});

  // The server adds lines of its own, its price written its own way.
  FolioList added = kBefore;
  for (const auto& l : {line("干锅花菜", "32.00", "2"), line("可乐", "0.00", "1", "N", "1"), line("果盘", "18.50", "1", "F")})
    added.push_back(l);
  EXPECT_EQ(RoomOrder::proves(before, bill(added), order), RoomOrder::Proof::Taken);

  // Or adds to the line it had, and splits another.
  FolioList merged = {line("包房费", "300.00", "1"), line("干锅花菜", "32.00", "3"), line("可乐", "0", "1", "N", "1"),
                      line("果盘", "18.50", "1", "F")};
  EXPECT_EQ(RoomOrder::proves(before, bill(merged), order), RoomOrder::Proof::Taken);

  // One short: the dish ordered earlier does not count for this order.
  FolioList shortOne = {line("包房费", "300.00", "1"), line("干锅花菜", "32.00", "2"), line("可乐", "0", "1", "N", "1"),
                        line("果盘", "18.50", "1", "F")};
  EXPECT_EQ(RoomOrder::proves(before, bill(shortOne), order), RoomOrder::Proof::NotTaken);

  // The same dish at another price, as a free line, or outside its package is another line.
  for (const auto& other : {line("可乐", "5.00", "1"), line("可乐", "0", "1", "F"), line("可乐", "0", "1", "N", "0")}) {
    FolioList wrong = merged;
    wrong[2] = other;
    EXPECT_EQ(RoomOrder::proves(before, bill(wrong), order), RoomOrder::Proof::NotTaken) << *other->Price();
  }
  // Nothing new on the bill at all.
  EXPECT_EQ(RoomOrder::proves(before, before, order), RoomOrder::Proof::NotTaken);
  // A bill cut short (or refused, holding nothing) proves it taken where its lines hold it, never not.
  const std::pair<BillCounts, RoomOrder::Proof> cuts[] = {{bill(added), RoomOrder::Proof::Taken},
                                                           {before, RoomOrder::Proof::Unproven},
                                                           {BillCounts(), RoomOrder::Proof::Unproven}};
  for (auto [cut, proof] : cuts) {
    cut.unchecked = true;
    EXPECT_EQ(RoomOrder::proves(before, cut, order), proof) << cut.size();
  }
}

// A venue that leaves the tablet's own lines off its bill still charges them: the lines alone
// would "prove" the order not taken, and it would be sent (and charged) again.
TEST(RoomOrderTest, AnOrderWhoseChargeTheMoneyOnNoLineHoldsIsNotProvenNotTaken) {
  const BillCounts order = bill({line("干锅花菜", "30.00", "1")});
  // The bill before held 20.00 on no line; the look-up's bill lists the same lines for 50.00.
  EXPECT_EQ(RoomOrder::proves(bill(kBefore, 2000), bill(kBefore, 5000), order), RoomOrder::Proof::Unproven);
  // Grown by less than the order, the difference is something else: not taken.
  EXPECT_EQ(RoomOrder::proves(bill(kBefore, 2000), bill(kBefore, 2500), order), RoomOrder::Proof::NotTaken);
  // Where either bill's amount could not be read, the missing lines prove nothing.
  BillCounts unread = bill(kBefore);
  unread.unlisted.reset();
  EXPECT_EQ(RoomOrder::proves(unread, bill(kBefore), order), RoomOrder::Proof::Unproven);
  EXPECT_EQ(RoomOrder::proves(bill(kBefore), unread, order), RoomOrder::Proof::Unproven);
  // A free order charges nothing: its lines alone tell.
  EXPECT_EQ(RoomOrder::proves(unread, unread, bill({line("果盘", "18.50", "1", "F")})), RoomOrder::Proof::NotTaken);
}

TEST(RoomOrderTest, AConfirmationWaitsForItsBillAndALostOrderIsLookedUpAgainstThatBill) {
  const FolioList lines = {line("干锅花菜", "32.00", "1")};
  FolioList settled;

  // Confirmed: its lines are held, but nothing is out until the bill before it has come.
  RoomOrder order;
  order.confirm(lines, "1234", 7);
  EXPECT_TRUE(order.isSent(lines[0].get()));
  EXPECT_FALSE(order.isOut());
  order.dropConfirmation();
  EXPECT_FALSE(order.isSent(lines[0].get()));
  EXPECT_EQ(order.stage(), RoomOrder::Stage::None);

  // Written with that bill: its loss makes its outcome unknown until a look-up's bill says.
  order.written(lines, bill(kBefore));
  EXPECT_TRUE(order.lost());
  EXPECT_TRUE(order.isUnknown(lines[0].get()));
  EXPECT_FALSE(order.isSent(lines[0].get()));
  order.lookingUp(11);
  EXPECT_EQ(order.billCame(10, bill(kBefore), &settled), RoomOrder::Settled::Nothing);
  // A whole bill without it: it was not taken, and its line is a plain line again.
  EXPECT_EQ(order.billCame(11, bill(kBefore), &settled), RoomOrder::Settled::NotOnBill);
  EXPECT_FALSE(order.isUnknown(lines[0].get()));
  EXPECT_EQ(order.stage(), RoomOrder::Stage::None);

  // Lost again, then confirmed again with a line added: the confirmation's bill is the look-up's,
  // and the line of unknown outcome reads as such until it has come.
  order.written(lines, bill(kBefore));
  order.lost();
  const FolioList more = {lines[0], line("麻婆豆腐", "28.00", "1")};
  order.confirm(more, "1234", 13);
  EXPECT_EQ(order.lookupTicket(), 13u);
  EXPECT_TRUE(order.isUnknown(lines[0].get()));
  EXPECT_TRUE(order.isSent(more[1].get()));
  FolioList grown = kBefore;
  grown.push_back(line("干锅花菜", "32.00", "1"));
  EXPECT_EQ(order.billCame(13, bill(grown), &settled), RoomOrder::Settled::Accepted);
  EXPECT_EQ(settled, lines);
  EXPECT_EQ(order.stage(), RoomOrder::Stage::None);
  EXPECT_TRUE(order.isConfirmed());
}

// A front-desk line of "1.5" made every bill unusable, although it touches one dish only.
TEST(RoomOrderTest, ADishWhoseQuantityCannotBeReadProvesNothingOfItselfOnly) {
  const FolioList beer = {line("扎啤", "40.00", "1.5")};
  const FolioList lines = {line("干锅花菜", "32.00", "1")};
  FolioList before = kBefore;
  before.push_back(beer[0]);
  FolioList grown = before;
  grown.push_back(lines[0]);
  const BillCounts counts = bill(before);
  EXPECT_TRUE(counts.isUnknown(bill({line("扎啤", "40", "1")}).begin()->first));
  EXPECT_EQ(RoomOrder::proves(counts, bill(grown), bill(lines)), RoomOrder::Proof::Taken);
  EXPECT_EQ(RoomOrder::proves(counts, counts, bill(lines)), RoomOrder::Proof::NotTaken);

  // An order of that dish and another: the other tells whether it was not taken, never that it was.
  const BillCounts both = bill({lines[0], line("扎啤", "40.00", "1")});
  EXPECT_EQ(RoomOrder::proves(counts, bill(grown), both), RoomOrder::Proof::Unproven);
  EXPECT_EQ(RoomOrder::proves(counts, counts, both), RoomOrder::Proof::NotTaken);
  // Nor a bill read at all, or a price that is no money.
  EXPECT_TRUE(bill({line("干锅花菜", "3２", "1")}).isUnknown(bill(lines).begin()->first));

  // Such an order lost after a whole bill, its look-up meeting a whole bill: no bill will settle it.
  RoomOrder order;
  order.written({lines[0], line("扎啤", "40.00", "1")}, counts);
  order.lost();
  ASSERT_TRUE(order.canLookUp());
  order.lookingUp(4);
  FolioList settled;
  EXPECT_EQ(order.billCame(4, bill(grown), &settled), RoomOrder::Settled::CannotLookUp);
  EXPECT_FALSE(order.canLookUp());
}

TEST(RoomOrderTest, TheAmountIsWhatTheBasketShowsAndSends) {
  EXPECT_EQ(RoomOrder::amountText({line("a", "12.5", "2"), line("b", "0", "3", "N", "1"), line("c", "8", "1", "F")}),
            "25.00");
  EXPECT_EQ(RoomOrder::amountText({}), "0.00");
}

}  // namespace
}  // namespace kt
