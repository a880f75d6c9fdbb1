#include "link/basket/BasketLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/OKFolioObject.h"

namespace kt {
namespace {

std::shared_ptr<OKFolioObject> line(const std::string& no, const std::string& child = "0", const std::string& free = "0",
                                    const std::string& parent = "", const std::string& group = "") {
  auto l = std::make_shared<OKFolioObject>();
  l->setFoodNo(no), l->setFlag(free == "1" ? "F" : "N"), l->setIfPackChild(child), l->setAutoFreed(free);
  l->setParentFoodNo(parent), l->setGroupID(group);
  return l;
}

// Two lines of one package, as the screens make them: the same dish, parent and (from a server
// that repeats it) group id; each content line is told apart only by its owner.
TEST(BasketLinesTest, TwoLinesOfOnePackageEachHaveOnlyTheirOwnContents) {
  auto first = line("5003", "0", "0", "", "G1");
  auto second = line("5003", "0", "0", "", "G1");
  auto cola = line("4021", "1", "0", "5003", "G1");
  auto snack = line("3012", "1", "0", "5003", "G1");
  auto lemonade = line("4024", "1", "0", "5003", "G1");
  auto snack2 = line("3012", "1", "0", "5003", "G1");
  cola->setOwner(first), snack->setOwner(first), lemonade->setOwner(second), snack2->setOwner(second);
  const FolioList basket{first, cola, snack, second, lemonade, snack2};
  EXPECT_EQ(linesBelongingTo(basket, *first), (FolioList{cola, snack}));
  EXPECT_EQ(linesBelongingTo(basket, *second), (FolioList{lemonade, snack2}));
  // Nothing belongs to a content line, and a line never to itself.
  EXPECT_TRUE(linesBelongingTo(basket, *cola).empty());
  EXPECT_FALSE(belongsTo(*first, *first));
  EXPECT_TRUE(isDependentLine(*cola));
  EXPECT_FALSE(isDependentLine(*first));

  // A line whose owner has left the basket belongs to nothing, not to the other line of the dish.
  auto orphan = line("4022", "1", "0", "5003", "G1");
  orphan->setOwner(std::make_shared<OKFolioObject>(*first));
  EXPECT_TRUE(orphan->hasOwner());
  EXPECT_FALSE(orphan->owner());
  EXPECT_FALSE(belongsTo(*orphan, *first));
  EXPECT_FALSE(belongsTo(*orphan, *second));
}

// Lines never given an owner are tied by their fields: content and free lines by their parent's
// dish number or their pricing's group id; an ordinary line by neither.
TEST(BasketLinesTest, LinesWithoutAnOwnerAreTiedByTheirFields) {
  auto package = line("P9");
  auto dish = line("101", "0", "0", "", "G1");
  auto content = line("301", "1", "0", "P9");
  auto autoFree = line("205", "0", "1", "101", "G1");
  auto chosenFree = line("206", "0", "1", "", "G1");
  auto sameGroupOrdinary = line("102", "0", "0", "", "G1");
  auto otherGroupFree = line("207", "0", "1", "", "G2");
  auto noGroup = line("103");
  const FolioList basket{package, dish, content, autoFree, chosenFree, sameGroupOrdinary, otherGroupFree, noGroup};
  EXPECT_EQ(linesBelongingTo(basket, *package), (FolioList{content}));
  EXPECT_EQ(linesBelongingTo(basket, *dish), (FolioList{autoFree, chosenFree}));
  EXPECT_TRUE(linesBelongingTo(basket, *noGroup).empty());
  EXPECT_TRUE(linesBelongingTo(basket, *autoFree).empty());
  // An empty group id ties nothing.
  auto ungrouped = line("104");
  auto ungroupedFree = line("208", "0", "1");
  EXPECT_TRUE(linesBelongingTo({ungrouped, ungroupedFree}, *ungrouped).empty());
}

}  // namespace
}  // namespace kt
