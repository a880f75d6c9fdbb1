#include "link/basket/BasketMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/SocketDataHandle.h"
#include "link/basket/StoreFixture.h"

namespace kt {
namespace {

using BasketMergeTest = BasketStoreTest;
using Action = BasketMerge::Action;
using Dishes = std::vector<std::string>;

// Every cell of the merge's table: the basket A (of each kind) meets the record X (of each kind).
// What the basket holds after (its stage, its dishes, those of its order) and the words it gets.
TEST_F(BasketMergeTest, EveryCellOfTheTable) {
  const core::Value baskets[] = {core::Value(), basketOf({"A"}), basketOf({"A"}, "confirmed"), orderOf({"A"}, "out"),
                                 orderOf({"A"}, "unknown")};
  const core::Value records[] = {basketOf({"X"}), orderOf({"X"}, "out"), orderOf({"X"}, "unknown"),
                                 basketOf({"X"}, "confirmed"), basketOf({"X"}, "paid")};
  struct Cell {
    Action action;
    const char* stage;
    Dishes dishes;
    Dishes order;
  };
  const Dishes A{"A"}, X{"X"}, AX{"A", "X"}, none;
  const Action T = Action::Take, O = Action::TakeOrder, W = Action::TakeOrderAndWait, S = Action::TakeStopped,
               L = Action::LeaveInFile, K = Action::KeepAside;
  const Cell table[5][5] = {
      //            lines                      out                             unknown                          confirmed                    undecodable
      /* empty */ {{T, "none", X, none}, {O, "unknown", X, X}, {O, "unknown", X, X}, {S, "none", X, none}, {K, "none", none, none}},
      /* lines */ {{T, "none", AX, none}, {O, "unknown", AX, X}, {O, "unknown", AX, X}, {S, "none", AX, none}, {K, "none", A, none}},
      /* conf. */ {{T, "confirmed", AX, none}, {W, "unknown", AX, X}, {W, "unknown", AX, X}, {S, "confirmed", AX, none}, {K, "confirmed", A, none}},
      /* out   */ {{T, "out", AX, A}, {L, "out", A, A}, {L, "out", A, A}, {S, "out", AX, A}, {K, "out", A, A}},
      /* unkn. */ {{T, "unknown", AX, A}, {L, "unknown", A, A}, {L, "unknown", A, A}, {S, "unknown", AX, A}, {K, "unknown", A, A}},
  };
  // An order out at the stop is news; one of unknown outcome without its notice was told already.
  const char* const notices[] = {nullptr, SocketDataHandle::OrderUnknownText, nullptr,
                                 SocketDataHandle::OrderStoppedText, nullptr};
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 5; ++column) {
      const Cell& cell = table[row][column];
      const BasketMerge merge = BasketMerge::merge(baskets[row], records[column]);
      const core::Value& after = merge.after();
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      EXPECT_EQ(merge.action(), cell.action);
      EXPECT_EQ(after["stage"], core::Value(cell.stage));
      EXPECT_EQ(dishesOf(after), cell.dishes);
      EXPECT_EQ(orderDishesOf(after), cell.order);
      // The basket takes what its record after says.
      EXPECT_EQ(merge.lines().size(), merge.joins() ? 1u : 0u);
      EXPECT_EQ(merge.orderLines().size(), cell.action == O || cell.action == W ? 1u : 0u);
      const char* notice = merge.joins() ? notices[column] : nullptr;
      EXPECT_EQ(after["notice"], notice ? core::Value(notice) : core::Value());
    }
}

}  // namespace
}  // namespace kt
