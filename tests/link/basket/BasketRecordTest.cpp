/*
 * Checks that basket lines survive encoding to a JSON value and back. Set-but-empty and unset
 * fields stay distinct, and owners come back as links between the decoded lines. An owner outside
 * the list comes back as set but null. Malformed input decodes to an empty list with a problem
 * text.
 */
#include "link/basket/BasketRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/OKFolioObject.h"
#include "platform/core/Json.h"

namespace kt {
namespace {

std::shared_ptr<OKFolioObject> line(const char* foodNo) {
  auto l = std::make_shared<OKFolioObject>();
  l->setFoodNo(std::string(foodNo));
  return l;
}

// Goes through serialized text, not just the value, so anything the text form loses shows up here.
FolioList throughJson(const FolioList& lines) {
  const auto text = core::Json::serialize(encodeFolioLines(lines));
  return decodeFolioLines(*core::Json::parse(*text));
}

TEST(BasketRecordTest, LinesKeepEveryFieldUnsetFieldsAndOwners) {
  auto package = line("0101");
  package->setNote(std::string());  // set but empty; Monad stays unset
  auto content = line("0102");
  content->setOwner(package);
  auto orphan = line("0103");
  orphan->setOwner(line("gone"));  // its owner has left the basket
  auto unsetQuantity = line("0104");
  unsetQuantity->setQuantity(std::nullopt);  // not the default "0"

  const FolioList back = throughJson({package, content, orphan, unsetQuantity});
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0]->Note(), std::string());
  EXPECT_EQ(back[0]->Monad(), std::nullopt);
  // The decoded content line points to the decoded package, not to the original object.
  EXPECT_EQ(back[1]->owner(), back[0]);
  EXPECT_TRUE(back[2]->hasOwner());
  EXPECT_EQ(back[2]->owner(), nullptr);
  EXPECT_FALSE(back[0]->hasOwner());
  EXPECT_EQ(back[3]->Quantity(), std::nullopt);

  // Every field, each with a text of its own.
  core::Value full = encodeFolioLines({std::make_shared<OKFolioObject>()})[0];
  full.set("Monad", "份");
  core::Value::Dictionary distinct;
  // A distinct text per field makes any field swapped or dropped, in either direction, show as an
  // inequality.
  for (const auto& [name, value] : *full.asDictionary()) distinct[name] = "v-" + name;
  const core::Value lines(core::Value::Array{core::Value(distinct)});
  EXPECT_EQ(encodeFolioLines(decodeFolioLines(lines)), lines);
}

TEST(BasketRecordTest, UntrustedLinesDecodeToNothing) {
  // Each text has one fault in an otherwise decodable list, and the whole list is refused, not
  // just the bad entry.
  for (const char* text : {R"([{"FoodNo":"1"},{"FoodNo":"2","owner":2}])",
                           R"([{"FoodNo":"1","owner":1},{"FoodNo":"2","owner":0}])",
                           R"([{"FoodNo":"1"},{"FoodNo":2}])", R"([{"FoodNo":"1"},"2"])"}) {
    std::string problem;
    EXPECT_TRUE(decodeFolioLines(*core::Json::parse(text), &problem).empty()) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
}

}  // namespace
}  // namespace kt
