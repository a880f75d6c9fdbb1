#include "link/basket/BasketMerge.h"

#include <algorithm>
#include <map>

#include "link/OKSelectFoodObject.h"
#include "link/basket/OrderTexts.h"
#include "link/basket/BasketRecord.h"
#include "platform/core/Json.h"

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

bool isOrderStage(const std::optional<std::string>& stage) { return stage == "out" || stage == "unknown"; }

bool holdsId(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `ids` followed by those of `more` it lacks.
std::vector<std::string> joined(std::vector<std::string> ids, const std::vector<std::string>& more) {
  for (const std::string& id : more)
    if (!holdsId(ids, id)) ids.push_back(id);
  return ids;
}

// The last `kept` of `ids`: what is gone and settled is remembered for a bounded while.
std::vector<std::string> bounded(std::vector<std::string> ids, size_t kept) {
  if (ids.size() > kept) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kept));
  return ids;
}

// The identities of a record's order lines that its own lines hold (an order none of whose lines
// is left has ended).
std::vector<std::string> orderLinesOf(const core::Value& record, const FolioList& lines) {
  std::vector<std::string> ids;
  for (const auto& line : linesWithIds(idsOf(record["orderLines"]), lines)) ids.push_back(line->lineId());
  return ids;
}

}  // namespace

core::Value idsValue(const std::vector<std::string>& ids) {
  core::Value::Array array;
  for (const std::string& id : ids) array.emplace_back(id);
  return core::Value(std::move(array));
}

std::vector<std::string> idsOf(const core::Value& value) {
  std::vector<std::string> ids;
  for (size_t i = 0; value.isArray() && i < value.size(); ++i)
    if (const std::string* id = value.at(i).asString(); id && !holdsId(ids, *id)) ids.push_back(*id);
  return ids;
}

FolioList linesWithIds(const std::vector<std::string>& ids, const FolioList& lines) {
  FolioList some;
  for (const auto& line : lines)
    if (line && !line->lineId().empty() && holdsId(ids, line->lineId())) some.push_back(line);
  return some;
}

BillCounts billBeforeOf(const core::Value& record) {
  BillCounts bill = decodeBillCounts(record["billBefore"]);
  if (bill.unchecked) return bill;
  bill.unlisted = record["billBeforeUnlisted"].asInteger();
  if (record["billBeforeUnknown"].isNull()) return bill;
  std::string problem;
  const BillCounts unknown = decodeBillCounts(record["billBeforeUnknown"], &problem);
  if (!problem.empty() || unknown.unchecked) return BillCounts::none();
  for (const auto& [key, quantity] : unknown) bill.unknown.insert(key);
  return bill;
}

void setBillBefore(core::Value& record, const BillCounts& bill) {
  record.set("billBefore", encodeBillCounts(bill));
  record.erase("billBeforeUnknown");
  record.erase("billBeforeUnlisted");
  if (bill.unchecked) return;
  if (!bill.unknown.empty()) {
    BillCounts unknown;
    for (const BillKey& key : bill.unknown) unknown.emplace(key, 0);
    record.set("billBeforeUnknown", encodeBillCounts(unknown));
  }
  if (bill.unlisted) record.set("billBeforeUnlisted", core::Value(*bill.unlisted));
}

core::Value BasketMerge::withIdentities(const core::Value& record, const std::string& source) {
  if (!record.isDictionary() || !record["lines"].isArray()) return record;
  core::Value upgraded = record;
  core::Value::Array lines;
  std::vector<std::string> ids;
  for (size_t i = 0; i < record["lines"].size(); ++i) {
    core::Value line = record["lines"].at(i);
    if (line.isDictionary() && line["id"].isNull())
      line.set("id", derivedIdentity(source, "line " + std::to_string(i) + " " +
                                                 core::Json::serialize(line).value_or(std::string())));
    ids.push_back(textOf(line["id"]).value_or(std::string()));
    lines.push_back(std::move(line));
  }
  upgraded.set("lines", core::Value(std::move(lines)));
  if (isOrderStage(textOf(record["stage"])) && record["orderLines"].isNull()) {
    // The order as the places of its lines; one naming none (no "order") is all of them.
    std::vector<std::string> order;
    const core::Value& places = record["order"];
    for (size_t i = 0; i < ids.size(); ++i) {
      bool named = places.isNull();
      for (size_t j = 0; !named && places.isArray() && j < places.size(); ++j)
        named = places.at(j).asInteger() == std::optional<int64_t>(static_cast<int64_t>(i));
      if (named && !ids[i].empty()) order.push_back(ids[i]);
    }
    upgraded.set("orderLines", idsValue(order));
    if (upgraded["orderId"].isNull())
      upgraded.set("orderId", derivedIdentity(source, "order " + core::Json::serialize(idsValue(order)).value_or("")));
  }
  upgraded.erase("order");
  return upgraded;
}

BasketMerge::Basket BasketMerge::basketOf(const core::Value& record) {
  if (record.isNull()) return Basket::Empty;
  const std::optional<FolioList> lines = record.isDictionary() ? linesOf(record) : std::nullopt;
  const std::optional<std::string> stage = textOf(record["stage"]);
  if (!lines || !stage) return Basket::Undecodable;
  if (isOrderStage(stage) && orderLinesOf(record, *lines).empty()) return lines->empty() ? Basket::Empty : Basket::Lines;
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
  if (isOrderStage(stage) && orderLinesOf(record, *lines).empty()) return Arriving::Lines;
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

BasketMerge BasketMerge::merge(const core::Value& basketRecord, const core::Value& arrivingRecord, Place place) {
  // Records of earlier versions (in tests, or read without a source) are given identities here.
  const core::Value basket = withIdentities(basketRecord, "basket");
  const core::Value arriving = withIdentities(arrivingRecord, "arriving");
  BasketMerge m;
  m.m_place = place;
  m.m_after = basket.isDictionary() ? basket : core::Value(core::Value::Dictionary{{"stage", "none"}});
  const Basket row = basketOf(basket);
  Arriving column = arrivingOf(arriving);
  const std::vector<std::string> ownSettled = idsOf(basket["settled"]);
  const std::optional<std::string> arrivingOrder = textOf(arriving["orderId"]);
  // The basket's own order, or one it settled, arriving again is no new order: its lines join as
  // any (those the basket lacks).
  if ((column == Arriving::Out || column == Arriving::Unknown) && arrivingOrder &&
      (holdsId(ownSettled, *arrivingOrder) ||
       ((row == Basket::Out || row == Basket::Unknown) && textOf(basket["orderId"]) == arrivingOrder)))
    column = Arriving::Lines;
  m.m_action = action(row, column);
  if (m.m_action == Action::Nothing || m.m_action == Action::KeepAside) return m;
  // The booking first: a record of another booking never meets this basket.
  const std::optional<std::string> ownBooking = textOf(basket["booking"]);
  const std::optional<std::string> arrivingBooking = textOf(arriving["booking"]);
  if (ownBooking && arrivingBooking && *ownBooking != *arrivingBooking) {
    m.m_action = Action::OtherBooking;
    m.m_booking = arrivingBooking;
    return m;
  }
  if (!m.joins()) return m;

  const FolioList own = linesOf(basket).value_or(FolioList());
  const FolioList theirs = *linesOf(arriving);
  const std::vector<std::string> ownGone = idsOf(basket["gone"]);
  const std::vector<std::string> arrivingGone = idsOf(arriving["gone"]);
  m.m_gone = bounded(joined(ownGone, arrivingGone), OKSelectFoodObject::kGoneKept);
  m.m_settled = bounded(joined(ownSettled, idsOf(arriving["settled"])), RoomOrder::kSettledKept);
  const std::vector<std::string> ownOrder = orderLinesOf(basket, own);

  // The join: the basket's lines (less those the record arriving says are gone, but for those of
  // the basket's order, whose life decides), then the record's lines the basket neither holds nor
  // lists as gone.
  std::map<std::string, std::shared_ptr<OKFolioObject>> byId;
  FolioList kept;
  for (const auto& line : own) {
    byId.emplace(line->lineId(), line);
    if (holdsId(arrivingGone, line->lineId()) && !holdsId(ownOrder, line->lineId())) {
      m.m_dropped.push_back(line->lineId());
    } else {
      kept.push_back(line);
    }
  }
  for (const auto& line : theirs)
    if (!byId.count(line->lineId()) && !holdsId(m.m_gone, line->lineId())) m.m_lines.push_back(line);
  // A line arriving that belongs to a line of the basket belongs to the basket's.
  for (const auto& line : m.m_lines)
    if (const auto owner = line->owner(); owner && byId.count(owner->lineId())) line->setOwner(byId[owner->lineId()]);
  FolioList lines = place == Place::After ? kept : m.m_lines;
  const FolioList& rest = place == Place::After ? m.m_lines : kept;
  lines.insert(lines.end(), rest.begin(), rest.end());

  bool changes = !m.m_lines.empty() || !m.m_dropped.empty() || m.m_gone != ownGone || m.m_settled != ownSettled;
  if (m.m_action == Action::TakeOrder || m.m_action == Action::TakeOrderAndWait) {
    // The order arriving is the basket's order of unknown outcome now: it may have been taken. Its
    // lines the basket held already join it.
    for (const auto& line : linesWithIds(orderLinesOf(arriving, theirs), lines)) m.m_orderLines.push_back(line->lineId());
    if (m.m_orderLines.empty()) {
      // Every line of it is gone from the basket: it ended here.
      m.m_action = Action::Take;
      if (arrivingOrder) m.m_settled = bounded(joined(m.m_settled, {*arrivingOrder}), RoomOrder::kSettledKept);
      changes = changes || m.m_settled != ownSettled;
    } else {
      changes = true;
      m.m_orderId = arrivingOrder.value_or(newIdentity());
      m.m_billBefore = billBeforeOf(arriving);
      m.m_after.set("stage", "unknown");
      m.m_after.set("orderId", m.m_orderId);
      m.m_after.set("orderLines", idsValue(m.m_orderLines));
      setBillBefore(m.m_after, m.m_billBefore);
      // Told once: an order out at the stop is news, one of unknown outcome only while its notice
      // waits (a record without one was shown it already).
      if (textOf(arriving["stage"]) == "out" || textOf(arriving["notice"])) {
        RoomOrder order;
        order.restoreUnknown(m.m_orderId, linesWithIds(m.m_orderLines, lines), m.m_billBefore);
        m.m_notice =
            order.canLookUp() ? OrderTexts::OrderUnknownText : OrderTexts::OrderUnknownUncheckedText;
      }
    }
  }
  if (m.m_action != Action::TakeOrder && m.m_action != Action::TakeOrderAndWait && !m.m_lines.empty()) {
    // The program stopped after that confirmation and before its order went out.
    m.m_notice = m.m_action == Action::TakeStopped ? std::optional<std::string>(OrderTexts::OrderStoppedText)
                                             : textOf(arriving["notice"]);
  }
  if (!changes) {
    m.m_action = Action::Nothing;
    m.m_after = basket.isDictionary() ? basket : core::Value(core::Value::Dictionary{{"stage", "none"}});
    m.m_lines.clear();
    m.m_notice.reset();
    return m;
  }
  m.m_after.set("lines", encodeFolioLines(lines));
  m.m_after.set("gone", idsValue(m.m_gone));
  m.m_after.set("settled", idsValue(m.m_settled));
  if (!ownBooking) {
    m.m_booking = arrivingBooking;
    if (m.m_booking) m.m_after.set("booking", *m.m_booking);
  }
  if (m.m_notice) m.m_after.set("notice", *m.m_notice);
  return m;
}

}  // namespace kt
