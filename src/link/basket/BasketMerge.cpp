#include "link/basket/BasketMerge.h"

#include <algorithm>

#include "link/SocketDataHandle.h"
#include "link/basket/BasketRecord.h"

namespace kt {

namespace {

using Basket = BasketMerge::Basket;
using Arriving = BasketMerge::Arriving;
using Action = BasketMerge::Action;

constexpr Action T = Action::Take, O = Action::TakeOrder, W = Action::TakeOrderAndWait, S = Action::TakeStopped,
                 L = Action::LeaveInFile, K = Action::KeepAside;

// Rows: Basket (but Undecodable); columns: Arriving (but Nothing), in their order.
constexpr Action kTable[5][5] = {
    //                 lines  out  unknown  confirmed  undecodable
    /* empty      */ {T, O, O, S, K},
    /* lines      */ {T, O, O, S, K},
    /* confirming */ {T, W, W, S, K},
    /* order out  */ {T, L, L, S, K},
    /* unknown    */ {T, L, L, S, K},
};

std::optional<std::string> textOf(const core::Value& value) {
  return value.isString() ? std::optional<std::string>(value.stringValue()) : std::nullopt;
}

// The record's lines, or nothing when they cannot be decoded (absent lines are none).
std::optional<FolioList> linesOf(const core::Value& record) {
  if (record["lines"].isNull()) return FolioList();
  std::string problem;
  FolioList lines = decodeFolioLines(record["lines"], &problem);
  if (!problem.empty()) return std::nullopt;
  return lines;
}

// The lines of a record's order: those its indices name; an order naming none is all its lines,
// so that no order becomes plain lines.
FolioList orderOf(const core::Value& record, const FolioList& lines) {
  FolioList order = linesAt(record["order"], lines);
  return order.empty() ? lines : order;
}

}  // namespace

core::Value indicesOf(const FolioList& some, const FolioList& lines) {
  core::Value::Array indices;
  for (const auto& line : some) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at != lines.end()) indices.emplace_back(static_cast<int64_t>(at - lines.begin()));
  }
  return core::Value(std::move(indices));
}

FolioList linesAt(const core::Value& indices, const FolioList& lines) {
  FolioList some;
  for (size_t i = 0; indices.isArray() && i < indices.size(); ++i) {
    const int64_t at = indices.at(i).integerValue();
    if (at >= 0 && static_cast<size_t>(at) < lines.size() &&
        std::find(some.begin(), some.end(), lines[static_cast<size_t>(at)]) == some.end())
      some.push_back(lines[static_cast<size_t>(at)]);
  }
  return some;
}

BillCounts billBeforeOf(const core::Value& record) {
  BillCounts bill = decodeBillCounts(record["billBefore"]);
  if (bill.unchecked || record["billBeforeUnknown"].isNull()) return bill;
  std::string problem;
  const BillCounts unknown = decodeBillCounts(record["billBeforeUnknown"], &problem);
  if (!problem.empty() || unknown.unchecked) return BillCounts::none();
  for (const auto& [key, quantity] : unknown) bill.unknown.insert(key);
  return bill;
}

BasketMerge::Basket BasketMerge::basketOf(const core::Value& record) {
  if (record.isNull()) return Basket::Empty;
  const std::optional<FolioList> lines = record.isDictionary() ? linesOf(record) : std::nullopt;
  const std::optional<std::string> stage = textOf(record["stage"]);
  if (!lines || !stage) return Basket::Undecodable;
  if (*stage == "out") return Basket::Out;
  if (*stage == "unknown") return Basket::Unknown;
  if (*stage == "confirmed") return Basket::Confirming;
  if (*stage == "none") return lines->empty() ? Basket::Empty : Basket::Lines;
  return Basket::Undecodable;
}

BasketMerge::Arriving BasketMerge::arrivingOf(const core::Value& record) {
  const std::optional<FolioList> lines = record.isDictionary() ? linesOf(record) : std::nullopt;
  const std::optional<std::string> stage = textOf(record["stage"]);
  if (!lines || !stage) return Arriving::Undecodable;
  if (*stage != "none" && *stage != "confirmed" && *stage != "out" && *stage != "unknown") return Arriving::Undecodable;
  if (lines->empty()) return Arriving::Nothing;
  if (*stage == "out") return Arriving::Out;
  if (*stage == "unknown") return Arriving::Unknown;
  return *stage == "confirmed" ? Arriving::Confirmed : Arriving::Lines;
}

BasketMerge::Action BasketMerge::action(Basket basket, Arriving arriving) {
  if (arriving == Arriving::Nothing) return Action::Nothing;
  if (basket == Basket::Undecodable) return arriving == Arriving::Undecodable ? Action::KeepAside : Action::LeaveInFile;
  return kTable[static_cast<int>(basket)][static_cast<int>(arriving) - 1];
}

bool BasketMerge::joins() const {
  return m_action == Action::Take || m_action == Action::TakeOrder || m_action == Action::TakeOrderAndWait ||
         m_action == Action::TakeStopped;
}

BasketMerge BasketMerge::merge(const core::Value& basket, const core::Value& arriving, Place place) {
  BasketMerge m;
  m.m_place = place;
  m.m_action = action(basketOf(basket), arrivingOf(arriving));
  m.m_after = basket.isDictionary() ? basket : core::Value(core::Value::Dictionary{{"stage", "none"}});
  if (!m.joins()) return m;

  m.m_lines = *linesOf(arriving);
  const FolioList own = linesOf(basket).value_or(FolioList());
  FolioList lines = place == Place::After ? own : m.m_lines;
  const FolioList& rest = place == Place::After ? m.m_lines : own;
  lines.insert(lines.end(), rest.begin(), rest.end());
  m.m_after.set("lines", encodeFolioLines(lines));

  if (m.m_action == Action::TakeOrder || m.m_action == Action::TakeOrderAndWait) {
    // The order arriving is the basket's order of unknown outcome now: it may have been taken.
    m.m_orderLines = orderOf(arriving, m.m_lines);
    m.m_billBefore = billBeforeOf(arriving);
    m.m_after.set("stage", "unknown");
    m.m_after.set("order", indicesOf(m.m_orderLines, lines));
    m.m_after.set("billBefore", arriving["billBefore"]);
    if (arriving["billBeforeUnknown"].isNull()) {
      m.m_after.erase("billBeforeUnknown");
    } else {
      m.m_after.set("billBeforeUnknown", arriving["billBeforeUnknown"]);
    }
    // Told once: an order out at the stop is news, one of unknown outcome only while its notice
    // waits (a record without one was shown it already).
    if (textOf(arriving["stage"]) == "out" || textOf(arriving["notice"])) {
      RoomOrder order;
      order.restoreUnknown(m.m_orderLines, m.m_billBefore);
      m.m_notice = order.canLookUp() ? SocketDataHandle::OrderUnknownText : SocketDataHandle::OrderUnknownUncheckedText;
    }
  } else {
    // The basket's own order, if any, is the same lines at their new places.
    if (!m.m_after["order"].isNull()) m.m_after.set("order", indicesOf(orderOf(basket, own), lines));
    if (m.m_action == Action::TakeStopped) {
      // The program stopped after that confirmation and before its order went out.
      m.m_notice = SocketDataHandle::OrderStoppedText;
    } else {
      m.m_notice = textOf(arriving["notice"]);
    }
  }
  if (!textOf(basket["booking"])) {
    m.m_booking = textOf(arriving["booking"]);
    if (m.m_booking) m.m_after.set("booking", *m.m_booking);
  }
  if (m.m_notice) m.m_after.set("notice", *m.m_notice);
  return m;
}

}  // namespace kt
