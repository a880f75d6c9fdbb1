#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/OKFolioObject.h"
#include "link/basket/BasketRecord.h"
#include "link/basket/RoomOrder.h"
#include "app/RecordField.h"

namespace kt {

using FolioList = std::vector<std::shared_ptr<OKFolioObject>>;

// A room's basket together with the header of the last pricing reply, and the order out from it.
//
// An order is out from the moment its request (114) is written until its reply comes or the
// link it went on is gone. It belongs to the basket, not to a screen, so a basket screen opened
// meanwhile neither sends the basket again nor loses track of it. RoomBaskets owns every basket
// and drives its order; what the guest must still be told of an order waits in the order
// (RoomOrder::notice) until a basket screen shows it.
class OKSelectFoodObject {
  KT_TEXT(ErrorCode, "")
  KT_TEXT(ErrorMsg, KT_UNSET)
  KT_TEXT(HasMultFreeItems, "")
  KT_TEXT(MultFreeCount, "")
  KT_TEXT(MultFreeItemsSetID, "")
  KT_TEXT(GroupID, "")
  KT_TEXT(DataCount, "")
  // The room's booking (its master id) the basket belongs to; unset until the room state says.
  KT_TEXT(Booking, KT_UNSET)
  // The basket lines in the order shown and submitted, and the lines the dish being chosen replaces.
  KT_FIELD_NAMED(FolioList, foodSetArray, setFoodSetArray, {})
  KT_FIELD_NAMED(FolioList, oldChoiceArray, setOldChoiceArray, {})

 public:
  FolioList& foodSetArray() { return m_foodSetArray; }
  FolioList& oldChoiceArray() { return m_oldChoiceArray; }

  // The order from this basket: out, of unknown outcome, or none.
  RoomOrder& order() { return m_order; }
  const RoomOrder& order() const { return m_order; }
  // Whether an order from this basket awaits its reply.
  bool isOrderOut() const { return m_order.isOut(); }
  // The lines that went out with that order, as records of the basket.
  const FolioList* orderLines() const { return m_order.isOut() ? &m_order.lines() : nullptr; }
  // Whether this line went out with the order out: it may be neither changed nor taken away
  // until that order's answer, and a dish ordered again meanwhile gets a line of its own.
  bool isSent(const OKFolioObject* line) const { return m_order.isSent(line); }
  // Whether this line went out with an order whose answer was lost, not yet found on the bill.
  bool isUnknown(const OKFolioObject* line) const { return m_order.isUnknown(line); }
  // Whether this line may have been ordered already (sent, or of unknown outcome): a dish ordered
  // again is never merged into it, nor does a new choice replace it.
  bool isHeld(const OKFolioObject* line) const { return isSent(line) || isUnknown(line); }
  // Puts `lines` at the end of the basket in place of `old`, but for old lines that are held (they
  // stay until the answer or the look-up) and old lines no longer in the basket.
  void replaceLines(const FolioList& old, const FolioList& lines) {
    std::erase_if(m_foodSetArray, [&](const auto& line) {
      const bool goes = !isHeld(line.get()) && std::find(old.begin(), old.end(), line) != old.end();
      if (goes) forget(*line);
      return goes;
    });
    put(lines);
    changed();
  }
  // Puts `lines` at the end of the basket.
  void appendLines(const FolioList& lines) {
    put(lines);
    changed();
  }
  // The server accepted the order out: exactly its lines leave the basket; a line added since
  // stays. Nothing leaves when no order is out (a reply to nothing of ours).
  void orderAccepted() { removeLines(m_order.accepted()); }
  // These lines leave the basket (those still in it).
  void removeLines(const FolioList& gone) {
    for (const auto& line : gone) {
      if (line && std::find(m_foodSetArray.begin(), m_foodSetArray.end(), line) != m_foodSetArray.end())
        forget(*line);
      std::erase(m_foodSetArray, line);
      std::erase(m_uncheckedLines, line);
    }
    changed();
  }
  // The identities of lines that left the basket (deleted, or ordered and taken), the latest last:
  // a record still holding such a line never brings it back. A bounded number is kept.
  const std::vector<std::string>& goneLines() const { return m_goneLines; }
  void setGoneLines(std::vector<std::string> gone) {
    m_goneLines = std::move(gone);
    if (m_goneLines.size() > kGoneKept)
      m_goneLines.erase(m_goneLines.begin(), m_goneLines.end() - static_cast<std::ptrdiff_t>(kGoneKept));
  }
  static constexpr size_t kGoneKept = 256;
  // Called after every change of the lines made through this record's operations: the owner
  // (RoomBaskets) writes the record to the store then.
  void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }
  // The server refused it: the basket keeps every line.
  void orderEnded() { m_order.refused(); }

  // Whether this line was kept at the last stop and its booking not yet named by the room state
  // of the current connection: it may be the last booking's, so it is not ordered until then.
  bool isUnchecked(const OKFolioObject* line) const {
    return std::any_of(m_uncheckedLines.begin(), m_uncheckedLines.end(),
                       [line](const auto& l) { return l.get() == line; });
  }
  bool awaitsBooking() const { return !m_uncheckedLines.empty(); }
  // The lines kept at the last stop, until the room state names the booking.
  FolioList& uncheckedLines() { return m_uncheckedLines; }

 private:
  void changed() {
    if (m_changeHandler) m_changeHandler();
  }
  // A line put in the basket gets its identity then.
  void put(const FolioList& lines) {
    for (const auto& line : lines) {
      if (!line) continue;
      if (line->lineId().empty()) line->setLineId(newIdentity());
      m_foodSetArray.push_back(line);
    }
  }
  void forget(const OKFolioObject& line) {
    if (line.lineId().empty()) return;
    std::vector<std::string> gone = std::move(m_goneLines);
    gone.push_back(line.lineId());
    setGoneLines(std::move(gone));
  }

  RoomOrder m_order;
  std::function<void()> m_changeHandler;
  FolioList m_uncheckedLines;
  std::vector<std::string> m_goneLines;
};

}  // namespace kt
