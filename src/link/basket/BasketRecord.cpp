/*
 * Turns a basket's lines and bill counts into plain values that can be stored, reads them back,
 * and makes the identities that lines and orders carry. Encoding walks each line's text fields
 * through one table of accessor pairs, adds the line's identity (made on the spot when it has
 * none), and stores its owner as an index into the same list. Decoding rebuilds the lines and
 * refuses malformed input, giving a reason in `problem`; it checks that owner chains end before it
 * links any owner. Fresh identities come from one shared random engine behind a lock. Derived
 * identities hash their source, so a record read twice gets the same ones.
 */
#include "link/basket/BasketRecord.h"

#include <cstdio>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>

#include "link/OKFolioObject.h"
#include "platform/core/Json.h"
#include "platform/core/Md5.h"
#include "platform/core/Value.h"

namespace kt {

namespace {

// One text field of a line: the key it is stored under and the member-function pointers that read
// and write it, so encoding and decoding share one list.
struct FolioField {
  const char* name;
  const Text& (OKFolioObject::*get)() const;
  void (OKFolioObject::*set)(Text);
};

// Stringizes the field name for the key, and pastes `set` before it to name the setter.
#define KT_FOLIO_FIELD(Name) {#Name, &OKFolioObject::Name, &OKFolioObject::set##Name}

// Every text field of a line.
const FolioField kFolioFields[] = {
    KT_FOLIO_FIELD(FoodNo),          KT_FOLIO_FIELD(FoodName),
    KT_FOLIO_FIELD(Price),           KT_FOLIO_FIELD(Flag),
    KT_FOLIO_FIELD(Quantity),        KT_FOLIO_FIELD(CanDiscount),
    KT_FOLIO_FIELD(Monad),           KT_FOLIO_FIELD(IfLowLimitPrice),
    KT_FOLIO_FIELD(PrinterNo),       KT_FOLIO_FIELD(OverTimes),
    KT_FOLIO_FIELD(IfPack),          KT_FOLIO_FIELD(IfPackChild),
    KT_FOLIO_FIELD(AutoFreed),       KT_FOLIO_FIELD(AutoFreeCount),
    KT_FOLIO_FIELD(ParentFoodNo),    KT_FOLIO_FIELD(CanReward),
    KT_FOLIO_FIELD(AutoFreeSetIDOfMutilToOne), KT_FOLIO_FIELD(LimitDisRate),
    KT_FOLIO_FIELD(SendMobileMsgWhenFree),     KT_FOLIO_FIELD(Note),
    KT_FOLIO_FIELD(VipPrice),        KT_FOLIO_FIELD(UseVipSpecialPrice),
    KT_FOLIO_FIELD(IfFlowerItem),    KT_FOLIO_FIELD(Str2),
    KT_FOLIO_FIELD(Str3),            KT_FOLIO_FIELD(Str4),
    KT_FOLIO_FIELD(Str5),            KT_FOLIO_FIELD(Adds1Name),
    KT_FOLIO_FIELD(Adds2Name),       KT_FOLIO_FIELD(GroupID),
    KT_FOLIO_FIELD(DeduckClerkName), KT_FOLIO_FIELD(FlowerGirlsNo),
    KT_FOLIO_FIELD(ReturnFlag),      KT_FOLIO_FIELD(InputClerk),
    KT_FOLIO_FIELD(InputTime),       KT_FOLIO_FIELD(FreeClerk),
};

#undef KT_FOLIO_FIELD

// A field added to the line must be added above, or it would not outlive a restart: the line is
// its text fields, then its identity, then its owner (a weak pointer and a flag).
static_assert(sizeof(OKFolioObject) == std::size(kFolioFields) * sizeof(Text) + sizeof(std::string) +
                                           sizeof(std::weak_ptr<OKFolioObject>) +
                                           alignof(std::weak_ptr<OKFolioObject>),
              "a field of OKFolioObject is missing from kFolioFields");

constexpr const char* kIdKey = "id";
constexpr const char* kOwnerKey = "owner";
// The owner index of a line whose owner is no longer in the list.
constexpr int64_t kOwnerGone = -1;

// Records why decoding failed, when the caller asked, and answers no lines; an empty array also
// answers no lines, so only `problem` tells the two apart.
std::vector<std::shared_ptr<OKFolioObject>> fail(std::string* problem, std::string why) {
  if (problem) *problem = std::move(why);
  return {};
}

// The same for bill counts: a failure answers BillCounts::none(), the value the lone unchecked
// marker also decodes to.
BillCounts failCounts(std::string* problem, std::string why) {
  if (problem) *problem = std::move(why);
  return BillCounts::none();
}

constexpr const char* kUncheckedKey = "unchecked";

}  // namespace

std::string newIdentity() {
  // 96 random bits: ids are made on the main thread and by tests' threads alike (never destroyed,
  // as every object another thread may touch).
  static auto* lock = new std::mutex;
  static auto* engine = new std::mt19937_64(std::random_device{}());
  std::lock_guard<std::mutex> held(*lock);
  // Sixteen hex digits from one 64-bit draw and eight from the low 32 bits of a second make 24
  // characters, which fit the 32-byte buffer with the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%016llx%08llx", static_cast<unsigned long long>((*engine)()),
                static_cast<unsigned long long>((*engine)() & 0xffffffffULL));
  return text;
}

// The identity is written into the line itself, so a line encoded twice keeps the one it got the
// first time.
const std::string& ensureLineId(OKFolioObject& line) {
  if (line.lineId().empty()) line.setLineId(newIdentity());
  return line.lineId();
}

std::string derivedIdentity(const std::string& source, const std::string& what) {
  // Deterministic: the same source and description give the same text, "d" followed by the first
  // 23 hex digits of the MD5 of both joined by a newline, 24 characters like a fresh identity.
  return "d" + core::md5Hex(source + '\n' + what).substr(0, 23);
}

core::Value encodeFolioLines(const std::vector<std::shared_ptr<OKFolioObject>>& lines) {
  // Numbers only the non-null lines, as the encoded array skips nulls too, so owner indices match
  // array positions; for example, {A, null, B} gives A 0 and B 1.
  std::unordered_map<const OKFolioObject*, int64_t> indexOf;
  for (const auto& line : lines)
    if (line) indexOf.emplace(line.get(), static_cast<int64_t>(indexOf.size()));

  core::Value::Array encoded;
  encoded.reserve(indexOf.size());
  for (const auto& line : lines) {
    if (!line) continue;
    core::Value::Dictionary fields;
    for (const FolioField& field : kFolioFields)
      if (const Text& text = ((*line).*field.get)()) fields.emplace(field.name, *text);
    fields.emplace(kIdKey, ensureLineId(*line));
    if (line->hasOwner()) {
      const auto owner = line->owner();
      const auto found = owner ? indexOf.find(owner.get()) : indexOf.end();
      // An owner outside this list, or expired, is written as kOwnerGone, so the decoded line is
      // still owned, but by nothing.
      fields.emplace(kOwnerKey, found != indexOf.end() ? found->second : kOwnerGone);
    }
    encoded.emplace_back(std::move(fields));
  }
  return core::Value(std::move(encoded));
}

std::vector<std::shared_ptr<OKFolioObject>> decodeFolioLines(const core::Value& value, std::string* problem) {
  const core::Value::Array* entries = value.asArray();
  if (!entries) return fail(problem, "the lines are not an array");
  const size_t count = entries->size();

  std::vector<std::shared_ptr<OKFolioObject>> lines;
  lines.reserve(count);
  // Each line's owner index: none, gone, or a line of the list.
  std::vector<std::optional<int64_t>> owners(count);
  // Identities already seen, so that a repeated one is refused; the merge joins lines by identity,
  // and two lines sharing one would become one.
  std::set<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    const core::Value::Dictionary* fields = (*entries)[i].asDictionary();
    if (!fields) return fail(problem, "line " + std::to_string(i) + " is not a dictionary");
    auto line = std::make_shared<OKFolioObject>();
    for (const FolioField& field : kFolioFields) {
      const auto found = fields->find(field.name);
      // A missing or null field is cleared; any other kind that is not a text fails the whole
      // decode.
      if (found == fields->end() || found->second.isNull()) {
        ((*line).*field.set)(std::nullopt);
      } else if (const std::string* text = found->second.asString()) {
        ((*line).*field.set)(*text);
      } else {
        return fail(problem, "line " + std::to_string(i) + ": " + field.name + " is not a text");
      }
    }
    // A line without an identity is accepted and stays without one until ensureLineId gives it one
    // at the next encode.
    if (const auto id = fields->find(kIdKey); id != fields->end() && !id->second.isNull()) {
      const std::string* text = id->second.asString();
      if (!text || text->empty()) return fail(problem, "line " + std::to_string(i) + " has no valid identity");
      if (!ids.insert(*text).second) return fail(problem, "line " + std::to_string(i) + " repeats an identity");
      line->setLineId(*text);
    }
    const auto owner = fields->find(kOwnerKey);
    if (owner != fields->end() && !owner->second.isNull()) {
      const std::optional<int64_t> index = owner->second.asInteger();
      // An owner index must be kOwnerGone or the position of another line in this list; a line
      // owning itself is refused here, and longer cycles are refused below.
      const bool valid = index && (*index == kOwnerGone || (*index >= 0 && static_cast<uint64_t>(*index) < count &&
                                                             static_cast<size_t>(*index) != i));
      if (!valid) return fail(problem, "line " + std::to_string(i) + " has no valid owner index");
      owners[i] = *index;
    }
    lines.push_back(std::move(line));
  }

  // Owners form chains that end: following owners from any line reaches an unowned line (or a
  // gone owner) within `count` steps, else some line is its own owner's owner.
  for (size_t i = 0; i < count; ++i) {
    size_t at = i;
    for (size_t steps = 0; owners[at] && *owners[at] != kOwnerGone; ++steps) {
      // A chain that takes `count` steps without ending must revisit a line: with two lines owning
      // each other, starting at 0 goes to 1, then back to 0, and fails at step 2.
      if (steps == count) return fail(problem, "the owners of line " + std::to_string(i) + " form a cycle");
      at = static_cast<size_t>(*owners[at]);
    }
  }

  // A gone owner is a line that no longer exists: the weak reference is left expired, so the line
  // counts as owned and belongs to nothing, as it did before it was stored.
  const auto gone = std::make_shared<OKFolioObject>();
  // Owners are linked only after every line exists, because an owner may come later in the list
  // than the line it owns.
  for (size_t i = 0; i < count; ++i) {
    if (!owners[i]) continue;
    lines[i]->setOwner(*owners[i] == kOwnerGone ? gone : lines[static_cast<size_t>(*owners[i])]);
  }
  return lines;
}

core::Value encodeBillCounts(const BillCounts& counts) {
  core::Value::Array encoded;
  // An unchecked bill is written as a single dictionary holding only kUncheckedKey set to true; it
  // has no dish counts to write.
  if (counts.unchecked) {
    encoded.emplace_back(core::Value::Dictionary{{kUncheckedKey, true}});
    return core::Value(std::move(encoded));
  }
  encoded.reserve(counts.size());
  for (const auto& [key, quantity] : counts) {
    encoded.emplace_back(core::Value::Dictionary{{"name", key.name},
                                                 {"cents", key.cents},
                                                 {"flag", key.flag},
                                                 {"content", key.packageContent},
                                                 {"quantity", quantity}});
  }
  return core::Value(std::move(encoded));
}

BillCounts decodeBillCounts(const core::Value& value, std::string* problem) {
  const core::Value::Array* entries = value.asArray();
  if (!entries) return failCounts(problem, "the bill counts are not an array");
  BillCounts counts;
  for (size_t i = 0; i < entries->size(); ++i) {
    const core::Value& entry = (*entries)[i];
    // The unchecked marker must stand alone, as encodeBillCounts writes it: a marker beside dish
    // entries, with other keys, or not true fails.
    if (const core::Value::Dictionary* fields = entry.asDictionary(); fields && fields->count(kUncheckedKey)) {
      if (entries->size() != 1 || fields->size() != 1 || entry[kUncheckedKey].asBool() != std::optional<bool>(true))
        return failCounts(problem, "an unchecked bill holds something else");
      return BillCounts::none();
    }
    const std::string* name = entry["name"].asString();
    const std::optional<int64_t> cents = entry["cents"].asInteger();
    const std::string* flag = entry["flag"].asString();
    const std::optional<bool> content = entry["content"].asBool();
    const std::optional<int64_t> quantity = entry["quantity"].asInteger();
    // Every dish field must be present with its own kind; a bad entry fails the whole bill rather
    // than being skipped.
    if (!name || !cents || !flag || !content || !quantity)
      return failCounts(problem, "bill count " + std::to_string(i) + " lacks a field or has one of another kind");
    // A dish is its name, cents, flag and package content together; the same four twice fail
    // instead of having their quantities added.
    if (!counts.emplace(BillKey{*name, *cents, *flag, *content}, *quantity).second)
      return failCounts(problem, "bill count " + std::to_string(i) + " repeats a dish");
  }
  return counts;
}

}  // namespace kt
