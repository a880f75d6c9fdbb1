/*
 * Keeps one room order's stage and the tickets of the requests about it. written() puts lines Out
 * along with the bill taken before them; accepted(), refused() and unwritten() end the order;
 * lost() turns an Out order into Unknown. billCame() then settles an Unknown order by checking
 * whether the bill grew by the order's counts. confirm() and askedAgain() hold the confirmation
 * and point its tickets at a repeated request. The static helpers total the lines and count them
 * per dish, and they are what the bill check compares.
 */
#include "link/RoomOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "link/OKFolioObject.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"

namespace kt {

namespace {

std::string textOr(const Text& text) { return text.value_or(std::string()); }

// Money and quantities as a bill can hold them: a text beyond any bill's reach is held at that
// reach, so no sum of a reply's lines can overflow.
constexpr double kMostCents = 1e12;
constexpr int64_t kMostQuantity = 1000000000;

// The price text is turned into cents, rounded half away from zero and held within ±kMostCents:
// "12.5" gives 1250. An absent or non-finite price counts as 0.
int64_t centsOf(const Text& price) {
  if (!price) return 0;
  const double cents = core::Value(*price).doubleValue() * 100;
  if (!std::isfinite(cents)) return 0;
  return static_cast<int64_t>(std::llround(std::clamp(cents, -kMostCents, kMostCents)));
}

int64_t quantityOf(const Text& quantity) {
  if (!quantity) return 0;
  return std::clamp<int64_t>(core::Value(*quantity).integerValue(), -kMostQuantity, kMostQuantity);
}

}  // namespace

// Lines are matched by pointer identity, not by their fields. A null line is never held.
bool RoomOrder::holds(const FolioList& lines, const OKFolioObject* line) {
  if (!line) return false;
  return std::any_of(lines.begin(), lines.end(), [line](const auto& l) { return l.get() == line; });
}

// Outside Out, a line counts as sent only if it is in a confirmed order and is not part of the
// order of unknown outcome.
bool RoomOrder::isSent(const OKFolioObject* line) const {
  if (m_stage == Stage::Out) return holds(m_lines, line);
  return isConfirmed() && holds(m_confirmedLines, line) && !isUnknown(line);
}

// The confirmation and m_askedAgainTicket survive end(), so a confirmed order outlives the order
// it replaced.
void RoomOrder::end() {
  m_stage = Stage::None;
  m_lines.clear();
  m_orderTicket = 0;
  m_billBefore.reset();
  m_lookupTicket = 0;
  m_lookedUp = false;
}

void RoomOrder::confirm(FolioList lines, std::string password, uint64_t billTicket) {
  m_confirmedLines = std::move(lines);
  m_password = std::move(password);
  m_confirmTicket = billTicket;
  m_confirmedAt = std::chrono::steady_clock::now();
  if (canLookUp()) m_lookupTicket = billTicket;
}

double RoomOrder::msSinceConfirmed() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_confirmedAt).count();
}

void RoomOrder::dropConfirmation() {
  m_confirmedLines.clear();
  m_password.clear();
  m_confirmTicket = 0;
}

void RoomOrder::written(FolioList lines, BillCounts billBefore) {
  dropConfirmation();
  end();
  m_stage = Stage::Out;
  m_lines = std::move(lines);
  m_billBefore = std::move(billBefore);
}

void RoomOrder::unwritten() {
  if (m_stage == Stage::Out) end();
}

// When the order is not Out, the result is an empty list, but the record still ends.
FolioList RoomOrder::accepted() {
  FolioList lines = m_stage == Stage::Out ? std::move(m_lines) : FolioList();
  end();
  return lines;
}

void RoomOrder::refused() { end(); }

// The tickets are cleared so that a late reply to the old requests fails billCame()'s ticket
// match. m_billBefore is kept for the look-up.
bool RoomOrder::lost() {
  if (m_stage != Stage::Out) return false;
  m_stage = Stage::Unknown;
  m_orderTicket = 0;
  m_lookupTicket = 0;
  m_lookedUp = false;
  return true;
}

// With no lines, the record stays at None.
void RoomOrder::restoreUnknown(FolioList lines, BillCounts billBefore) {
  dropConfirmation();
  end();
  if (lines.empty()) return;
  m_stage = Stage::Unknown;
  m_lines = std::move(lines);
  m_billBefore = std::move(billBefore);
}

RoomOrder::Settled RoomOrder::billCame(uint64_t ticket, const BillCounts& bill, FolioList* settledLines) {
  // Ticket 0 never matches. A matching ticket is used up before any check, so a second reply to it
  // settles Nothing.
  if (ticket == 0 || ticket != m_lookupTicket) return Settled::Nothing;
  m_lookupTicket = 0;
  m_lookedUp = true;
  if (!canLookUp()) return Settled::CannotLookUp;
  if (bill.unchecked) {
    // The venue's bills cannot be checked now: there is no bill to look it up on any more.
    m_billBefore = BillCounts::none();
    return Settled::CannotLookUp;
  }
  if (!billHolds(*m_billBefore, bill, countsOf(m_lines))) return Settled::NotOnBill;
  if (settledLines) *settledLines = std::move(m_lines);
  end();
  return Settled::Accepted;
}

// Each ticket chain may be asked again only once. askedAgain(7, 9) moves the confirm ticket from 7
// to 9 and records 9, so mayAskAgain(9) is then false.
bool RoomOrder::mayAskAgain(uint64_t ticket) const {
  return ticket != 0 && ticket != m_askedAgainTicket && (ticket == m_confirmTicket || ticket == m_lookupTicket);
}

void RoomOrder::askedAgain(uint64_t ticket, uint64_t again) {
  if (ticket == 0) return;
  if (m_confirmTicket == ticket) m_confirmTicket = again;
  if (m_lookupTicket == ticket) m_lookupTicket = again;
  m_askedAgainTicket = again;
}

void RoomOrder::orderedAgain() {
  if (m_stage == Stage::Unknown) end();
}

// The unknown order ends only when none of its lines remains in the basket.
bool RoomOrder::unknownDeleted(const FolioList& basketLines) {
  if (m_stage != Stage::Unknown) return false;
  for (const auto& line : m_lines)
    if (holds(basketLines, line.get())) return false;
  end();
  return true;
}

// Free ("F") lines are skipped. Lines of 12.50×2 and 3×1 give "28.00".
std::string RoomOrder::amountText(const FolioList& lines) {
  double amount = 0;
  for (const auto& line : lines) {
    if (!line || textOr(line->Flag()) == "F") continue;
    const int32_t count = line->Quantity() ? core::Value(*line->Quantity()).intValue() : 0;
    amount += (line->Price() ? core::Value(*line->Price()).doubleValue() : 0.0) * count;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// Lines with the same key are summed: "Tea" at 5.00 with quantities 1 and 2 give one key with 3.
BillCounts RoomOrder::countsOf(const FolioList& lines) {
  BillCounts counts;
  for (const auto& line : lines) {
    if (!line) continue;
    BillKey key{textOr(line->FoodName()), centsOf(line->Price()), textOr(line->Flag()),
                textOr(line->IfPackChild()) == "1"};
    counts[key] += quantityOf(line->Quantity());
  }
  return counts;
}

// Keys whose quantity is not positive are ignored. With before Tea 2, after Tea 4 and order Tea 3,
// the growth is 2 < 3, so the result is false.
bool RoomOrder::billHolds(const BillCounts& before, const BillCounts& after, const BillCounts& order) {
  for (const auto& [key, quantity] : order) {
    if (quantity <= 0) continue;
    const auto was = before.find(key);
    const auto is = after.find(key);
    const int64_t grown = (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
    if (grown < quantity) return false;
  }
  return true;
}

}  // namespace kt
