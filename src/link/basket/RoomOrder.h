#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kt {

class OKFolioObject;
using FolioList = std::vector<std::shared_ptr<OKFolioObject>>;

// How many of each dish a bill or an order holds. A bill line tells a dish by its name, price,
// kind (ordered or free) and whether it is a package's content, not by its number, so that is
// the key; a dish on several lines counts once with their quantities added.
struct BillKey {
  // The price of a dish whose price could not be read: it stands for the dish at any price.
  static constexpr int64_t kAnyPrice = INT64_MIN;
  std::string name;
  int64_t cents = 0;
  std::string flag;
  bool packageContent = false;
  auto operator<=>(const BillKey&) const = default;
};
struct BillCounts : std::map<BillKey, int64_t> {
  // Not a whole bill (refused, or cut short): the lines it holds were on the bill, but a dish it
  // lacks may be on it all the same. Such a bill before an order leaves nothing to look it up on.
  bool unchecked = false;
  // Dishes a line of which has a quantity or a price that cannot be read ("1.5"): their counts
  // say nothing. The rest of the bill still counts.
  std::set<BillKey> unknown;
  // The food amount less the sum of the lines the bill lists, in cents, where both could be read:
  // money the bill charges on no line it shows (a service charge; an order's lines a venue does not
  // list). A look-up reads it beside the lines: an order whose lines are missing may still be in it.
  std::optional<int64_t> unlisted;
  static BillCounts none() {
    BillCounts counts;
    counts.unchecked = true;
    return counts;
  }
  // Whether the count of this dish says nothing.
  bool isUnknown(const BillKey& key) const {
    if (unknown.empty()) return false;
    BillKey anyPrice = key;
    anyPrice.cents = BillKey::kAnyPrice;
    return unknown.count(key) || unknown.count(anyPrice);
  }
  bool operator==(const BillCounts&) const = default;
};

// The life of one room's order (request 114), beside the basket it came from:
//
//   none --confirmed--> confirmed --the bill before it came--> out --accepted / refused--> none
//                         |                                     |
//                         +--link lost, bound passed--> none    +--lost--> unknown --the bill holds it--> none
//                            (nothing was ordered)                             |        (accepted)
//                                                                              +--a whole bill without it--> none
//                                                                                 (its lines plain again)
//
// An order is a thing of its own: an identity made when it is written (id()), and its lines, each
// a basket line with an identity of its own. An order that ends (accepted, refused, settled on
// the bill, its lines deleted) is remembered as settled, so that a record of it read again later
// never brings it back.
//
// The protocol carries no order id, so an order whose answer is lost (the link gone, the bound
// passed) cannot be asked about. Instead the room's bill is asked for when the guest confirms,
// and the order is written only once that bill has come, on the same connection, so the bill is
// the room's bill as it stood right before the order. An order of unknown outcome is then looked
// up on the bill: it counts as accepted when the bill has grown by every line of it, and only
// then; a whole bill without it proves it was not, and its lines are plain lines again. Its lines
// stay in the basket, marked, until that is known or the guest deletes them.
//
// A confirmation covers exactly the lines the basket held when the guest gave the password. With
// lines of unknown outcome among them, the bill it waits for is also the look-up's: those found
// leave the basket, the others are ordered again with the rest, and that bill is the one before
// the new order.
//
// The bill is a safety net, not a gate. Each bill has one verdict (RoomReplies::Verdict), and a
// look-up takes from the two bills all they prove, never more: with a whole bill before the
// order, a later bill of any form whose lines hold the order's beyond the bill before proves it
// taken; a whole later bill without them proves it was not (an order is taken whole or not at
// all). A refused bill proves nothing: it is asked for again a few times (RoomBaskets), and a
// look-up it meets keeps the bill before and is made again at the next connection. A dish whose
// quantity cannot be read proves nothing about itself, the rest of its bill still counting.
// Where no whole bill came before it (the venue refuses every bill, or cuts every one short),
// the order goes out all the same, after BillCounts::none(). Lost, it cannot be looked up, nor
// one whose dishes no bill can read: its lines stay of unknown outcome, never sent again by the
// tablet, until the guest (having asked the staff) deletes them; while any of them is in the
// basket nothing more is ordered, since the record holds one order.
//
// The record holds no screen and sends nothing: RoomBaskets, the owner of every basket and its
// order, sends the requests, hands it the tickets and the bills, and writes the record to the
// store at every change. Main thread only.
class RoomOrder {
 public:
  enum class Stage { None, Out, Unknown };
  // What a look-up's bill settled.
  enum class Settled {
    Nothing,       // not the look-up's bill
    Accepted,      // the look-up found the order on the bill
    NotOnBill,     // a whole bill without it: it was not taken, and its lines are plain lines again
    Unsettled,     // the bill proves nothing (refused, or cut short and without it): the order
                   // stays of unknown outcome, and is looked up again at the next connection, or
                   // when the guest opens the basket
    CannotLookUp,  // no bill can settle it (no whole bill before it, or a dish of it whose
                   // quantity no bill shows): it stays of unknown outcome, and is not looked up again
  };
  // What two bills prove of an order.
  enum class Proof { Taken, NotTaken, Unproven };
  // Why a bill is asked for again: it came cut short (once), or refused (kRefusedAsks times).
  enum class AskAgain { CutShort, Refused };
  static constexpr int kRefusedAsks = 3;

  Stage stage() const { return m_stage; }
  // The identity of the order out or of unknown outcome; empty otherwise.
  const std::string& id() const { return m_id; }
  // The identities of the orders of this basket that ended, the latest last (a bounded number).
  const std::vector<std::string>& settled() const { return m_settled; }
  void setSettled(std::vector<std::string> settled);
  static constexpr size_t kSettledKept = 64;
  bool isOut() const { return m_stage == Stage::Out; }
  // Whether an order is on its way: confirmed and waiting for the bill before it, or out. The
  // basket never goes out twice meanwhile.
  bool isPending() const { return isOut() || isConfirmed(); }
  bool hasUnknown() const { return m_stage == Stage::Unknown; }
  // The lines of the order out, or of the order of unknown outcome; empty otherwise.
  const FolioList& lines() const { return m_lines; }
  // Whether the line went out with the order that is out, or is confirmed and waits for the bill
  // before its order (a line of unknown outcome among them reads as such until the look-up).
  bool isSent(const OKFolioObject* line) const;
  // Whether the line belongs to the order of unknown outcome.
  bool isUnknown(const OKFolioObject* line) const { return m_stage == Stage::Unknown && holds(m_lines, line); }
  // Whether the order of unknown outcome can be looked up: a whole bill came before it, on which
  // at least one of its dishes could be read.
  bool canLookUp() const;
  // The ticket of the order's own request (0 when it went out on no connection).
  uint64_t orderTicket() const { return m_orderTicket; }
  void setOrderTicket(uint64_t ticket) { m_orderTicket = ticket; }
  // The bill as it stood before the order out or of unknown outcome, once it has come.
  const std::optional<BillCounts>& billBefore() const { return m_billBefore; }

  // ---- The confirmation ----
  // The guest confirmed `lines` with `password`; the bill of `billTicket` is asked for and the
  // order waits for it (with lines of unknown outcome, it is the look-up's bill too).
  void confirm(FolioList lines, std::string password, uint64_t billTicket);
  // Whether a confirmation waits for its bill, and which.
  bool isConfirmed() const { return m_confirmTicket != 0; }
  uint64_t confirmTicket() const { return m_confirmTicket; }
  const FolioList& confirmedLines() const { return m_confirmedLines; }
  const std::string& password() const { return m_password; }
  // Real milliseconds since the confirmation (the wait the bill before the order adds).
  double msSinceConfirmed() const;
  // The confirmation ends without its order (its bill will not come, or the order may not go out).
  void dropConfirmation();
  // The bill before the confirmed order has come: the order of `lines` (the confirmed ones still
  // in the basket) is being written; its ticket follows with setOrderTicket. A `billBefore` that
  // is not whole is kept as BillCounts::none(): nothing can be looked up on it.
  void written(FolioList lines, BillCounts billBefore);
  // The order could not be recorded before it went out: it is not sent, and its lines are plain
  // lines again (none of unknown outcome among them, since the bill before it settled those).
  void unwritten();

  // Its answer: accepted (answers the lines that leave the basket) or refused.
  FolioList accepted();
  void refused();
  // Its answer will not come: the order out becomes of unknown outcome (answers true; false when
  // none was out).
  bool lost();
  // An order of unknown outcome read back from the store, with the bill before it.
  void restoreUnknown(std::string id, FolioList lines, BillCounts billBefore);
  // An order of unknown outcome kept beside the store joined this basket, which had none: a
  // confirmation waiting keeps waiting, its bill being that order's look-up too, and its lines
  // stay those confirmed (the order's are not among them).
  void arrivedUnknown(std::string id, FolioList lines, BillCounts billBefore);

  // A bill was asked for to look the order of unknown outcome up.
  void lookingUp(uint64_t ticket);
  // Whether the order of unknown outcome has been looked up on the current connection already
  // (and was not found, or the bill could not be read): the link looks it up once per connection,
  // the guest opening the basket again while its bills prove nothing.
  bool lookedUp() const { return m_lookedUp; }
  // A new connection: the look-up may be made again.
  void connectionChanged() { m_lookedUp = false; }
  // Whether that look-up awaits its bill, and which.
  bool isLookingUp() const { return m_lookupTicket != 0; }
  uint64_t lookupTicket() const { return m_lookupTicket; }
  // The look-up's answer will not come (the link went).
  void lookupLost() { m_lookupTicket = 0; }
  // A bill came in answer to the request of `ticket` (a refused one as BillCounts::none()): when
  // it is the look-up's, Accepted ends the unknown order (its lines are answered through
  // `settledLines`), NotOnBill too (its lines stay in the basket, plain); Unsettled leaves it as it
  // is; CannotLookUp, from a whole bill on which a dish of the order cannot be read, leaves nothing
  // to look it up on any more.
  Settled billCame(uint64_t ticket, const BillCounts& bill, FolioList* settledLines);
  // The bill of `ticket` came cut short or refused. Whether it may be asked for again: a bill cut
  // short once, a refused one kRefusedAsks times, and only while the confirmation or the look-up
  // awaits it.
  bool mayAskAgain(uint64_t ticket, AskAgain why) const;
  // It was asked for again as `again`: what awaited `ticket` awaits that one.
  void askedAgain(uint64_t ticket, uint64_t again, AskAgain why);
  // How often the bill awaited has been asked for again after a refusal.
  int refusals() const { return m_refusals; }
  // Whether no line of the order of unknown outcome is left among `basketLines` (the guest deleted
  // them): the order then ends, as nothing is left to settle.
  bool unknownDeleted(const FolioList& basketLines);

  // What a basket screen still has to tell the guest about this order, or nullopt; kept until a
  // basket screen shows it.
  const std::optional<std::string>& notice() const { return m_notice; }
  void setNotice(std::optional<std::string> notice) { m_notice = std::move(notice); }
  // Answers the notice and forgets it: it is shown once.
  std::optional<std::string> takeNotice() { return std::exchange(m_notice, std::nullopt); }

  // The order's total as request 114 and the basket show it: "%.2f" of price times quantity over
  // the lines not free.
  static std::string amountText(const FolioList& lines);
  // The counts of a bill's lines, and of an order's lines (free and content lines included). A
  // line whose quantity is no whole number, or whose price is no money, makes its dish unknown;
  // an empty price or quantity counts 0.
  static BillCounts countsOf(const FolioList& lines);
  // What `after` proves of `order` over `before`: taken when it holds, over a whole `before`, at
  // least every line of it; not taken when it is whole, a dish of the order that both bills show
  // has not grown by its quantity, and the money on no line (`unlisted`, read on both) has not
  // grown by the order's charge either (a venue may charge an order without listing its lines);
  // else nothing.
  static Proof proves(const BillCounts& before, const BillCounts& after, const BillCounts& order);

 private:
  static bool holds(const FolioList& lines, const OKFolioObject* line);
  void end();

  Stage m_stage = Stage::None;
  std::string m_id;
  std::vector<std::string> m_settled;
  FolioList m_lines;
  uint64_t m_orderTicket = 0;
  std::optional<BillCounts> m_billBefore;
  uint64_t m_lookupTicket = 0;
  bool m_lookedUp = false;
  // The bill awaited was asked for again after one cut short; how often after a refusal.
  bool m_askedAfterCut = false;
  int m_refusals = 0;
  std::optional<std::string> m_notice;
  FolioList m_confirmedLines;
  std::string m_password;
  uint64_t m_confirmTicket = 0;
  std::chrono::steady_clock::time_point m_confirmedAt;
};

}  // namespace kt
