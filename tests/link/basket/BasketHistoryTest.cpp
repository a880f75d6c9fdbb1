// Random histories of a room's basket: lines put in and deleted, orders written, lost, answered and
// settled on the bill, bookings changing, and the records of any moment kept beside the store (in
// waiting files, their temporary twins and files set aside) to be taken in at later starts, with
// renames failing between. Whatever is taken in, however often and in whatever order, the basket
// shows every line the guest holds once, no line of another booking, and no line is ever taken
// by two orders, nor taken without having gone out. Each line is a dish of its own, so its dish
// names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/RoomLinkFixture.h"
#include "link/basket/BasketStore.h"
#include "link/basket/StoreFixture.h"
#include "platform/core/Clock.h"
#include "support/RunUntil.h"

namespace kt::testing {
namespace {

constexpr const char* kRoom = "8001";

class BasketHistoryTest : public RoomLinkTest {
 protected:
  void SetUp() override {
    BasketStore::resetSharedInstanceForTesting();
    room().setRoomNo(std::string(kRoom));
    handle().baskets().bookingCame(kRoom, m_booking);
  }
  void TearDown() override {
    renamesFail = false;
    BasketStore::resetSharedInstanceForTesting();
  }

  static std::shared_ptr<OKSelectFoodObject> basket() { return handle().getTmpSelectFood(); }
  static void passTime(double seconds) {
    for (const double end = core::Clock::now() + seconds; core::Clock::now() < end;) {
      core::Clock::advance(1);
      support::drainMainLoop();
    }
  }
  size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  // The basket's lines the guest may order or delete: neither held by an order nor unchecked.
  FolioList plainLines() {
    FolioList plain;
    for (const auto& line : basket()->foodSetArray())
      if (!basket()->isHeld(line.get()) && !basket()->isUnchecked(line.get())) plain.push_back(line);
    return plain;
  }

  void step() {
    auto b = basket();
    RoomOrder& order = b->order();
    switch (pick(10)) {
      case 0:
      case 1: {
        auto line = std::make_shared<OKFolioObject>();
        line->setFoodNo("D" + std::to_string(++m_dishes));
        line->setFoodName(*line->FoodNo());
        line->setQuantity(std::string("1"));
        b->appendLines({line});
        m_live.insert(*line->FoodNo());
        m_bookingOf[*line->FoodNo()] = m_booking;
        break;
      }
      case 2: {
        // A plain line, or one of an order of unknown outcome (the staff said it was not taken).
        FolioList deletable = plainLines();
        for (const auto& line : order.hasUnknown() ? order.lines() : FolioList())
          if (std::find(b->foodSetArray().begin(), b->foodSetArray().end(), line) != b->foodSetArray().end())
            deletable.push_back(line);
        if (!deletable.empty()) {
          const auto line = deletable[pick(deletable.size())];
          m_live.erase(*line->FoodNo());
          b->removeLines({line});
        }
        break;
      }
      case 3:
        if (const FolioList plain = plainLines(); !order.isPending() && !order.hasUnknown() && !plain.empty()) {
          FolioList sent;
          for (const auto& line : plain)
            if (chance(60)) sent.push_back(line);
          if (sent.empty()) sent.push_back(plain.front());
          for (const auto& line : sent) m_sent.insert(*line->FoodNo());
          order.written(sent, BillCounts());
          handle().baskets().basketsChanged();
        }
        break;
      case 4:
        if (order.isOut() && chance(50)) {
          order.lost();
        } else if (order.isOut()) {
          const bool taken = chance(50);
          if (taken) {
            for (const auto& line : order.lines()) {
              ++m_taken[*line->FoodNo()];
              m_live.erase(*line->FoodNo());
            }
            b->orderAccepted();
          } else {
            b->orderEnded();
          }
        } else if (order.hasUnknown()) {
          // Looked up on a whole bill: holding the order's lines, or without them.
          const BillCounts bill = chance(50) ? RoomOrder::countsOf(order.lines()) : BillCounts();
          order.lookingUp(7);
          FolioList settled;
          if (order.billCame(7, bill, &settled) == RoomOrder::Settled::Accepted) {
            for (const auto& line : settled) {
              ASSERT_TRUE(m_sent.count(*line->FoodNo())) << "a dish never ordered found on the bill";
              ++m_taken[*line->FoodNo()];
              m_live.erase(*line->FoodNo());
            }
            b->removeLines(settled);
          }
        }
        handle().baskets().basketsChanged();
        break;
      case 5:
        if (auto kept = BasketStore::sharedInstance().load(kRoom)) m_snapshots.push_back(*kept);
        break;
      case 6:
        if (!m_snapshots.empty()) keepBeside(m_snapshots[pick(m_snapshots.size())]);
        break;
      case 7:
      case 8:
        restart();
        break;
      case 9:
        if (!order.isOut() && chance(30)) {
          m_booking = "M" + std::to_string(++m_bookings);
          handle().baskets().bookingCame(kRoom, m_booking);
          m_live.clear();
        }
        break;
    }
  }
  // A record of some moment kept beside the store: as another run's waiting file (with, at times,
  // its temporary twin left by a stop), or in a file set aside.
  void keepBeside(const core::Value& record) {
    const std::string name = "h" + std::to_string(++m_files);
    if (chance(50)) {
      const std::string path = BasketStore::path() + ".waiting-" + name;
      const std::string text = BasketStoreTest::waitingText({{kRoom, record}});
      std::ofstream(path) << text;
      if (chance(50)) std::ofstream(path + ".tmp") << text;
    } else {
      BasketStoreTest::keepBeside(".unreadable-" + name, {{kRoom, record}});
    }
  }
  void restart() {
    renamesFail = chance(30);
    SocketDataHandle::resetSharedInstanceForTesting();
    BasketStore::resetSharedInstanceForTesting();
    room().setRoomNo(std::string(kRoom));
    basket();
    handle().baskets().bookingCame(kRoom, m_booking);
    passTime(BasketStore::kRetryCap);
    renamesFail = false;
    passTime(BasketStore::kRetryCap);
  }

  void expectHeld(const std::string& when) {
    std::multiset<std::string> shown;
    for (const auto& line : basket()->foodSetArray()) shown.insert(line->FoodNo().value_or(""));
    for (const std::string& id : shown) {
      ASSERT_EQ(shown.count(id), 1u) << when << ": a line shown twice";
      ASSERT_EQ(m_bookingOf[id], m_booking) << when << ": a line of another booking";
    }
    ASSERT_EQ(std::set<std::string>(shown.begin(), shown.end()), m_live) << when;
    for (const auto& [id, times] : m_taken) ASSERT_LE(times, 1) << when << ": a line taken twice";
  }

  std::mt19937 m_random;
  std::string m_booking = "M1";
  int m_bookings = 1;
  int m_dishes = 0;
  int m_files = 0;
  std::set<std::string> m_live;
  std::map<std::string, std::string> m_bookingOf;
  std::map<std::string, int> m_taken;
  std::set<std::string> m_sent;
  std::vector<core::Value> m_snapshots;
};

TEST_F(BasketHistoryTest, WhatIsTakenInTwiceChangesNothing) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    m_random.seed(seed);
    for (int n = 0; n < 60; ++n) {
      step();
      ASSERT_NO_FATAL_FAILURE(expectHeld("seed " + std::to_string(seed) + ", step " + std::to_string(n)));
    }
    // A last start takes in whatever is still beside the store.
    restart();
    ASSERT_NO_FATAL_FAILURE(expectHeld("seed " + std::to_string(seed) + ", at the end"));
  }
}

}  // namespace
}  // namespace kt::testing
