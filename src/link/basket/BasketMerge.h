#pragma once

#include <optional>
#include <string>

#include "link/basket/RoomOrder.h"
#include "platform/core/Value.h"

namespace kt {

// A record that arrives for a room (a file set aside, another run's waiting file, the record
// read late at the start) meets the room's basket in this one merge, a pure function of the
// basket (as its record: the basket as memory holds it, its confirmation included) and the
// record arriving. It answers the basket's record after, what the basket takes (for memory to
// do the same), and what is kept aside. It decides nothing else: the store commits `after`
// (with the file's mark) before memory takes it.
//
// Lines and orders have identities (BasketRecord), and the merge is a join by them, so that taking
// the same record in twice, in any order, changes nothing the second time:
// - a line in both records is one line (the basket's); a line either record lists as gone (deleted,
//   or ordered and taken) stays gone; an order either lists as settled never comes back;
// - an order arriving that is the basket's own order, or one settled, counts as plain lines (those
//   the basket lacks); its lines already in the basket join it where the basket has no order;
// - the booking is the first question: a record of another booking than the basket's never
//   joins (OtherBooking): it is kept aside under its booking, its order never looked up here.
// A record that joins nothing new changes nothing (Nothing).
//
// Rows: what the basket holds; columns: what the record arriving holds. The table (action()):
//
//                 | lines      | order out    | order unknown | confirmed, not sent | undecodable
//   --------------+------------+--------------+---------------+---------------------+------------
//   empty         | Take       | TakeOrder    | TakeOrder     | TakeStopped         | KeepAside
//   lines         | Take       | TakeOrder    | TakeOrder     | TakeStopped         | KeepAside
//   confirming    | Take       | TakeOrderAndWait             | TakeStopped         | KeepAside
//   order out     | Take       | LeaveInFile  | LeaveInFile   | TakeStopped         | KeepAside
//   order unknown | Take       | LeaveInFile  | LeaveInFile   | TakeStopped         | KeepAside
//
// - Take: the record's lines join the basket's (its booking where the basket has none).
// - TakeOrder: the same, and its order becomes the basket's order of unknown outcome, to be looked
//   up on the bill (an order, out or unknown, never becomes plain lines).
// - TakeOrderAndWait: the same while a confirmation waits (for the bill before it, or to write its
//   order): the confirmation waits for that look-up, on its own bill, and never sends those lines.
// - TakeStopped: the lines of a confirmation that never went out join unordered, with the words
//   saying so.
// - LeaveInFile: the basket has an order of its own, and a basket holds one: the record stays
//   where it is (its file is not removed), and is tried again at the next start.
// - KeepAside: the record is kept as it is under "<room>.unreadable" (or "-2", "-3"...).
// - OtherBooking: the record is of another booking: kept aside as "<room>.booking-<booking>".
// A record arriving with nothing in it (no line, no order) changes nothing (Nothing). A basket
// record that cannot itself be decoded (one of the store's not yet taken by a basket) takes
// nothing: what arrives is left in its file (kept aside when it cannot be decoded either).
class BasketMerge {
 public:
  enum class Basket { Empty, Lines, Confirming, Out, Unknown, Undecodable };
  enum class Arriving { Nothing, Lines, Out, Unknown, Confirmed, Undecodable };
  enum class Action { Nothing, Take, TakeOrder, TakeOrderAndWait, TakeStopped, LeaveInFile, KeepAside, OtherBooking };
  // Where the record's lines go: after the basket's own (a record kept beside the store), or
  // before them (the record kept at the last stop, which the lines put in meanwhile follow).
  enum class Place { After, Before };

  static Basket basketOf(const core::Value& record);
  static Arriving arrivingOf(const core::Value& record);
  static Action action(Basket basket, Arriving arriving);
  static BasketMerge merge(const core::Value& basket, const core::Value& arriving, Place place = Place::After);
  // A record as this version writes it: a record of an earlier version (lines without identities,
  // its order as the places of its lines, or all of them when it names none) is given identities
  // derived from `source` (where it was kept), so that reading it again gives the same ones.
  static core::Value withIdentities(const core::Value& record, const std::string& source);

  Action action() const { return m_action; }
  // Whether the basket changes (the record's lines, order or words join it).
  bool joins() const;
  // The basket's record after the merge (the basket's own where nothing joins).
  const core::Value& after() const { return m_after; }
  // What the basket takes: the record's lines it lacks, the identities of its order and of that
  // order's lines (among the basket's after), the bill before that order, the lines it drops (gone
  // in the record arriving), and what the two records say is gone and settled.
  const FolioList& lines() const { return m_lines; }
  const std::string& orderId() const { return m_orderId; }
  const std::vector<std::string>& orderLines() const { return m_orderLines; }
  const BillCounts& billBefore() const { return m_billBefore; }
  const std::vector<std::string>& dropped() const { return m_dropped; }
  const std::vector<std::string>& gone() const { return m_gone; }
  const std::vector<std::string>& settled() const { return m_settled; }
  // The record's booking: the basket's where it had none; the one it is kept aside under where it
  // is another (OtherBooking).
  const std::optional<std::string>& booking() const { return m_booking; }
  const std::optional<std::string>& notice() const { return m_notice; }
  Place place() const { return m_place; }

 private:
  Action m_action = Action::Nothing;
  core::Value m_after;
  FolioList m_lines;
  std::string m_orderId;
  std::vector<std::string> m_orderLines;
  BillCounts m_billBefore;
  std::vector<std::string> m_dropped;
  std::vector<std::string> m_gone;
  std::vector<std::string> m_settled;
  std::optional<std::string> m_booking;
  std::optional<std::string> m_notice;
  Place m_place = Place::After;
};

// A basket record's encodings shared by the baskets and the merge: identities as an array of texts
// and back (anything but a text is skipped), the lines of `lines` whose identities are `ids`, and
// the bill before an order as a record keeps it (a record whose unknown dishes cannot be read back
// is no bill to look the order up on).
core::Value idsValue(const std::vector<std::string>& ids);
std::vector<std::string> idsOf(const core::Value& value);
FolioList linesWithIds(const std::vector<std::string>& ids, const FolioList& lines);
BillCounts billBeforeOf(const core::Value& record);
// The bill before an order into a record (`billBefore`, `billBeforeUnknown`, `billBeforeUnlisted`).
void setBillBefore(core::Value& record, const BillCounts& bill);

}  // namespace kt
