/*
 * Keeps one room's order through its stages (None, Out, Unknown), with a pending confirmation held
 * beside the stage rather than as a stage of its own. A confirmation stores the confirmed lines
 * and the ticket of the bill it waits for; written() then turns them into an order that is out,
 * and its answer, loss or a look-up bill later ends it through end(), which files its id among the
 * settled ones. countsOf() turns basket or bill lines into BillCounts, and proves() compares the
 * bill before an order with a later bill to settle an order of unknown outcome. Bill tickets are
 * moved along by askedAgain() so that the confirmation and the look-up keep waiting on the request
 * that replaced theirs.
 */
#include "link/basket/RoomOrder.h"

#include <algorithm>
#include <cstdio>

#include "link/OKFolioObject.h"
#include "link/RoomReplies.h"
#include "link/basket/BasketRecord.h"
#include "platform/core/Value.h"

namespace kt {

namespace {

std::string textOr(const Text& text) { return text.value_or(std::string()); }

// A price or a quantity of a line: empty counts 0; a text that does not read is unknown.
std::optional<int64_t> readOr0(const Text& text, std::optional<int64_t> (*read)(const std::string&)) {
  // For example, an absent or empty quantity reads as 0, while one the reader rejects yields
  // nullopt, which countsOf then treats as an unknown dish.
  return !text || text->empty() ? std::optional<int64_t>(0) : read(*text);
}

}  // namespace

// Lines are matched by pointer identity, not by content, so two equal lines are still told apart;
// a null line is never held.
bool RoomOrder::holds(const FolioList& lines, const OKFolioObject* line) {
  if (!line) return false;
  return std::any_of(lines.begin(), lines.end(), [line](const auto& l) { return l.get() == line; });
}

// Outside Out, a confirmed line counts as sent only if it is not also a line of the order of
// unknown outcome.
bool RoomOrder::isSent(const OKFolioObject* line) const {
  if (m_stage == Stage::Out) return holds(m_lines, line);
  return isConfirmed() && holds(m_confirmedLines, line) && !isUnknown(line);
}

void RoomOrder::setSettled(std::vector<std::string> settled) {
  m_settled = std::move(settled);
  // Only the latest kSettledKept ids stay: with 70, the oldest 6 are erased.
  if (m_settled.size() > kSettledKept)
    m_settled.erase(m_settled.begin(), m_settled.end() - static_cast<std::ptrdiff_t>(kSettledKept));
}

// Files the current id among the settled ones, with no duplicates; the confirmation, the notice
// and the retry counters are left as they are.
void RoomOrder::end() {
  if (!m_id.empty()) {
    std::vector<std::string> settled = std::move(m_settled);
    if (std::find(settled.begin(), settled.end(), m_id) == settled.end()) settled.push_back(m_id);
    setSettled(std::move(settled));
    m_id.clear();
  }
  m_stage = Stage::None;
  m_lines.clear();
  m_orderTicket = 0;
  m_billBefore.reset();
  m_lookupTicket = 0;
  m_lookedUp = false;
}

// Example: with one dish readable on the bill before and one unreadable, known is 1 and the order
// can be looked up; if every dish is unreadable, known stays 0 and it cannot.
bool RoomOrder::canLookUp() const {
  if (m_stage != Stage::Unknown || !m_billBefore || m_billBefore->unchecked) return false;
  // Not when every dish of it is one no bill can read: nothing could tell.
  const BillCounts order = countsOf(m_lines);
  size_t known = 0;
  size_t unknown = order.unknown.size();
  for (const auto& [key, quantity] : order) {
    if (quantity <= 0) continue;
    ++(m_billBefore->isUnknown(key) ? unknown : known);
  }
  return known > 0 || unknown == 0;
}

void RoomOrder::confirm(FolioList lines, std::string password, uint64_t billTicket) {
  m_confirmedLines = std::move(lines);
  m_password = std::move(password);
  m_confirmTicket = billTicket;
  m_confirmedAt = std::chrono::steady_clock::now();
  m_askedAfterCut = false;
  m_refusals = 0;
  // An unknown order that can be looked up is read on the confirmation's bill, so both wait on the
  // same ticket.
  if (canLookUp()) m_lookupTicket = billTicket;
}

// A new ticket starts its own retry budget.
void RoomOrder::lookingUp(uint64_t ticket) {
  m_lookupTicket = ticket;
  m_askedAfterCut = false;
  m_refusals = 0;
}

double RoomOrder::msSinceConfirmed() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_confirmedAt).count();
}

void RoomOrder::dropConfirmation() {
  m_confirmedLines.clear();
  m_password.clear();
  m_confirmTicket = 0;
}

// Dropping the confirmation and calling end() first settles any earlier id before the new identity
// is made; a partial bill is swapped for none(), so its lines are never compared later.
void RoomOrder::written(FolioList lines, BillCounts billBefore) {
  dropConfirmation();
  end();
  m_stage = Stage::Out;
  m_id = newIdentity();
  m_lines = std::move(lines);
  m_billBefore = billBefore.unchecked ? BillCounts::none() : std::move(billBefore);
}

// Has an effect only in the Out stage; the dropped order's id is still filed as settled.
void RoomOrder::unwritten() {
  if (m_stage == Stage::Out) end();
}

// Lines are returned only for an order that is out; any other stage yields an empty list and still
// ends.
FolioList RoomOrder::accepted() {
  FolioList lines = m_stage == Stage::Out ? std::move(m_lines) : FolioList();
  end();
  return lines;
}

void RoomOrder::refused() { end(); }

bool RoomOrder::lost() {
  if (m_stage != Stage::Out) return false;
  m_stage = Stage::Unknown;
  m_orderTicket = 0;
  m_lookupTicket = 0;
  m_lookedUp = false;
  return true;
}

// When the restored record has no lines, the order stays None.
void RoomOrder::restoreUnknown(std::string id, FolioList lines, BillCounts billBefore) {
  dropConfirmation();
  end();
  if (lines.empty()) return;
  m_stage = Stage::Unknown;
  m_id = id.empty() ? newIdentity() : std::move(id);
  m_lines = std::move(lines);
  m_billBefore = std::move(billBefore);
}

void RoomOrder::arrivedUnknown(std::string id, FolioList lines, BillCounts billBefore) {
  // Ignored while an order is out or unknown, and the pending confirmation is kept.
  if (m_stage != Stage::None || lines.empty()) return;
  end();
  m_stage = Stage::Unknown;
  m_id = id.empty() ? newIdentity() : std::move(id);
  m_lines = std::move(lines);
  m_billBefore = std::move(billBefore);
  if (isConfirmed() && canLookUp()) m_lookupTicket = m_confirmTicket;
}

RoomOrder::Settled RoomOrder::billCame(uint64_t ticket, const BillCounts& bill, FolioList* settledLines) {
  // A ticket of 0 never matches, even while no look-up is out.
  if (ticket == 0 || ticket != m_lookupTicket) return Settled::Nothing;
  m_lookupTicket = 0;
  // Marked as looked up before the proof is read, so an unsettled bill is not asked for again on
  // this connection.
  m_lookedUp = true;
  if (!canLookUp()) return Settled::CannotLookUp;
  switch (proves(*m_billBefore, bill, countsOf(m_lines))) {
    case Proof::Taken:
      if (settledLines) *settledLines = std::move(m_lines);
      end();
      return Settled::Accepted;
    case Proof::NotTaken:
      // Its lines are plain lines again, to be ordered as any.
      end();
      return Settled::NotOnBill;
    case Proof::Unproven:
      break;
  }
  // Refused or cut short, the next bill may tell.
  if (bill.unchecked) return Settled::Unsettled;
  // A whole bill on which a dish of the order cannot be read: the bills to come will not read it
  // either.
  m_billBefore = BillCounts::none();
  return Settled::CannotLookUp;
}

bool RoomOrder::mayAskAgain(uint64_t ticket, AskAgain why) const {
  if (ticket == 0 || (ticket != m_confirmTicket && ticket != m_lookupTicket)) return false;
  // A cut-short bill is asked for again once; a refused one is asked for again while m_refusals is
  // below 3, so at most 3 times.
  return why == AskAgain::CutShort ? !m_askedAfterCut : m_refusals < kRefusedAsks;
}

void RoomOrder::askedAgain(uint64_t ticket, uint64_t again, AskAgain why) {
  if (ticket == 0) return;
  // Both tickets are checked because the confirmation and the look-up may share one.
  if (m_confirmTicket == ticket) m_confirmTicket = again;
  if (m_lookupTicket == ticket) m_lookupTicket = again;
  if (why == AskAgain::CutShort) {
    m_askedAfterCut = true;
  } else {
    ++m_refusals;
  }
}

bool RoomOrder::unknownDeleted(const FolioList& basketLines) {
  if (m_stage != Stage::Unknown) return false;
  // A single line still in the basket keeps the order.
  for (const auto& line : m_lines)
    if (holds(basketLines, line.get())) return false;
  end();
  return true;
}

std::string RoomOrder::amountText(const FolioList& lines) {
  double amount = 0;
  for (const auto& line : lines) {
    // Free lines ("F") add nothing; for example, a price of 12.5 with a quantity of 2 gives
    // "25.00".
    if (!line || textOr(line->Flag()) == "F") continue;
    const int32_t count = line->Quantity() ? core::Value(*line->Quantity()).intValue() : 0;
    amount += (line->Price() ? core::Value(*line->Price()).doubleValue() : 0.0) * count;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

BillCounts RoomOrder::countsOf(const FolioList& lines) {
  BillCounts counts;
  for (const auto& line : lines) {
    if (!line) continue;
    const std::optional<int64_t> cents = readOr0(line->Price(), &RoomReplies::money);
    const std::optional<int64_t> quantity = readOr0(line->Quantity(), &RoomReplies::quantity);
    // An unreadable price keys the dish at kAnyPrice; several lines with the same key add up.
    BillKey key{textOr(line->FoodName()), cents.value_or(BillKey::kAnyPrice), textOr(line->Flag()),
                textOr(line->IfPackChild()) == "1"};
    if (!cents || !quantity) {
      counts.unknown.insert(std::move(key));
      continue;
    }
    // Each at most nine digits, over at most a frame's lines: no sum overflows.
    counts[key] += *quantity;
  }
  return counts;
}

RoomOrder::Proof RoomOrder::proves(const BillCounts& before, const BillCounts& after, const BillCounts& order) {
  // Without a whole bill before, growth cannot be measured.
  if (before.unchecked) return Proof::Unproven;
  bool unknown = !order.unknown.empty();
  bool lacking = false;
  for (const auto& [key, quantity] : order) {
    if (quantity <= 0) continue;
    if (before.isUnknown(key) || after.isUnknown(key)) {
      unknown = true;
      continue;
    }
    const auto was = before.find(key);
    const auto is = after.find(key);
    const int64_t grown = (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
    if (grown < quantity) lacking = true;
  }
  // A missing dish outweighs unknown ones, since an order is taken whole or not at all.
  if (lacking) {
    if (after.unchecked) return Proof::Unproven;
    // The order's charge (its lines not free): where the money on no line grew by it (or cannot be
    // told), the lines missing prove nothing, for the venue may charge the order without listing it.
    // Past what money can hold, it is more than any bill grew by.
    int64_t charge = 0;
    for (const auto& [key, quantity] : order) {
      int64_t line = 0;
      if (quantity <= 0 || key.flag == "F" || key.cents == BillKey::kAnyPrice) continue;
      // On overflow the charge saturates at INT64_MAX, so it exceeds any growth the check below
      // can find.
      if (__builtin_mul_overflow(key.cents, quantity, &line) || __builtin_add_overflow(charge, line, &charge)) {
        charge = INT64_MAX;
        break;
      }
    }
    // With no chargeable money that could hide the missing lines, their absence proves the order
    // was not taken.
    if (charge <= 0) return Proof::NotTaken;
    int64_t grown = 0;
    if (!before.unlisted || !after.unlisted || __builtin_sub_overflow(*after.unlisted, *before.unlisted, &grown))
      return Proof::Unproven;
    // Example: an order charging 2 × 1500 = 3000 cents, with unlisted going from 500 to 3500, grew
    // by 3000, so the result is unproven.
    return grown >= charge ? Proof::Unproven : Proof::NotTaken;
  }
  return unknown ? Proof::Unproven : Proof::Taken;
}

}  // namespace kt
