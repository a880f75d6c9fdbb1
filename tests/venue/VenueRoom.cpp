/*
 * Answers the room server's request codes for one room from a single State guarded by its mutex.
 * Each handler that install() registers holds the shared State and calls answer(), which takes the
 * lock, applies the faults (drop, silence, a one-shot refusal, a gate) and otherwise hands the
 * request to build(), which picks a reply builder by code. Orders accepted by 114 append to the
 * bill, and the bill (109) and room state (119) work out their money from allLines() through
 * figures(): the opening lines, an optional decimal-quantity line, then the order lines. The
 * public setters take the same lock, so a test thread may change the room while the server thread
 * answers.
 */
#include "venue/VenueRoom.h"

#include "venue/RoomServer.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace venue {

// menu and staff are const after construction, so staff() reads them without the lock; every other
// field is touched only with mutex held.
struct VenueRoom::State {
  State(const Menu& m, std::shared_ptr<VenueStaff> st) : menu(m), staff(std::move(st)) {}

  const Menu menu;
  const std::shared_ptr<VenueStaff> staff;
  mutable std::mutex mutex;
  RoomIdentity identity;
  std::optional<std::string> bindRefusal;
  std::vector<std::string> boundDevices;
  std::optional<std::string> date;
  std::string masterId = "M202612070035";
  std::string receiveClerk = "王经理";
  // Each accepted pricing (105) takes the next value as its GroupID and records it in groupIds.
  long long nextGroup = 260001;
  std::vector<std::string> groupIds;
  std::string password = "1234";
  std::vector<PlacedOrder> orders;
  BillTerms terms;
  std::vector<BillLine> opening;
  std::vector<BillLine> bill;  // the lines of the accepted orders
  // Codes whose next request is dropped (consumed on use), and codes answered with nothing for as
  // long as they are listed.
  std::set<int> dropNext;
  std::set<int> silent;
  struct Held {
    std::shared_ptr<Gate> gate;
    bool aside = false;
  };
  std::map<int, Held> gates;
  // One-shot refusal texts by code; a second refuseNext on the same code replaces the text.
  std::map<int, std::string> refusals;
  // The number of lines a cut bill keeps; set only while billsCut is above zero.
  std::optional<std::size_t> billCut;
  std::size_t billsCut = 0;   // how many bills are still to be cut
  bool billCutCount = false;  // the cut bill's count part is left empty
  bool refusingEmptyBill = false;
  int serviceChargePercent = 0;
  bool decimalQuantityLine = false;
  bool refusingBills = false;
  bool busyBills = false;          // every other bill refused, the first included
  // Bills asked while busy; its parity decides the refusal, so asks 1, 3, 5 are refused and 2, 4
  // answered.
  std::size_t billsAsked = 0;
  bool cuttingEveryBill = false;   // one line short of its count
  bool noCountPart = false;
};

namespace {

using Fields = std::vector<std::string>;

// Local time as "YYYY-MM-DD HH:MM:SS" (19 characters, well inside the buffer); localtime_r fills
// the caller's struct rather than a shared one.
std::string now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

// A whole number of at most six digits ("3"), else std::nullopt.
std::optional<long long> count(const std::string& text) {
  // Signs, spaces and decimals fail, as does "". With six digits the value stays below 1,000,000,
  // so a quantity times a price of at most 100,000,000 cents (114) is about 10^14, far inside long
  // long.
  if (text.empty() || text.size() > 6) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

Reply reply(Fields fields, FieldForm form = FieldForm::Terminated) {
  Reply r;
  r.fields = std::move(fields);
  r.form = form;
  return r;
}

// Result "1" and the message, with no data parts.
Reply refused(const std::string& message) { return reply({"1", message}); }

void append(Fields& to, const Fields& from) { to.insert(to.end(), from.begin(), from.end()); }

// --- replies ------------------------------------------------------------------------------------

Reply date(const VenueRoom::State& s) { return reply({"0", "", s.date.value_or(now())}); }

// A refusal, even one with empty text, records no device; only answered binds reach boundDevices.
Reply bind(VenueRoom::State& s, const Frame& request) {
  if (s.bindRefusal) return refused(*s.bindRefusal);
  s.boundDevices.push_back(request.field(1));
  const RoomIdentity& id = s.identity;
  return reply({"0", "", id.roomNo, id.roomName, id.roomType, id.printId, id.priceId});
}

// 103: header, then 7 parts per category from part 7.
Reply categories(const VenueRoom::State& s) {
  const std::vector<MenuCategory>& list = s.menu.categories();
  Fields f{"0", "", std::to_string(list.size()), "0", ""};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MenuCategory& c = list[i];
    // The sort position sent is the 1-based index in the menu's order.
    append(f, {c.typeNo, c.name, c.level, c.parentNo, std::to_string(i + 1), c.printerNo, ""});
  }
  return reply(std::move(f));
}

// 104: header, then 16 parts per dish from part 7. The recommended form has "1" in field 10.
Reply dishes(const VenueRoom::State& s, const Frame& request) {
  // With "1" in field(9) the category in field(1) is ignored.
  std::vector<const MenuDish*> list =
      request.field(9) == "1" ? s.menu.recommended() : s.menu.dishesOf(request.field(1));
  Fields f{"0", "", std::to_string(list.size()), "1", ""};
  for (const MenuDish* d : list)
    append(f, {d->no, d->nameChs, d->nameEng, d->price, d->monad, "1", "0", d->pack ? "1" : "0", "0",
               d->optionList, "", d->imageTime, "", "", "", ""});
  return reply(std::move(f));
}

// One priced line of reply 105 (27 parts).
Fields pricedLine(const MenuDish& d, long long quantity, const MenuDish* parent) {
  // A non-null parent marks an automatic free line: flag "F", not discountable, its free count
  // equal to its quantity, and the parent's dish number.
  const bool free = parent != nullptr;
  const std::string q = std::to_string(quantity);
  return {d.no, d.nameChs, d.price, free ? "F" : "N", q,
          !free && d.canDiscount ? "1" : "0", d.monad, "0", d.printerNo, "0",
          d.pack ? "1" : "0", "0", free ? "1" : "0", free ? q : "0", free ? parent->no : "",
          "0", "", d.canDiscount ? "80" : "100", "0", free ? "自动赠送" : "",
          d.price, "0", "0", "", "", "", ""};
}

// 105: asks "0", room, dish, quantity, "1". Header parts 4 to 8, then 27 parts per line.
Reply price(VenueRoom::State& s, const Frame& request) {
  const MenuDish* dish = s.menu.dish(request.field(2));
  if (!dish) return refused(VenueRoom::kUnknownDish);
  std::optional<long long> quantity = count(request.field(3));
  if (!quantity || *quantity < 1) return refused(VenueRoom::kBadQuantity);

  // The group id is taken only after the dish and quantity pass, so a refused pricing leaves the
  // counter unchanged.
  std::string groupId = std::to_string(s.nextGroup++);
  s.groupIds.push_back(groupId);
  // Whole free rounds: a dish with freeEvery 3 priced at quantity 7 gives 7 / 3 = 2, and the
  // header carries "1", "2" and the dish's freeSetId; freeEvery 0 gives none.
  long long rounds = dish->freeEvery > 0 ? *quantity / dish->freeEvery : 0;
  Fields lines = pricedLine(*dish, *quantity, nullptr);
  std::size_t lineCount = 1;
  for (const AutoFreeItem& item : dish->autoFree) {
    // The free quantity scales with the order: 4 of a dish whose item has perUnit 2 gives a free
    // line of 8.
    append(lines, pricedLine(*s.menu.dish(item.foodNo), *quantity * item.perUnit, dish));
    ++lineCount;
  }
  Fields f{"0", "", rounds > 0 ? "1" : "0", std::to_string(rounds), rounds > 0 ? dish->freeSetId : "",
           groupId, std::to_string(lineCount)};
  append(f, lines);
  return reply(std::move(f));
}

// 106: the option texts from part 3, with no line break after the last (which would read as an
// empty option).
Reply options(const VenueRoom::State& s, const Frame& request) {
  Fields f{"0"};
  // An unknown dish answers "0" alone.
  if (const std::vector<std::string>* list = s.menu.options(request.field(0))) append(f, *list);
  return reply(std::move(f), FieldForm::Joined);
}

// 107 (package groups: 7 parts, dishes: 10 parts) and 108 (free-item sets: 8 parts, dishes:
// 11 parts with the price).
Reply groups(const VenueRoom::State& s, const std::vector<ChoiceGroup>* list, bool freeItems) {
  // A missing list answers zero groups and zero items.
  if (!list) return reply({"0", "", "0", "0"});
  Fields groupParts;
  Fields itemParts;
  std::size_t items = 0;
  // All group parts come first, then the items of every group in turn, with both counts in the
  // header.
  for (const ChoiceGroup& g : *list) {
    if (freeItems)
      append(groupParts, {g.setId, g.name, g.note, g.sumCount, g.countMode, g.notShare, "", ""});
    else
      append(groupParts, {g.setId, g.name, g.sumCount, g.countMode, g.notShare, "", ""});
    for (const GroupItem& item : g.items) {
      const MenuDish& d = *s.menu.dish(item.foodNo);
      Fields parts{g.setId, d.no, d.nameChs, d.nameEng};
      // Only free-item sets carry the price, making 11 parts per dish instead of 10.
      if (freeItems) parts.push_back(d.price);
      append(parts, {d.monad, d.printerNo, "0", item.count, "", ""});
      append(itemParts, parts);
      ++items;
    }
  }
  Fields f{"0", "", std::to_string(list->size()), std::to_string(items)};
  append(f, groupParts);
  append(f, itemParts);
  return reply(std::move(f));
}

Reply packGroups(const VenueRoom::State& s, const Frame& request) {
  const MenuDish* dish = s.menu.dish(request.field(0));
  // Refused unless the dish exists and is a package.
  if (!dish || !dish->pack) return refused(VenueRoom::kNoPackage);
  return groups(s, s.menu.packGroups(dish->no), false);
}

// 114: 11 header fields (room, "3", "3", "", password, amount, line count, ...) then 30 per line,
// joined with no line break after the last field.
Reply order(VenueRoom::State& s, const Frame& request) {
  Fields f;
  // The fields from the third part on; a request of two parts or fewer leaves f empty and is
  // refused as bad.
  if (request.parts.size() > 2) f.assign(request.parts.begin() + 2, request.parts.end());
  if (f.size() < VenueRoom::kOrderHeaderFields) return refused(VenueRoom::kBadOrder);
  // The password is checked before the room, so an order wrong in both is refused for its
  // password.
  if (f[4] != s.password) return refused(VenueRoom::kWrongPassword);
  if (f[0] != s.identity.roomNo) return refused(VenueRoom::kWrongRoom);
  std::optional<long long> lineCount = count(f[6]);
  if (!lineCount) return refused(VenueRoom::kBadOrder);
  if (*lineCount == 0) return refused(VenueRoom::kEmptyOrder);
  // For example 2 lines need 11 + 2 x 30 = 71 fields; 72 with an empty last field is accepted too.
  const std::size_t expected =
      VenueRoom::kOrderHeaderFields + static_cast<std::size_t>(*lineCount) * VenueRoom::kOrderLineFields;
  // Sent with a line break after the last field, the split leaves one empty piece more.
  if (f.size() == expected + 1 && f.back().empty()) f.pop_back();
  if (f.size() != expected) return refused(VenueRoom::kBadOrder);

  PlacedOrder placed;
  placed.header.assign(f.begin(), f.begin() + VenueRoom::kOrderHeaderFields);
  placed.time = s.date.value_or(now());
  for (auto it = f.begin() + VenueRoom::kOrderHeaderFields; it != f.end(); it += VenueRoom::kOrderLineFields) {
    Fields line(it, it + VenueRoom::kOrderLineFields);
    std::optional<long long> cents = parseCents(line[VenueRoom::kPrice]);
    std::optional<long long> quantity = count(line[VenueRoom::kQuantity]);
    // The price must read as 0 to 1,000,000.00, the quantity as a whole count of at most six
    // digits, and the dish number must not be empty; one bad line refuses the whole order.
    if (!cents || !quantity || *cents < 0 || *cents > 100'000'000 || line[VenueRoom::kFoodNo].empty())
      return refused(VenueRoom::kBadOrder);
    // A line with a price of 1500 cents and quantity 2 adds 3000; free lines add nothing.
    if (line[VenueRoom::kFlag] != "F") placed.amountCents += *cents * *quantity;
    placed.lines.push_back(std::move(line));
  }

  // The bill changes only after every line has passed, so a refused order leaves it as it was.
  for (const Fields& line : placed.lines) {
    const bool free = line[VenueRoom::kFlag] == "F";
    s.bill.push_back({line[VenueRoom::kFoodNo], line[VenueRoom::kFoodName], line[VenueRoom::kPrice],
                      line[VenueRoom::kQuantity], line[VenueRoom::kMonad], line[VenueRoom::kFlag],
                      line[VenueRoom::kLimitDisRate], line[VenueRoom::kIfPackChild], "0",
                      VenueRoom::kInputClerk, placed.time, free ? "系统" : ""});
  }
  s.orders.push_back(std::move(placed));
  return reply({"0", "落单成功"});
}

// --- the bill -----------------------------------------------------------------------------------

std::vector<BillLine> allLines(const VenueRoom::State& s) {
  // Both the bill reply and figures() read this list, so the lines shown and the money worked out
  // always agree.
  std::vector<BillLine> lines = s.opening;
  if (s.decimalQuantityLine)
    lines.push_back({VenueRoom::kDraughtBeerNo, "扎啤", "40.00", "1.5", "升", "N", "100", "0", "0", "前台",
                     s.terms.checkInTime, ""});
  lines.insert(lines.end(), s.bill.begin(), s.bill.end());
  return lines;
}

// price x quantity in cents, rounded to the cent; 0 for a free or returned line or one that does
// not read as money. A quantity reads like money, in hundredths.
long long amountOf(const BillLine& line) {
  // Example: "40.00" is 4000 cents and "1.5" is 150 hundredths, giving (4000 x 150 + 50) / 100 =
  // 6000; the + 50 rounds half up.
  if (line.flag == "F" || line.returnFlag == "1") return 0;
  std::optional<long long> cents = parseCents(line.price);
  std::optional<long long> hundredths = parseCents(line.quantity);
  return cents && hundredths ? (*cents * *hundredths + 50) / 100 : 0;
}

// Example: 6000 cents at 90 percent gives (540000 + 50) / 100 = 5400.
long long percentOf(long long cents, long long percent) { return (cents * percent + 50) / 100; }

// The percentage a line is charged at: the room's discount, held up by the line's own limit.
long long chargedPercent(const BillLine& line, int discountPercent) {
  // An unreadable limit counts as 0. With the room's discount at 90, a limit of 100 charges 100
  // (nothing off) and a limit of 80 still charges 90.
  const long long limit = std::min<long long>(count(line.limitDisRate).value_or(0), 100);
  return std::clamp<long long>(std::max<long long>(discountPercent, limit), 0, 100);
}

BillFigures figures(const VenueRoom::State& s) {
  BillFigures f;
  for (const BillLine& line : allLines(s)) {
    const long long amount = amountOf(line);
    (line.foodNo == VenueRoom::kRoomFeeNo ? f.roomFee : f.food) += amount;
    f.discount += amount - percentOf(amount, chargedPercent(line, s.terms.discountPercent));
  }
  // The service charge is added to consumption but never discounted, so afterDiscount is
  // consumption less the line discounts: at 10 percent, 39000 becomes 42900.
  f.serviceCharge = percentOf(f.roomFee + f.food, s.serviceChargePercent);
  f.consumption = f.roomFee + f.food + f.serviceCharge;
  f.afterDiscount = f.consumption - f.discount;
  f.lowLimit = s.terms.lowLimitCents;
  // At or below the minimum charge this is 0, never negative.
  f.overLowLimit = f.consumption > f.lowLimit ? f.consumption - f.lowLimit : 0;
  return f;
}

// 119: at least 27 parts; the master id at part 7, the receiving clerk at 13, the money consumed
// (the bill's consumption) at 26.
Reply roomState(const VenueRoom::State& s) {
  const RoomIdentity& id = s.identity;
  const BillFigures f = figures(s);
  return reply({"0", "", id.roomNo, id.roomName, id.roomType, s.masterId, "1", s.terms.checkInTime,
                formatCents(f.roomFee), "6", "", s.receiveClerk, "", id.priceId, "100", "0", "0.00", "", "", "", "",
                "", "", "", formatCents(f.consumption)});
}

// 109: asks room, "0", "", "0", "", "". The header figures in parts 4 to 26, then 16 parts per line
// from part 27: the minimum charge at 9, the consumption at 10, after the discount at 12 and the
// consumption over the minimum charge at 13, which the tablet shows; the room fee, the food and
// the discount itself at 7, 8 and 11.
Reply bill(const VenueRoom::State& s, const Frame& request) {
  const RoomIdentity& id = s.identity;
  // A bill for any number other than the identity's room number is refused.
  if (request.field(0) != id.roomNo) return refused(VenueRoom::kWrongRoom);
  const BillFigures f = figures(s);
  const std::vector<BillLine> lines = allLines(s);
  // The check follows allLines(), so the decimal-quantity line alone counts as something on the
  // bill.
  if (s.refusingEmptyBill && lines.empty()) return refused(VenueRoom::kNothingOnBill);
  Fields out{"0", "",
             s.receiveClerk, id.roomNo, s.terms.checkInTime, formatCents(f.roomFee), formatCents(f.food),
             formatCents(f.lowLimit), formatCents(f.consumption), formatCents(f.discount), formatCents(f.afterDiscount),
             formatCents(f.overLowLimit), s.masterId, id.roomName, id.roomType, std::to_string(lines.size()),
             std::to_string(s.terms.discountPercent)};
  // The header holds 17 parts; resizing pads it with empty parts so the first line starts at
  // kBillLineStart.
  out.resize(VenueRoom::kBillLineStart - 2);  // parts 19 to 26 are empty
  for (const BillLine& l : lines)
    append(out, {l.foodName, l.price, l.quantity, l.monad, l.flag, l.limitDisRate, l.ifPackChild, l.returnFlag,
                 l.inputClerk, l.inputTime, l.freeClerk, l.foodNo, formatCents(amountOf(l)), "", "", ""});
  return reply(std::move(out));
}

std::vector<BillLine> openingLines(const std::string& time) {
  // The room fee line, a six-unit drink line and a free line with its free clerk; all carry the
  // limit "100", so the default 90 percent discount takes nothing off them.
  return {{VenueRoom::kRoomFeeNo, "包厢费", "300.00", "1", "间", "N", "100", "0", "0", "前台", time, ""},
          {"4001", "青岛啤酒", "15.00", "6", "瓶", "N", "100", "0", "0", "前台", time, ""},
          {"6001", "迎宾果盘", "0", "1", "份", "F", "100", "0", "0", "前台", time, "王经理"}};
}

// --- the staff ----------------------------------------------------------------------------------

Reply done(const std::string& refusal, const std::string& success) {
  // An empty refusal text from the staff means the call succeeded.
  return refusal.empty() ? reply({"0", success}) : refused(refusal);
}

// 147: asks "0", "1", room. 11 parts per member from part 6, states as that room sees them.
Reply staffList(const VenueRoom::State& s, const Frame& request) {
  // The state of each member is as the room in field(2) sees it.
  const std::vector<StaffMember> members = s.staff->members();
  Fields f{"0", "", std::to_string(members.size()), ""};
  for (const StaffMember& m : members)
    append(f, {m.id, m.number, m.stageName, m.fullName, m.province, VenueStaff::stateFor(m, request.field(2)),
               std::to_string(m.calls.size()), "", "", "", ""});
  return reply(std::move(f), FieldForm::Joined);
}

// 151: asks member, master id. State, calls waiting, the three slots, their reservation ids (only
// of this booking's own), then two spare parts.
Reply memberState(const VenueRoom::State& s, const Frame& request) {
  std::optional<StaffMember> m = s.staff->member(request.field(0));
  if (!m) return refused(VenueStaff::kUnknownMember);
  const std::string master = request.field(1);
  // The booking's room, when it is this room's booking.
  const std::string room = !master.empty() && master == s.masterId ? s.identity.roomNo : "";
  Fields f{"0", "", VenueStaff::stateFor(*m, room), std::to_string(m->calls.size())};
  for (std::size_t kind = 0; kind < VenueStaff::kKinds; ++kind) f.push_back(VenueStaff::slotFor(*m, kind, master));
  for (std::size_t kind = 0; kind < VenueStaff::kKinds; ++kind)
    f.push_back(VenueStaff::slotFor(*m, kind, master) == "2" ? m->slots[kind].id : "");
  append(f, {"", ""});
  return reply(std::move(f), FieldForm::Joined);
}

// 152: asks member, master id, room, kind, then four "". The new reservation id follows the message.
Reply reserve(const VenueRoom::State& s, const Frame& request) {
  std::string id;
  // The staff fills id only on success; a non-empty return is the refusal text.
  std::string refusal = s.staff->reserve(request.field(0), request.field(1), request.field(2), request.field(3), &id);
  if (!refusal.empty()) return refused(refusal);
  return reply({"0", "预约成功", id}, FieldForm::Joined);
}

std::optional<Reply> build(VenueRoom::State& s, int code, const Frame& request) {
  // Codes not listed here answer std::nullopt, i.e. no reply at all.
  switch (code) {
    case 60: return date(s);
    case 100: return bind(s, request);
    case 103: return categories(s);
    case 104: return dishes(s, request);
    case 105: return price(s, request);
    case 106: return options(s, request);
    case 107: return packGroups(s, request);
    case 108: return groups(s, s.menu.freeSet(request.field(0)), true);
    case 109: {
      // refusingBills short-circuits, so it never advances billsAsked; busy refuses the first ask,
      // answers the second, and so on.
      if (s.refusingBills || (s.busyBills && s.billsAsked++ % 2 == 0)) return refused(VenueRoom::kBusy);
      Reply whole = bill(s, request);
      // Refusals and bills with no lines pass through unchanged, so cutting never shortens a bill
      // below its header.
      if (whole.fields.size() <= VenueRoom::kBillLineStart - 2 || whole.fields[0] != "0") return whole;
      if (s.billCut) {
        // Keeps the header and the first billCut lines: a cut of 1 on a 3-line bill keeps 25 + 16
        // = 41 of 73 parts; min leaves a shorter bill whole.
        whole.fields.resize(std::min(whole.fields.size(),
                                     VenueRoom::kBillLineStart - 2 + *s.billCut * VenueRoom::kBillLineParts));
        // Index 15 holds the line count.
        if (s.billCutCount) whole.fields[15].clear();  // part 17
        // Counts the cut bills down: bills 2 cuts this bill and the next, then turns the cut off.
        if (--s.billsCut == 0) s.billCut.reset();
      } else if (s.cuttingEveryBill) {
        // The last line is dropped while the count in the header still names it.
        whole.fields.resize(whole.fields.size() - VenueRoom::kBillLineParts);
      }
      // Applies after any cut, so both faults may show on one bill.
      if (s.noCountPart) whole.fields[15].clear();
      return whole;
    }
    case 114: return order(s, request);
    case 119: return roomState(s);
    case 147: return staffList(s, request);
    case 149: return done(s.staff->call(request.field(0), request.field(1)), "呼叫成功");
    case 150: return done(s.staff->cancelCall(request.field(0), request.field(1)), "取消呼叫成功");
    case 151: return memberState(s, request);
    case 152: return reserve(s, request);
    case 153: return done(s.staff->cancelReservation(request.field(0), request.field(1)), "取消预约成功");
    default: return std::nullopt;
  }
}

// The codes install() registers; a code here that build() does not handle would get no reply.
constexpr int kCodes[] = {60, 100, 103, 104, 105, 106, 107, 108, 109, 114, 119, 147, 149, 150, 151, 152, 153};

// The room's answer to a request, its faults applied.
std::optional<Reply> answer(VenueRoom::State& state, const Frame& request) {
  // A request with no code gets no reply.
  if (!request.code) return std::nullopt;
  const int code = *request.code;
  // The lock covers building the reply too, so the bill and orders never change mid-reply.
  std::lock_guard<std::mutex> lock(state.mutex);
  // A drop beats silence and refusal and is used up by this one request: the reply carries nothing
  // and closes the connection.
  if (state.dropNext.erase(code)) {
    Reply drop;
    drop.raw = std::string();
    drop.closeAfter = true;
    return drop;
  }
  // Silence is not used up; each request of the code goes unanswered.
  if (state.silent.count(code)) return std::nullopt;
  std::optional<Reply> answer;
  // A one-shot refusal replaces build() entirely, so a refused order leaves the bill alone and a
  // refused pricing takes no group id.
  if (auto refusal = state.refusals.find(code); refusal != state.refusals.end()) {
    answer = refused(refusal->second);
    state.refusals.erase(refusal);
  } else {
    answer = build(state, code, request);
  }
  // A gate holds every reply of its code, a refusal as well.
  auto gate = state.gates.find(code);
  // A gate attaches only where there is a reply to hold.
  if (answer && gate != state.gates.end()) {
    answer->gate = gate->second.gate;
    answer->heldAside = gate->second.aside;
  }
  return answer;
}

}  // namespace

VenueRoom::VenueRoom(const Menu& menu, std::shared_ptr<VenueStaff> staff)
    : m_state(std::make_shared<State>(menu, staff ? std::move(staff) : std::make_shared<VenueStaff>())) {
  // The opening lines take the check-in time at construction; a later setBillTerms does not
  // restamp them.
  m_state->opening = openingLines(m_state->terms.checkInTime);
}

VenueRoom::~VenueRoom() = default;

void VenueRoom::install(RoomServer& server) {
  for (int code : codes())
    server.setReplyHandler(code, [state = m_state](const Frame& request) { return answer(*state, request); });
}

const std::vector<int>& VenueRoom::codes() {
  // Built once, on the first call.
  static const std::vector<int> list(std::begin(kCodes), std::end(kCodes));
  return list;
}

std::optional<Reply> VenueRoom::reply(const Frame& request) { return answer(*m_state, request); }

const Menu& VenueRoom::menu() const { return m_state->menu; }

// The lock is held until the returned object goes out of scope, which in the members below is
// their end.
std::unique_lock<std::mutex> VenueRoom::locked() const { return std::unique_lock<std::mutex>(m_state->mutex); }

RoomIdentity VenueRoom::identity() const { auto lock = locked(); return m_state->identity; }
void VenueRoom::setIdentity(RoomIdentity identity) { auto lock = locked(); m_state->identity = std::move(identity); }
void VenueRoom::setBindRefusal(std::optional<std::string> message) {
  auto lock = locked();
  m_state->bindRefusal = std::move(message);
}
std::vector<std::string> VenueRoom::boundDevices() const { auto lock = locked(); return m_state->boundDevices; }
void VenueRoom::setDate(std::optional<std::string> text) { auto lock = locked(); m_state->date = std::move(text); }
std::string VenueRoom::masterId() const { auto lock = locked(); return m_state->masterId; }
void VenueRoom::setMasterId(std::string id) { auto lock = locked(); m_state->masterId = std::move(id); }
void VenueRoom::setReceiveClerk(std::string clerk) { auto lock = locked(); m_state->receiveClerk = std::move(clerk); }
std::vector<std::string> VenueRoom::groupIds() const { auto lock = locked(); return m_state->groupIds; }
std::string VenueRoom::password() const { auto lock = locked(); return m_state->password; }
void VenueRoom::setPassword(std::string password) { auto lock = locked(); m_state->password = std::move(password); }
void VenueRoom::refuseNextOrder(std::string message) { refuseNext(114, std::move(message)); }
void VenueRoom::refuseNext(int code, std::string message) { auto lock = locked(); m_state->refusals[code] = std::move(message); }
void VenueRoom::cutNextBill(std::size_t lines, bool withoutCount, std::size_t bills) {
  auto lock = locked();
  m_state->billCut = bills > 0 ? std::optional<std::size_t>(lines) : std::nullopt;
  m_state->billsCut = bills;
  m_state->billCutCount = withoutCount;
}
void VenueRoom::setRefusingEmptyBill(bool refusing) { auto lock = locked(); m_state->refusingEmptyBill = refusing; }
void VenueRoom::setServiceChargePercent(int percent) { auto lock = locked(); m_state->serviceChargePercent = percent; }
void VenueRoom::setDecimalQuantityLine(bool on) { auto lock = locked(); m_state->decimalQuantityLine = on; }

namespace {
constexpr std::pair<VenueRoom::BillForm, const char*> kBillForms[] = {
    {VenueRoom::BillForm::Plain, "plain"},
    {VenueRoom::BillForm::RefusedWhileEmpty, "refused-while-empty"},
    {VenueRoom::BillForm::ServiceCharge, "service-charge"},
    {VenueRoom::BillForm::DecimalQuantity, "decimal-quantity"},
    {VenueRoom::BillForm::Refused, "refused"},
    {VenueRoom::BillForm::Busy, "busy"},
    {VenueRoom::BillForm::CutShort, "cut-short"},
    {VenueRoom::BillForm::NoCount, "no-count"},
    {VenueRoom::BillForm::ServiceChargeNoCount, "service-charge-no-count"},
};
}  // namespace

// Every bill form is set together, so choosing one turns the others off; billsAsked restarts, so a
// busy room refuses its next bill.
void VenueRoom::setBillForm(BillForm form) {
  auto lock = locked();
  State& s = *m_state;
  s.refusingEmptyBill = form == BillForm::RefusedWhileEmpty;
  // Switching to another form later does not bring the cleared opening lines back.
  if (s.refusingEmptyBill) s.opening.clear();
  // Both service charge forms charge 10 percent.
  s.serviceChargePercent = form == BillForm::ServiceCharge || form == BillForm::ServiceChargeNoCount ? 10 : 0;
  s.decimalQuantityLine = form == BillForm::DecimalQuantity;
  s.refusingBills = form == BillForm::Refused;
  s.busyBills = form == BillForm::Busy;
  s.billsAsked = 0;
  s.cuttingEveryBill = form == BillForm::CutShort;
  s.noCountPart = form == BillForm::NoCount || form == BillForm::ServiceChargeNoCount;
}

const char* VenueRoom::billFormName(BillForm form) {
  for (const auto& [f, name] : kBillForms)
    if (f == form) return name;
  // A form with no name gives "".
  return "";
}

std::optional<VenueRoom::BillForm> VenueRoom::billFormNamed(const std::string& name) {
  // Names match exactly, case included.
  for (const auto& [f, n] : kBillForms)
    if (name == n) return f;
  return std::nullopt;
}

std::vector<PlacedOrder> VenueRoom::orders() const { auto lock = locked(); return m_state->orders; }
std::vector<BillLine> VenueRoom::billLines() const { auto lock = locked(); return allLines(*m_state); }
void VenueRoom::setOpeningLines(std::vector<BillLine> lines) { auto lock = locked(); m_state->opening = std::move(lines); }
BillTerms VenueRoom::billTerms() const { auto lock = locked(); return m_state->terms; }
void VenueRoom::setBillTerms(BillTerms terms) { auto lock = locked(); m_state->terms = std::move(terms); }
BillFigures VenueRoom::billFigures() const { auto lock = locked(); return figures(*m_state); }
std::shared_ptr<VenueStaff> VenueRoom::staff() const { return m_state->staff; }
// The same figure the room state (119) reports at its consumption part.
long long VenueRoom::consumedCents() const { auto lock = locked(); return figures(*m_state).consumption; }
std::string VenueRoom::consumedText() const { return formatCents(consumedCents()); }
void VenueRoom::dropOnNext(int code) { auto lock = locked(); m_state->dropNext.insert(code); }

void VenueRoom::setSilent(int code, bool silent) {
  auto lock = locked();
  if (silent)
    m_state->silent.insert(code);
  else
    m_state->silent.erase(code);
}

void VenueRoom::holdAt(int code, std::shared_ptr<Gate> gate, Hold hold) {
  auto lock = locked();
  // A null gate removes any hold on the code.
  if (gate)
    m_state->gates[code] = {std::move(gate), hold == Hold::Aside};
  else
    m_state->gates.erase(code);
}

// Bill cuts, bill forms and the bind refusal are left as they are.
void VenueRoom::clearFaults() {
  auto lock = locked();
  m_state->dropNext.clear();
  m_state->silent.clear();
  m_state->gates.clear();
  m_state->refusals.clear();
}

}  // namespace venue
