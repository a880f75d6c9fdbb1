#include "link/basket/RoomBaskets.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "link/basket/BasketLink.h"
#include "link/basket/BasketMerge.h"
#include "link/basket/BasketRecord.h"
#include "link/basket/BasketStore.h"
#include "link/basket/OrderTexts.h"
#include "link/OKSelectFoodObject.h"
#include "link/RoomReplies.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"

namespace kt {

namespace {

const char* const kOrderFailedText = "提交失败";

// ---- A basket's record in the store ----
// {"booking", "lines" (the basket's lines, each with its identity), "stage" ("none", "confirmed",
//  "out", "unknown"), "orderId" and "orderLines" (the order's identity and its lines'), "billBefore"
//  (the bill's counts), "billBeforeUnknown" (the dishes of that bill whose quantity could not be
//  read, as counts of 0; absent when none), "billBeforeUnlisted" (its money on no line, in cents,
//  when it could be read), "gone" (lines that left the basket), "settled" (orders that ended),
//  "notice"}. No password and no ticket: they mean nothing after a restart. Records of earlier
//  versions (no identities; "order" as the places of its lines) are read through
//  BasketMerge::withIdentities.

core::Value basketRecord(const OKSelectFoodObject& basket) {
  const FolioList& lines = basket.foodSetArray();
  const RoomOrder& order = basket.order();
  core::Value record{core::Value::Dictionary{}};
  if (basket.Booking()) record.set("booking", core::Value(*basket.Booking()));
  record.set("lines", encodeFolioLines(lines));
  const char* stage = order.isOut()        ? "out"
                      : order.hasUnknown()  ? "unknown"
                      : order.isConfirmed() ? "confirmed"
                                            : "none";
  record.set("stage", core::Value(stage));
  if (order.isOut() || order.hasUnknown()) {
    record.set("orderId", core::Value(order.id()));
    std::vector<std::string> ids;
    for (const auto& line : order.lines())
      if (line) ids.push_back(ensureLineId(*line));
    record.set("orderLines", idsValue(ids));
  }
  if (order.billBefore()) setBillBefore(record, *order.billBefore());
  if (!basket.goneLines().empty()) record.set("gone", idsValue(basket.goneLines()));
  if (!order.settled().empty()) record.set("settled", idsValue(order.settled()));
  if (order.notice()) record.set("notice", core::Value(*order.notice()));
  return record;
}

}  // namespace

void RoomBaskets::outcomeSaid(const char* notice) {
  // The basket's notice each short notice stands for. A refusal's short notice sends the guest to
  // the basket, where its reason is said.
  static constexpr std::pair<const char*, const char*> kSaysTheSame[] = {
      {OrderTexts::OrderUnknownNotice, OrderTexts::OrderUnknownText},
      {OrderTexts::OrderUnknownUncheckedNotice, OrderTexts::OrderUnknownUncheckedText},
      {OrderTexts::OrderNotTakenNotice, OrderTexts::OrderNotTakenText},
      {OrderTexts::OrderNotSentNotice, OrderTexts::OrderNotSentText},
      {OrderTexts::OrderNotRecordedNotice, OrderTexts::OrderNotRecordedText},
  };
  // Said on a screen in front, the outcome is told there: the basket screen does not say it again,
  // in this run or after a restart.
  const std::string room = currentRoom();
  const auto found = m_baskets.find(room);
  if (found == m_baskets.end() || !found->second) return;
  RoomOrder& order = found->second->order();
  for (const auto& [shortNotice, text] : kSaysTheSame) {
    if (std::string_view(notice) != shortNotice || order.notice() != text) continue;
    order.takeNotice();
    save(room, *found->second);
  }
}

std::string RoomBaskets::currentRoom() const { return m_link.currentRoom(); }

RoomBaskets::RoomBaskets(BasketLink& link)
    : m_link(link),
      m_storeObservation(std::make_unique<core::Observation>(
          core::NotificationCenter::defaultCenter(), BasketStore::HealthChangedNotification, nullptr,
          [this](const core::Notification&) {
            BasketStore& store = BasketStore::sharedInstance();
            if (store.isRead() && (!m_unread.empty() || store.anyArrived())) storeRead();
          })) {
  // Records kept beside the store meet the baskets held here, and join them once on the disk.
  BasketStore::setBaskets({this,
                           [this](const std::string& room) -> std::optional<core::Value> {
                             const auto found = m_baskets.find(room);
                             if (found == m_baskets.end() || !found->second || m_unread.count(room)) return std::nullopt;
                             return basketRecord(*found->second);
                           },
                           [this](const std::string& room, const BasketMerge& merge) { arrived(room, merge); }});
}

RoomBaskets::~RoomBaskets() { BasketStore::setBaskets({this, nullptr, nullptr}); }

std::shared_ptr<OKSelectFoodObject> RoomBaskets::basket(const std::string& room) {
  BasketStore& store = BasketStore::sharedInstance();
  const bool read = store.isRead();
  if (read && (!m_unread.empty() || store.anyArrived())) storeRead();
  auto& basket = m_baskets[room];
  if (!basket) {
    basket = std::make_shared<OKSelectFoodObject>();
    if (read) {
      for (const core::Value& record : store.takeArrived(room)) restore(room, *basket, record);
    } else {
      // The store is not read yet (another program holds it): the basket kept at the last stop
      // joins this one once it is, and nothing is ordered for the room meanwhile.
      m_unread.insert(room);
    }
    // Lines added, chosen or deleted through the basket's own operations are written at once.
    const std::weak_ptr<OKSelectFoodObject> weak = basket;
    basket->setChangeHandler([self = m_weakFactory.weakPtr(), room, weak] {
      auto alive = weak.lock();
      if (!self || !alive) return;
      // The guest deleted every line of the order of unknown outcome: it ends, and the lines put in
      // since are plain lines, never that order's.
      alive->order().unknownDeleted(alive->foodSetArray());
      self->save(room, *alive);
    });
  }
  return basket;
}

void RoomBaskets::storeRead() {
  BasketStore& store = BasketStore::sharedInstance();
  // Every basket takes what came into memory for its room (all of it, for a basket made before the
  // first read), before anything is saved: a save may come back here.
  std::set<std::string> rooms = std::exchange(m_unread, {});
  std::map<std::string, std::vector<core::Value>> arrivals;
  for (const auto& [room, basket] : m_baskets) {
    if (!basket) continue;
    std::vector<core::Value> arrived = store.takeArrived(room);
    if (arrived.empty()) continue;
    arrivals[room] = std::move(arrived);
    rooms.insert(room);
  }
  bool any = false;
  for (const std::string& room : rooms) {
    const auto found = m_baskets.find(room);
    if (found == m_baskets.end() || !found->second) continue;
    const std::shared_ptr<OKSelectFoodObject> basket = found->second;
    for (const core::Value& record : arrivals[room]) restore(room, *basket, record);
    save(room, *basket);
    any = true;
    // A booking the room state named meanwhile checks the lines read.
    if (const auto named = m_namedBookings.find(room); named != m_namedBookings.end())
      bookingCame(room, named->second);
  }
  if (!any) return;
  m_link.basketsRead();
}

void RoomBaskets::restore(const std::string& room, OKSelectFoodObject& basket, const core::Value& record) {
  // The record read is the older: the lines put in meanwhile follow its own.
  const BasketMerge merge = BasketMerge::merge(
      basketRecord(basket), BasketMerge::withIdentities(record, "store " + room), BasketMerge::Place::Before);
  BasketStore& store = BasketStore::sharedInstance();
  if (merge.action() == BasketMerge::Action::OtherBooking) {
    // Another booking's lines never join this one's: kept aside under that booking.
    KT_LOG_WARN("room %s: a basket record of booking %s is not this booking's: kept aside, never ordered here",
                room.c_str(), merge.booking().value_or("").c_str());
    store.keepAside(room, merge.booking());
    return;
  }
  if (merge.action() == BasketMerge::Action::KeepAside || merge.action() == BasketMerge::Action::LeaveInFile) {
    // A record of ours that cannot be used (or, found in the file later, an order beside the
    // basket's own): kept aside, never written over by this basket.
    KT_LOG_ERROR("room %s: the basket kept at the last stop cannot be joined to the basket: kept aside", room.c_str());
    store.keepAside(room);
    return;
  }
  take(room, basket, merge);
}

void RoomBaskets::take(const std::string& room, OKSelectFoodObject& basket, const BasketMerge& merge) {
  if (!merge.joins()) return;
  if (!basket.Booking() && merge.booking()) basket.setBooking(*merge.booking());
  RoomOrder& order = basket.order();
  FolioList& held = basket.foodSetArray();
  // The join by identity: lines the record says are gone leave, its lines the basket lacks come,
  // and what either record remembers as gone or settled stays remembered.
  FolioList dropped;
  for (const auto& line : held)
    if (line && std::find(merge.dropped().begin(), merge.dropped().end(), line->lineId()) != merge.dropped().end())
      dropped.push_back(line);
  for (const auto& line : dropped) {
    std::erase(held, line);
    std::erase(basket.uncheckedLines(), line);
  }
  for (const auto& line : merge.lines())
    if (const auto owner = line->owner())
      for (const auto& mine : held)
        if (mine && !owner->lineId().empty() && mine->lineId() == owner->lineId()) line->setOwner(mine);
  held.insert(merge.place() == BasketMerge::Place::Before ? held.begin() : held.end(), merge.lines().begin(),
              merge.lines().end());
  basket.setGoneLines(merge.gone());
  order.setSettled(merge.settled());
  // The order may or may not have been taken: it is looked up on the bill once the link is up.
  if (merge.action() == BasketMerge::Action::TakeOrder || merge.action() == BasketMerge::Action::TakeOrderAndWait)
    order.arrivedUnknown(merge.orderId(), linesWithIds(merge.orderLines(), held), merge.billBefore());
  // Every line kept may be the last booking's: it waits for the room state to name the booking.
  FolioList& unchecked = basket.uncheckedLines();
  unchecked.insert(unchecked.end(), merge.lines().begin(), merge.lines().end());
  if (merge.notice()) order.setNotice(*merge.notice());
  KT_LOG_INFO("room %s: the basket kept at the last stop is back (%zu lines%s)", room.c_str(), merge.lines().size(),
              order.hasUnknown() ? ", an order of unknown outcome" : "");
}

void RoomBaskets::arrived(const std::string& room, const BasketMerge& merge) {
  const auto found = m_baskets.find(room);
  if (found == m_baskets.end() || !found->second) return;
  take(room, *found->second, merge);
  // The store holds the merge already; the basket's own record follows from the run loop, as do
  // the screens and the look-up (nothing is saved inside the store's import).
  core::RunLoop::main().performBlock([self = m_weakFactory.weakPtr(), room] {
    if (!self) return;
    const auto basket = self->m_baskets.find(room);
    if (basket == self->m_baskets.end() || !basket->second) return;
    self->save(room, *basket->second);
    if (const auto named = self->m_namedBookings.find(room); named != self->m_namedBookings.end())
      self->bookingCame(room, named->second);
    self->m_link.basketsRead();
  });
}

bool RoomBaskets::save(const std::string& room, const OKSelectFoodObject& basket, bool synced) {
  BasketStore& store = BasketStore::sharedInstance();
  // Nothing is written over a record before it has joined its basket.
  if (store.isRead() && (!m_unread.empty() || store.anyArrived())) storeRead();
  if (store.save(room, basketRecord(basket), synced ? BasketStore::Durability::Synced : BasketStore::Durability::Lazy))
    return true;
  // The order's own synced save says its failure itself, which says more than that the basket
  // could not be kept.
  if (store.tellGuestOnce() && !synced) m_link.tellTrouble(OrderTexts::BasketNotKeptNotice);
  return false;
}

void RoomBaskets::basketsChanged() {
  // The store writes a record only when it differs from the one it holds.
  for (const auto& [room, basket] : m_baskets)
    if (basket) save(room, *basket);
}

RoomBaskets::OrderPlacing RoomBaskets::placeOrder(const std::string& room, const std::string& password) {
  if (room.empty()) return OrderPlacing::Nothing;
  auto b = basket(room);
  RoomOrder& order = b->order();
  BasketStore& store = BasketStore::sharedInstance();
  if (!store.isRead()) return OrderPlacing::BeingRead;
  // Write-ahead: with no store to write the order's state in, no order can go out.
  if (!store.takesOrders()) return OrderPlacing::NotKept;
  if (order.isPending() || b->foodSetArray().empty()) return OrderPlacing::Nothing;
  if (order.hasUnknown() && !order.canLookUp() && !order.unknownDeleted(b->foodSetArray())) {
    // Lines of an order of unknown outcome with no bill to look them up on: ordered again they
    // might be charged twice. The guest asks the staff and deletes them; nothing goes out before.
    KT_LOG_ERROR("room %s: the basket holds lines of unknown outcome that cannot be looked up: nothing is ordered",
                 room.c_str());
    order.setNotice(std::string(OrderTexts::UnknownBlocksOrderText));
    m_link.orderLookedUp(false);
    return OrderPlacing::Nothing;
  }
  BasketLink& link = m_link;
  if (!link.isConnected()) return OrderPlacing::NotConnected;
  // The confirmation covers the lines in the basket now, and no line added later.
  FolioList lines;
  for (const auto& line : b->foodSetArray())
    if (line) lines.push_back(line);
  // Lines kept from the last stop wait for the room state to name the booking: it is asked for
  // first, so that it is answered before the bill (answers come in the order asked).
  if (b->awaitsBooking() && !link.isRoomStateAwaited()) link.sendRoomState();
  // The order waits for the room's bill, on this connection: its answer is the bill before the
  // order, and, with lines of unknown outcome, the look-up's answer too (a look-up out already
  // serves for both).
  // A look-up whose refused bill waits to be asked again is served by this bill instead.
  const uint64_t billTicket = order.isLookingUp() && link.isAwaited(order.lookupTicket())
                                  ? order.lookupTicket()
                                  : link.sendBill();
  if (!link.isAwaited(billTicket)) return OrderPlacing::NotConnected;
  // A guest who leaves for the songs now keeps the link until the order has its answer.
  link.keepFor(billTicket);
  order.confirm(std::move(lines), password, billTicket);
  save(room, *b);
  return order.hasUnknown() ? OrderPlacing::LookingUp : OrderPlacing::Sent;
}

void RoomBaskets::sendOrder(const std::string& room, OKSelectFoodObject& basket, const BillCounts& billBefore) {
  RoomOrder& order = basket.order();
  const std::string password = order.password();
  // The confirmed lines still in the basket: a line of unknown outcome found on the bill has left.
  FolioList lines;
  for (const auto& line : order.confirmedLines())
    if (std::find(basket.foodSetArray().begin(), basket.foodSetArray().end(), line) != basket.foodSetArray().end())
      lines.push_back(line);
  if (lines.empty()) {
    order.dropConfirmation();
    return;
  }
  // Write-ahead: the order's state goes to the disk before its bytes go out. An order the tablet
  // could not record would be ordered again after a restart, so it is not sent at all.
  order.written(lines, billBefore);
  const auto savingFrom = std::chrono::steady_clock::now();
  const bool recorded = save(room, basket, true);
  const double savingMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - savingFrom).count();
  if (!recorded) {
    KT_LOG_ERROR("room %s: the order could not be recorded on the tablet: it is not sent", room.c_str());
    order.unwritten();
    order.setNotice(std::string(OrderTexts::OrderNotRecordedText));
    tellOutcome(false, OrderTexts::OrderNotRecordedNotice);
    return;
  }
  KT_LOG_INFO("room %s: the order's state is on the disk, %.1f ms before its bytes go out", room.c_str(), savingMs);
  const uint64_t ticket = m_link.sendOrder(password, RoomOrder::amountText(lines), lines);
  if (!order.isOut()) return;  // the link went in the write itself
  order.setOrderTicket(ticket);
  m_link.orderOut(ticket);
}

bool RoomBaskets::lookUpUnknownOrder(const std::string& room, bool byGuest) {
  if (room.empty()) return false;
  auto b = basket(room);
  RoomOrder& order = b->order();
  if (!order.hasUnknown()) return false;
  if (order.isLookingUp()) return true;
  // Without a bill before it there is nothing to look it up on. Looked up on this connection, and
  // still to look up, its bill proved nothing (refused, or cut short): the server is asked again
  // only when the guest opens the basket, not at every room state.
  if ((order.lookedUp() && !byGuest) || !order.canLookUp()) return false;
  BasketLink& link = m_link;
  if (!link.canSend()) return false;
  const uint64_t ticket = link.sendBill();
  if (!link.isAwaited(ticket)) return false;
  KT_LOG_INFO("the order whose answer was lost is looked up on the bill");
  order.lookingUp(ticket);
  return true;
}

void RoomBaskets::connectionChanged() {
  m_namedBookings.clear();
  // What still awaits its answer went on the connection being made now (a look-up written while
  // connecting): it stays. Everything else went on a connection that is gone.
  const BasketLink& link = m_link;
  const char* told = nullptr;
  for (auto& [room, basket] : m_baskets) {
    if (!basket) continue;
    RoomOrder& order = basket->order();
    order.connectionChanged();
    if (order.isConfirmed() && !link.isAwaited(order.confirmTicket())) {
      KT_LOG_WARN("room %s: the link went before the bill before the order came: nothing is ordered", room.c_str());
      order.dropConfirmation();
      order.setNotice(std::string(OrderTexts::OrderNotSentText));
      if (!told) told = OrderTexts::OrderNotSentNotice;
    }
    if (order.isLookingUp() && !link.isAwaited(order.lookupTicket())) order.lookupLost();
    if (order.isOut() && !link.isAwaited(order.orderTicket()) && order.lost()) {
      if (order.canLookUp()) {
        KT_LOG_ERROR("room %s: the link went while an order was out; it is looked up on the bill", room.c_str());
        order.setNotice(std::string(OrderTexts::OrderUnknownText));
        told = OrderTexts::OrderUnknownNotice;
      } else {
        KT_LOG_ERROR("room %s: the link went while an order was out; with no bill before it, it cannot be looked up",
                     room.c_str());
        order.setNotice(std::string(OrderTexts::OrderUnknownUncheckedText));
        told = OrderTexts::OrderUnknownUncheckedNotice;
      }
    }
    save(room, *basket);
  }
  std::erase_if(m_askedAgainAfter, [&link](const auto& asked) { return !link.isAwaited(asked.first); });
  if (told) tellOutcome(false, told);
}

namespace {

// Why a bill proves less than a whole one, for the log.
std::string whyNotWhole(const std::vector<std::string>& parts, const RoomReplies::FolioReply& reply) {
  if (reply.verdict == RoomReplies::Verdict::Refused)
    return "refused: " + RoomReplies::part(parts, 3).value_or(std::string());
  return "cut short twice";
}

}  // namespace

bool RoomBaskets::askBillAgain(uint64_t ticket, RoomOrder::AskAgain why, uint64_t* asked) {
  BasketLink& link = m_link;
  uint64_t again = 0;
  bool any = false;
  for (auto& [room, basket] : m_baskets) {
    if (!basket || !basket->order().mayAskAgain(ticket, why)) continue;
    RoomOrder& order = basket->order();
    if (!any) {
      KT_LOG("room %s: the bill is asked for again (%s)", room.c_str(),
             why == RoomOrder::AskAgain::CutShort ? "it came cut short" : "it was refused");
      again = link.sendBill();
      any = true;
    }
    if (!link.isAwaited(again)) {
      // The link went meanwhile: what awaited the bill ends as at any loss.
      if (order.isConfirmed() && order.confirmTicket() == ticket) {
        order.dropConfirmation();
        order.setNotice(std::string(OrderTexts::OrderNotSentText));
      }
      if (order.isLookingUp() && order.lookupTicket() == ticket) order.lookupLost();
      save(room, *basket);
      continue;
    }
    if (order.isConfirmed() && order.confirmTicket() == ticket) link.keepFor(again);
    order.askedAgain(ticket, again, why);
    if (asked) *asked = again;
  }
  // A bill kept to read the answer beside waits for the new request's.
  if (auto kept = m_askedAgainAfter.extract(ticket); kept && link.isAwaited(again)) {
    kept.key() = again;
    m_askedAgainAfter.insert(std::move(kept));
  }
  return any;
}

bool RoomBaskets::askRefusedBillLater(uint64_t ticket) {
  int refusals = -1;
  for (const auto& [room, basket] : m_baskets)
    if (basket && basket->order().mayAskAgain(ticket, RoomOrder::AskAgain::Refused))
      refusals = std::max(refusals, basket->order().refusals());
  if (refusals < 0) return false;
  // A busy server passes: asked again a moment later, then less often.
  const double delay = kRefusedBillDelay * static_cast<double>(1 << refusals);
  KT_LOG_AT(refusals >= 2 ? core::LogLevel::Warning : core::LogLevel::Info,
            "the bill was refused: it is asked for again in %.0f s", delay);
  core::RunLoop::current().performAfterDelay(m_weakFactory.weakPtr(), delay, [this, ticket] {
    askBillAgain(ticket, RoomOrder::AskAgain::Refused);
  });
  return true;
}

void RoomBaskets::billCame(uint64_t ticket, const std::vector<std::string>& parts) {
  if (ticket == 0) return;
  using Verdict = RoomReplies::Verdict;
  // A bill asked for again after one not whole is read beside that one, as the bill screen reads
  // it: the same difference over the same lines is the venue's charge, not lines lost.
  auto asked = m_askedAgainAfter.extract(ticket);
  std::optional<RoomReplies::FolioReply> before;
  if (asked) before = RoomReplies::folio(asked.mapped());
  const RoomReplies::FolioReply reply = RoomReplies::folio(parts, before ? &*before : nullptr);
  // Cut short on its way, a bill is asked for again once; refused, a few times over some seconds.
  // Still so, it is how the venue answers: the order goes out without a whole bill before it,
  // and a look-up takes from it what it proves.
  if (reply.verdict == Verdict::CutShort) {
    uint64_t again = 0;
    if (askBillAgain(ticket, RoomOrder::AskAgain::CutShort, &again)) {
      if (again != 0) m_askedAgainAfter.emplace(again, parts);
      return;
    }
  }
  if (reply.verdict == Verdict::Refused && askRefusedBillLater(ticket)) {
    // Asked again later, the answer is read beside the bill before the refusal.
    if (asked) m_askedAgainAfter.insert(std::move(asked));
    return;
  }
  BillCounts bill = reply.verdict == Verdict::Refused ? BillCounts() : RoomOrder::countsOf(reply.lines);
  bill.unchecked = !reply.isWhole();
  if (reply.isWhole() && reply.checked) bill.unlisted = reply.unlisted;
  BasketLink& link = m_link;
  for (auto& [room, basket] : m_baskets) {
    if (!basket) continue;
    RoomOrder& order = basket->order();
    const bool confirmation = order.isConfirmed() && order.confirmTicket() == ticket;
    // Whether the confirmation covers every line of the order looked up (not so for an order that
    // arrived from a kept file while it waited: those lines never go out with it).
    bool covered = confirmation && order.hasUnknown();
    for (const auto& line : order.hasUnknown() ? order.lines() : FolioList())
      covered = covered && std::find(order.confirmedLines().begin(), order.confirmedLines().end(), line) !=
                               order.confirmedLines().end();
    FolioList settled;
    bool found = false;
    const RoomOrder::Settled settledHow = order.billCame(ticket, bill, &settled);
    switch (settledHow) {
      case RoomOrder::Settled::Nothing:
        break;
      case RoomOrder::Settled::Accepted:
        KT_LOG_INFO("room %s: the order whose answer was lost is on the bill: it was taken", room.c_str());
        basket->removeLines(settled);
        order.setNotice(std::nullopt);
        if (!link.isLeft()) link.sendRoomState();
        tellOutcome(true, OrderTexts::OrderAcceptedNotice);
        found = true;
        break;
      case RoomOrder::Settled::NotOnBill:
        KT_LOG_INFO("room %s: the order whose answer was lost is not on the bill: it was not taken", room.c_str());
        // Its lines are the guest's again: confirmed, they go out with the rest; else the guest is
        // told they may be confirmed, in place of the word that they are being looked up.
        if (!covered) {
          order.setNotice(std::string(OrderTexts::OrderNotTakenText));
          tellOutcome(false, OrderTexts::OrderNotTakenNotice);
        }
        break;
      case RoomOrder::Settled::Unsettled:
        KT_LOG_INFO(
            "room %s: the bill proves nothing of the order whose answer was lost (%s): it is looked up again "
            "at the next connection or when the basket is opened",
            room.c_str(), whyNotWhole(parts, reply).c_str());
        break;
      case RoomOrder::Settled::CannotLookUp:
        KT_LOG_ERROR(
            "room %s: no bill can settle the order whose answer was lost (a dish of it cannot be read, or the bill's "
            "money on no line may hold it)",
            room.c_str());
        // A confirmation says why it did not go out instead.
        if (!confirmation) order.setNotice(std::string(OrderTexts::UnknownUncheckedText));
        break;
    }
    if (confirmation) {
      const char* notSent = nullptr;
      if (room != currentRoom()) {
        // The tablet was bound to another room meanwhile: the order would go out for that room.
        KT_LOG_WARN("room %s: the room changed before the bill before the order came: nothing is ordered",
                    room.c_str());
        notSent = OrderTexts::OrderNotSentText;
      } else if (basket->awaitsBooking()) {
        // The room state asked before the bill did not name the booking: the lines kept from the
        // last stop may be the last booking's.
        KT_LOG_WARN("room %s: the booking of the basket kept at the last stop is not known: nothing is ordered",
                    room.c_str());
        notSent = OrderTexts::BookingUncheckedText;
      } else if (order.hasUnknown() && !order.unknownDeleted(basket->foodSetArray())) {
        // Lines of unknown outcome the bill did not settle are confirmed: ordered again they might
        // be charged twice. Where a later bill may settle them, the guest tries again later.
        KT_LOG_WARN("room %s: lines of unknown outcome the bill did not settle are confirmed: nothing is ordered",
                    room.c_str());
        notSent = order.canLookUp() ? UnknownUnsettledText : OrderTexts::UnknownBlocksOrderText;
      }
      if (notSent) {
        order.dropConfirmation();
        order.setNotice(std::string(notSent));
      } else {
        if (!bill.unchecked) {
          KT_LOG("room %s: the bill before the order has come, %.1f ms after the confirmation", room.c_str(),
                 order.msSinceConfirmed());
        } else {
          KT_LOG_WARN(
              "room %s: the bill before the order is not whole (%s): the order goes out, and cannot be "
              "looked up",
              room.c_str(), whyNotWhole(parts, reply).c_str());
        }
        sendOrder(room, *basket, bill);
      }
    }
    if (settledHow != RoomOrder::Settled::Nothing || confirmation) {
      save(room, *basket);
      m_link.orderLookedUp(found);
    }
  }
}

bool RoomBaskets::orderAnswered(uint64_t ticket, const std::vector<std::string>& parts) {
  // The basket whose order this reply answers: by the order's own ticket alone.
  std::string room;
  std::shared_ptr<OKSelectFoodObject> b;
  for (const auto& [r, other] : m_baskets)
    if (!b && other && other->order().isOut() && ticket != 0 && other->order().orderTicket() == ticket) {
      room = r;
      b = other;
    }
  if (!b) {
    // Nothing of ours awaits it: no screen may take it for the answer to an order.
    KT_LOG_WARN("reply 114 (result \"%s\"), but no order is out: the basket stays",
                RoomReplies::part(parts, 2).value_or("").c_str());
    return false;
  }
  if (RoomReplies::partIs(parts, 2, "0")) {
    // Only a confirmed order leaves the basket, and only the lines it carried: a line put in the
    // basket while the answer was awaited has not been ordered.
    b->orderAccepted();
    save(room, *b);
    // The room's consumption has grown: the room bars ask for it again (reply 119).
    if (!m_link.isLeft()) m_link.sendRoomState();
    tellOutcome(true, OrderTexts::OrderAcceptedNotice);
    m_link.orderAnswered(std::string());
    return true;
  }
  // Anything else is a failure and keeps the basket; "" would read as success, so a reply without
  // a message gets one. Kept for the basket screen too, which takes it when it shows it: the
  // screen that sent the order may have gone, and the guest then hears of it at the next visit.
  Text message = RoomReplies::part(parts, 3);
  if (!message || message->empty()) message = kOrderFailedText;
  b->order().setNotice(*message);
  b->orderEnded();
  save(room, *b);
  tellOutcome(false, OrderTexts::OrderRefusedNotice);
  m_link.orderAnswered(*message);
  return true;
}

void RoomBaskets::bookingCame(const std::string& room, const std::string& booking) {
  if (room.empty() || booking.empty()) return;
  m_namedBookings[room] = booking;
  auto b = basket(room);
  if (!BasketStore::sharedInstance().isRead()) return;
  RoomOrder& order = b->order();
  if (!b->Booking() && b->awaitsBooking() && !order.isPending()) {
    // Lines kept at the last stop from a basket that knew no booking cannot be shown to be this
    // booking's: they go as those of another booking do. Lines of an order of unknown outcome
    // stay for its look-up, which must settle whether they were ordered.
    KT_LOG_INFO("room %s: the basket kept at the last stop knew no booking; its lines are not this booking's",
                room.c_str());
    FolioList old;
    for (const auto& line : b->uncheckedLines())
      if (!order.isUnknown(line.get())) old.push_back(line);
    b->removeLines(old);
  }
  if (b->Booking() != std::optional<std::string>(booking)) {
    // The order on its way waits for its answer; the next room state deals with the basket.
    if (order.isOut()) return;
    if (b->Booking()) {
      // The basket of the room's previous booking is not this one's guests': its lines go (of a
      // basket read back at the start, those read back; lines the guests added since stay), with
      // a confirmation not yet sent and an order of unknown outcome. Such an order is money at
      // stake: its record is kept aside under its booking, for the staff, never looked up on this
      // booking's bill nor sent.
      if (order.hasUnknown() && save(room, *b)) {
        KT_LOG_WARN("room %s: a new booking; the order of unknown outcome of booking %s is kept aside, never looked "
                    "up on this booking's bill",
                    room.c_str(), b->Booking()->c_str());
        BasketStore::sharedInstance().keepAside(room, b->Booking());
      } else {
        KT_LOG_INFO("room %s: a new booking; the basket of the one before is emptied", room.c_str());
      }
      const FolioList old = b->awaitsBooking() ? b->uncheckedLines() : b->foodSetArray();
      order = RoomOrder();
      b->removeLines(old);
      b->setGoneLines({});
    }
    b->setBooking(booking);
  }
  b->uncheckedLines().clear();
  save(room, *b);
  // A basket kept at the last stop with an order of unknown outcome: the room is bound and the
  // link up, so the order is looked up now.
  lookUpUnknownOrder(room);
}

void RoomBaskets::tellOutcome(bool accepted, const char* notice) {
  // The guest is among the songs, or on the way back (the connecting screen): the first food
  // screen tells it once it has appeared. Otherwise
  // whichever food screen is shown tells it (a pop-up or the package chooser in front included),
  // unless the screen taking the replies tells it itself.
  if (m_link.isLeft() || m_link.keepsOutcomes()) {
    m_untold = Outcome{accepted, notice};
    return;
  }
  m_untold.reset();
  if (m_link.tellOutcome(accepted, notice)) outcomeSaid(notice);
}

}  // namespace kt
