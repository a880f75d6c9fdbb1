#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kt {

class OKFolioObject;
using FolioList = std::vector<std::shared_ptr<OKFolioObject>>;

// How many of each dish a bill or an order holds. A bill line tells a dish by its name, price,
// kind (ordered or free) and whether it is a package's content, not by its number, so that is
// the key; a dish on several lines counts once with their quantities added.
struct BillKey {
  std::string name;
  int64_t cents = 0;
  std::string flag;
  bool packageContent = false;
  auto operator<=>(const BillKey&) const = default;
};
using BillCounts = std::map<BillKey, int64_t>;

// The life of one room's order (request 114), beside the basket it came from:
//
//   none --written--> out --accepted / refused--> none
//                      |
//                      +--lost, the bill before it known--> unknown --the bill holds it--> none (accepted)
//                      |                                       |
//                      +--lost, no bill before it--> none      +--ordered again--> none
//
// The protocol carries no order id, so an order whose answer is lost (the link gone, the bound
// passed) cannot be asked about. Instead the room's bill is asked for right before the order is
// written, on the same connection, so its answer is the bill as it stood before the order; an
// order of unknown outcome is then looked up on the bill: it counts as accepted when the bill has
// grown by every line of it, and only then. Its lines stay in the basket, marked, until that is
// known or the guest orders them again, which first looks them up once more.
//
// The record holds no screen and sends nothing: the decoder and the basket screen send the
// requests and hand it the tickets and the bills. Main thread only.
class RoomOrder {
 public:
  enum class Stage { None, Out, Unknown };
  // What a bill reply settled.
  enum class Settled {
    Nothing,     // not a bill this order asked for
    BillBefore,  // the bill before the order out
    Accepted,    // the look-up found the order on the bill
    NotOnBill,   // the look-up did not
    Unreadable,  // the look-up's answer was a refusal or cut short: nothing is known
  };

  Stage stage() const { return m_stage; }
  bool isOut() const { return m_stage == Stage::Out; }
  bool hasUnknown() const { return m_stage == Stage::Unknown; }
  // The lines of the order out, or of the order of unknown outcome; empty otherwise.
  const FolioList& lines() const { return m_lines; }
  // Whether the line went out with the order that is out.
  bool isSent(const OKFolioObject* line) const { return m_stage == Stage::Out && holds(line); }
  // Whether the line belongs to the order of unknown outcome.
  bool isUnknown(const OKFolioObject* line) const { return m_stage == Stage::Unknown && holds(line); }
  // The ticket of the order's own request (0 when it went out on no connection).
  uint64_t orderTicket() const { return m_orderTicket; }
  void setOrderTicket(uint64_t ticket) { m_orderTicket = ticket; }

  // The order of these lines has been written: `billTicket` is that of the bill asked for just
  // before it, `orderTicket` its own.
  void written(FolioList lines, uint64_t billTicket, uint64_t orderTicket);
  // Its answer: accepted (answers the lines that leave the basket) or refused.
  FolioList accepted();
  void refused();
  // Its answer will not come. With the bill before it known, the order becomes of unknown outcome
  // (answers true); else it simply ends (false), and the guest is told to look at the bill.
  bool lost();

  // A bill was asked for to look the order of unknown outcome up.
  void lookingUp(uint64_t ticket) { m_lookupTicket = ticket; }
  // Whether that look-up awaits its bill.
  bool isLookingUp() const { return m_lookupTicket != 0; }
  // The look-up's answer will not come (the link went).
  void lookupLost() { m_lookupTicket = 0; }
  // A bill came in answer to the request of `ticket`: a good bill is taken as the bill before the
  // order out, or as the look-up's answer. Accepted ends the unknown order (its lines are
  // answered through `settledLines`); NotOnBill leaves it as it is. `good` is false for a refusal
  // or a reply cut short, which settles nothing but ends the look-up's wait (Unreadable).
  Settled billCame(uint64_t ticket, bool good, const BillCounts& bill, FolioList* settledLines);
  // The guest orders the lines of unknown outcome again: they are ordinary lines now.
  void orderedAgain();

  // The password of an order the guest confirmed while its basket held lines of unknown outcome:
  // it goes out once the look-up has answered.
  const std::optional<std::string>& waitingPassword() const { return m_waitingPassword; }
  void setWaitingPassword(std::optional<std::string> password) { m_waitingPassword = std::move(password); }

  // The order's total as request 114 and the basket show it: "%.2f" of price times quantity over
  // the lines not free.
  static std::string amountText(const FolioList& lines);
  // The counts of a bill's lines, and of an order's lines (free and content lines included).
  static BillCounts countsOf(const FolioList& lines);
  // Whether `after` holds, over `before`, at least every line of `order`.
  static bool billHolds(const BillCounts& before, const BillCounts& after, const BillCounts& order);

 private:
  bool holds(const OKFolioObject* line) const;
  void end();

  Stage m_stage = Stage::None;
  FolioList m_lines;
  uint64_t m_orderTicket = 0;
  uint64_t m_billTicket = 0;
  std::optional<BillCounts> m_billBefore;
  uint64_t m_lookupTicket = 0;
  std::optional<std::string> m_waitingPassword;
};

}  // namespace kt
