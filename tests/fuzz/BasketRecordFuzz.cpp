// The basket's record as stored: whatever the JSON text, its lines and the bill counts beside them
// decode to lines that can be trusted (each owner another line of the list, or gone, and no chain
// of owners without an end) or to nothing, and what decodes encodes and decodes again the same;
// merged into a basket, it leaves one that decodes.

#include <algorithm>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "link/basket/BasketMerge.h"
#include "link/basket/BasketRecord.h"
#include "link/OKFolioObject.h"
#include "platform/core/Json.h"
#include "platform/core/Value.h"

using namespace kt;

namespace {

void checkLines(const core::Value& value) {
  std::string problem;
  const auto lines = decodeFolioLines(value, &problem);
  KT_FUZZ_CHECK(lines.empty() || problem.empty());
  for (const auto& line : lines) {
    KT_FUZZ_CHECK(line != nullptr);
    size_t steps = 0;
    for (auto at = line->owner(); at; at = at->owner()) {
      KT_FUZZ_CHECK(at != line && ++steps <= lines.size());
      bool inList = false;
      for (const auto& other : lines) inList = inList || other == at;
      KT_FUZZ_CHECK(inList);
    }
  }
  const core::Value encoded = encodeFolioLines(lines);
  KT_FUZZ_CHECK(encoded.size() == lines.size());
  const auto again = decodeFolioLines(encoded, &problem);
  KT_FUZZ_CHECK(again.size() == lines.size());
  KT_FUZZ_CHECK(encodeFolioLines(again) == encoded);
  // Through the JSON text, as the store keeps it.
  const std::optional<std::string> text = core::Json::serialize(encoded);
  KT_FUZZ_CHECK(text.has_value());
  const std::optional<core::Value> read = core::Json::parse(*text);
  KT_FUZZ_CHECK(read && encodeFolioLines(decodeFolioLines(*read)) == encoded);
}

// Whatever arrives, the merge leaves a basket that decodes, holding the lines of both; an order
// arriving is an order after it unless every line of it is gone, never plain lines; and the same
// record taken in again changes nothing.
void checkMerge(const core::Value& record) {
  core::Value held{core::Value::Dictionary{{"stage", "none"}}};
  held.set("lines", encodeFolioLines({std::make_shared<OKFolioObject>()}));
  const BasketMerge merge = BasketMerge::merge(held, record);
  const BasketMerge::Arriving arriving = BasketMerge::arrivingOf(record);
  KT_FUZZ_CHECK(BasketMerge::basketOf(merge.after()) != BasketMerge::Basket::Undecodable);
  KT_FUZZ_CHECK(decodeFolioLines(merge.after()["lines"]).size() == 1 + merge.lines().size());
  if (arriving == BasketMerge::Arriving::Out || arriving == BasketMerge::Arriving::Unknown) {
    if (merge.after()["stage"] == core::Value("unknown")) {
      KT_FUZZ_CHECK(!merge.orderLines().empty());
    } else {
      const core::Value upgraded = BasketMerge::withIdentities(record, "arriving");
      for (const auto& line : decodeFolioLines(upgraded["lines"]))
        for (size_t i = 0; i < upgraded["orderLines"].size(); ++i)
          if (upgraded["orderLines"].at(i) == core::Value(line->lineId()))
            KT_FUZZ_CHECK(std::find(merge.gone().begin(), merge.gone().end(), line->lineId()) != merge.gone().end());
    }
  }
  KT_FUZZ_CHECK(!BasketMerge::merge(merge.after(), record).joins());
}

void checkCounts(const core::Value& value) {
  const BillCounts counts = decodeBillCounts(value);
  const core::Value encoded = encodeBillCounts(counts);
  KT_FUZZ_CHECK(decodeBillCounts(encoded) == counts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<core::Value> record = core::Json::parse(fuzz::bytes(data, size));
  if (!record) return 0;
  checkLines(*record);
  checkLines((*record)["lines"]);
  checkCounts(*record);
  checkCounts((*record)["billBefore"]);
  checkMerge(*record);
  return 0;
}
