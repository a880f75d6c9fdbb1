#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RecordField.h"

namespace kt {

class CancelGongGuanHuJiao;
class FoodTypeObject;
class GongGuanCurState;
class GongGuanHuJiao;
class GongGuanList;
class OKFolioObject;
class OKFoodObject;
class OKPackChild;
class OKPackChildFood;

using FoodTypeList = std::vector<std::shared_ptr<FoodTypeObject>>;
using FoodList = std::vector<std::shared_ptr<OKFoodObject>>;
using FolioLines = std::vector<std::shared_ptr<OKFolioObject>>;
using PackChildList = std::vector<std::shared_ptr<OKPackChild>>;
// SetID -> that group's dishes, in reply order.
using PackChildFoodMap = std::map<std::string, std::vector<std::shared_ptr<OKPackChildFood>>>;
using GongGuanListArray = std::vector<std::shared_ptr<GongGuanList>>;

// The parts of a received frame's text: [0] the length digits, [1] the code, [2] the result
// ("0" success, "1" failure), [3] the server's message, then data.
using ReplyParts = std::vector<std::string>;

// Reads the replies of the room server's message catalogue into records. A record of k parts at
// part s is read only when all its parts are there; nothing is ever read past the last part, and
// a missing fixed part reads as unset.
class RoomReplies {
 public:
  // Splits on every CR LF; a text ending with CR LF gives an empty last part.
  static ReplyParts split(std::string_view text);
  // Part i, or unset when the reply has no such part.
  static Text part(const ReplyParts& parts, std::size_t i);
  // Whether part i is there and reads exactly `value`.
  static bool partIs(const ReplyParts& parts, std::size_t i, std::string_view value);
  // The message code: the integer value of [1]; 0 when there is no such part.
  static int code(const ReplyParts& parts);

  // 100, as the connect-and-bind screen reads it. Bound only when the result is "0" and every
  // part of the success branch ([4] to [8]) is there.
  struct BindReply {
    bool bound = false;
    Text message;  // [3]
    Text roomNo;   // [4]
    Text roomType; // [6]
    Text printId;  // [7]
    Text priceId;  // [8]
  };
  static BindReply bindClient(const ReplyParts& parts);

  // 103: categories of 7 parts from [7].
  static FoodTypeList foodCategories(const ReplyParts& parts);
  // 104: dishes of 16 parts from [7].
  static FoodList foods(const ReplyParts& parts);
  // 105 (not failed): priced lines of 27 parts from [9]. Each line takes the basket's group,
  // the chosen option (when not empty) and the printer id after its printer number.
  static FolioLines selectedFoodLines(const ReplyParts& parts, const Text& groupID, const Text& addInfo,
                                      const Text& printId);
  // 106: the option texts [3] to the last part; nullopt when there are fewer than 4 parts.
  static std::optional<std::vector<std::string>> addInfoOfFood(const ReplyParts& parts);

  // 107 and 108: the groups and their dishes. With no group: nullopt, 0, nullopt. `count` is the
  // number of groups delivered: the announced count, or fewer when the reply holds fewer
  // complete groups; a negative count reads as 0.
  struct PackChildReply {
    std::optional<PackChildFoodMap> foods;
    int64_t count = 0;
    std::optional<PackChildList> groups;
  };
  // 107 (not failed): groups of 7 from [6], dishes of 10 after them; nullopt under 6 parts.
  static std::optional<PackChildReply> packChild(const ReplyParts& parts);
  // 108: sets of 8 from [6] (CanSelectCount = SetSumCount x the basket's MultFreeCount), dishes
  // of 11 after them; nullopt under 5 parts.
  static std::optional<PackChildReply> multFreeItems(const ReplyParts& parts, const Text& multFreeCount);

  // 109, as the bill screen and the order read it. Its lines start at [FolioLinesStart].
  static constexpr size_t FolioLinesStart = 27;
  // What a bill proves, one verdict per reply, the same for the bill screen and the order:
  //   Whole     every line read, and as many as its count ([FolioLineCount]) says, or, without a
  //             count, adding up to its food amount ([10]: price x quantity of every line neither
  //             free "F" nor returned).
  //   Charged   every line read, its food amount above them by `unlisted` (a charge no line
  //             shows, such as a service charge): its count matches its lines, or, without one,
  //             the bill asked for again at once came with the same lines and the same difference
  //             (a venue's steady charge, where lines lost on the way would differ).
  //   CutShort  the frame ends before its lines or within one, or holds fewer lines than its count
  //             (or, without a count, lines that do not add up to its food amount, unless steady
  //             as above), or its food amount is below its lines, count or no count.
  //   Refused   any result but "0", whatever its words: it says nothing about the bill.
  // A line whose quantity or amount cannot be read leaves that dish unknown (RoomOrder::countsOf),
  // not the bill.
  enum class Verdict { Whole, Charged, CutShort, Refused };
  struct FolioReply {
    bool failed = false;    // result "1"
    Text message;           // [3]
    Text bookingClerk;      // [4]
    Text checkInTime;       // [6]
    Text minimumCharge;     // [9]
    Text foodAmount;        // [10]
    Text discountedAmount;  // [12]
    Text overMinimum;       // [13]
    FolioLines lines;       // 16 parts each from [27]
    // Each line's amount as the bill writes it ([12] of its parts), beside `lines`.
    std::vector<std::string> lineAmounts;
    Verdict verdict = Verdict::Whole;
    std::optional<int64_t> lineCount;  // [17], when it reads as a whole number
    // Whether the frame itself stops before its lines or within one.
    bool frameCut = false;
    // Whether the lines read are short of what the bill says of them: fewer than its count, or,
    // with no count or more lines than it, adding up to less than its food amount (or not
    // readable), the venue's steady charge aside.
    bool linesShort = false;
    // Whether the lines could be added up against the food amount at all: the amount, and the
    // price and quantity (decimals allowed) of every line it counts, read as numbers.
    bool checked = false;
    // The food amount less the lines' sum, in cents, when they could be added up (no sum past what
    // a bill can hold): 0 when they agree.
    std::optional<int64_t> unlisted;
    // Whether every line of the bill is there (Whole or Charged): one to count an order's lines on.
    bool isWhole() const { return verdict == Verdict::Whole || verdict == Verdict::Charged; }
  };
  static constexpr size_t FolioLineCount = 17;
  // `askedBefore`: the reply that came just before to the same question, when this bill was asked
  // for again after it (the one thing that tells a venue's steady charge from lines lost).
  static FolioReply folio(const ReplyParts& parts, const FolioReply* askedBefore = nullptr);
  // Money as the server writes it ("390.00", "-5", "12.5"), in cents; a quantity with decimals
  // reads the same way, in hundredths. std::nullopt for anything else.
  static std::optional<int64_t> money(const std::string& text);
  // A quantity as a whole number, which a line that takes some back may write negative;
  // std::nullopt for anything else ("1.5" included).
  static std::optional<int64_t> quantity(const std::string& text);

  // 147 (result "0"): staff of 11 parts from [6].
  static GongGuanListArray gongGuanList(const ReplyParts& parts);
  // 151 (result "0"): the state from [4] to [13]; nullptr when the reply stops before [13].
  static std::shared_ptr<GongGuanCurState> gongGuanCurState(const ReplyParts& parts);
  // 149 and 150: result [2] and message [3].
  static std::shared_ptr<GongGuanHuJiao> gongGuanHuJiao(const ReplyParts& parts);
  static std::shared_ptr<CancelGongGuanHuJiao> cancelGongGuanHuJiao(const ReplyParts& parts);
};

}  // namespace kt
