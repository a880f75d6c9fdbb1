#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/basket/RoomOrder.h"
#include "platform/core/WeakPtr.h"

namespace core {
class Observation;
class Value;
}  // namespace core

namespace kt {

class BasketLink;
class BasketMerge;
class OKSelectFoodObject;

// Every room's basket and the whole life of its order, in one owner: the confirmation, the bill
// before the order, the order written, its answer, its loss, its look-up on the bill, the
// booking the basket belongs to, and the record kept in the basket store across a restart.
//
// Every change of a basket or of its order is written to the store by this owner. Write-ahead:
// an order's bytes go out only once its "out" state is on the disk (a synced save); where that
// save fails, nothing is sent, its lines stay unordered and the guest is told the order could not
// be recorded. A basket read back at the start holds lines that may be the last booking's: they
// are not ordered until the room state of the current connection names the booking, and a
// confirmation asks for that room state before the bill. Whether the store is read and whether
// it takes orders are the store's own state (BasketStore::health()): nothing is ordered from a
// basket before its kept record has joined it, nor while no store can be written.
//
// The link's hub hands it the replies and connection changes, and the link (BasketLink) its
// requests go out on and what it tells the screens goes through; the screens call its operations
// and read the baskets, and keep no copy of an order's state. Main thread only.
class RoomBaskets {
 public:
  enum class OrderPlacing {
    Sent,          // the bill before it has been asked for; the order goes out with its answer
    LookingUp,     // the same, and that bill also looks up lines of an order whose answer was lost
    NotConnected,  // nothing written
    BeingRead,     // the basket kept at the last stop is still being read: nothing written
    NotKept,       // no store can be written, so no order can be written ahead: nothing written
    Nothing,       // no room, an order on its way already, nothing to order, or lines of unknown
                   // outcome that cannot be looked up (the guest is told)
  };

  // The first wait before a refused bill is asked for again; it doubles at each refusal.
  static constexpr double kRefusedBillDelay = 1.0;
  // The guest confirmed lines of unknown outcome, and the bill did not settle them (refused, or
  // cut short): nothing went out, and a later bill may settle them.
  static constexpr const char* UnknownUnsettledText =
      "账单暂未能读取，标为“结果未知”的菜品尚未核对，本次未落单，请稍后再试。";

  // `link` outlives the baskets.
  explicit RoomBaskets(BasketLink& link);
  ~RoomBaskets();
  RoomBaskets(const RoomBaskets&) = delete;
  RoomBaskets& operator=(const RoomBaskets&) = delete;

  // The basket of `room`, read back from the store (or made empty) on the first request.
  std::shared_ptr<OKSelectFoodObject> basket(const std::string& room);
  const std::map<std::string, std::shared_ptr<OKSelectFoodObject>>& baskets() const { return m_baskets; }

  // ---- The guest ----
  OrderPlacing placeOrder(const std::string& room, const std::string& password);
  // Asks for the room's bill to look up the room's order of unknown outcome, unless a look-up is
  // out, or the link cannot carry it. A connection made or a room state come asks once per
  // connection; the guest opening the basket (`byGuest`) asks again after a bill that proved
  // nothing. Answers whether one is out now.
  bool lookUpUnknownOrder(const std::string& room, bool byGuest = false);
  // A screen changed baskets (lines added, deleted, chosen): their records are written.
  void basketsChanged();

  // ---- The link ----
  // A connection came or went: what awaited an answer on the one before is lost.
  void connectionChanged();
  // A bill (109): the bill before an order, a look-up's answer, or both.
  void billCame(uint64_t ticket, const std::vector<std::string>& parts);
  // An order's answer (114); false when it answers no order of ours.
  bool orderAnswered(uint64_t ticket, const std::vector<std::string>& parts);
  // The room state named the room's booking.
  void bookingCame(const std::string& room, const std::string& booking);

  // ---- Telling the guest ----
  // Tells the screen in front how an order ended, unless it tells it itself; kept for the next
  // food screen while the guest is among the songs.
  void tellOutcome(bool accepted, const char* notice);
  // An outcome settled while the guest was among the songs, not yet told.
  struct Outcome {
    bool accepted;
    const char* notice;
  };
  // The short notice of an outcome was said on a screen in front: the room's order no longer keeps
  // the notice of the same outcome for the basket screen.
  void outcomeSaid(const char* notice);
  std::optional<Outcome> takeUntoldOutcome() { return std::exchange(m_untold, std::nullopt); }
  bool hasUntoldOutcome() const { return m_untold.has_value(); }

 private:
  // Puts a record kept in the store for `room` (the one kept at the last stop, or lines that came
  // into the store later) into `basket`, before the lines it holds.
  void restore(const std::string& room, OKSelectFoodObject& basket, const core::Value& record);
  // The basket takes what a merge joined to it (BasketMerge), as the store holds it.
  void take(const std::string& room, OKSelectFoodObject& basket, const BasketMerge& merge);
  // A record kept beside the store was merged into the room's basket and is on the disk: the
  // basket takes it now.
  void arrived(const std::string& room, const BasketMerge& merge);
  // Records came into the store (its first read, a read that came late, lines taken in from beside
  // it): each basket gets what it has not yet, before the lines put in meanwhile.
  void storeRead();
  // Writes the room's record; false when it could not be written. The store tries a basket change
  // that could not be kept again by itself (a later change replacing it), and the guest is told
  // once for each trouble of the store.
  bool save(const std::string& room, const OKSelectFoodObject& basket, bool synced = false);
  // The bill before the confirmed order has come: writes the order of the confirmed lines still
  // in the basket, once its state is on the disk.
  void sendOrder(const std::string& room, OKSelectFoodObject& basket, const BillCounts& billBefore);
  // The bill of `ticket` came cut short or refused: it is asked for again, for the confirmation
  // or the look-up still waiting for it, where RoomOrder allows. Answers whether it was, and sets
  // `asked` to the request that asks it again while that awaits its answer.
  bool askBillAgain(uint64_t ticket, RoomOrder::AskAgain why, uint64_t* asked = nullptr);
  // The same for a refused bill, after a wait; answers whether it will be.
  bool askRefusedBillLater(uint64_t ticket);
  std::string currentRoom() const;

  BasketLink& m_link;
  std::map<std::string, std::shared_ptr<OKSelectFoodObject>> m_baskets;
  // The booking the room state named on the current connection, by room.
  std::map<std::string, std::string> m_namedBookings;
  // Rooms whose baskets were made before the store was read, still without their kept records.
  std::set<std::string> m_unread;
  std::unique_ptr<core::Observation> m_storeObservation;
  std::optional<Outcome> m_untold;
  // The bills asked for again after one not whole, by the request that asks again: the parts of
  // the one before, which the answer is read beside.
  std::map<uint64_t, std::vector<std::string>> m_askedAgainAfter;
  core::WeakPtrFactory<RoomBaskets> m_weakFactory{this};
};

}  // namespace kt
