#include "link/basket/BasketLines.h"

#include "link/OKFolioObject.h"

namespace kt {

namespace {

bool is(const Text& text, const char* value) { return text && *text == value; }
bool sameNonEmpty(const Text& a, const Text& b) { return a && b && !a->empty() && *a == *b; }

}  // namespace

bool isDependentLine(const OKFolioObject& line) {
  return line.hasOwner() || is(line.IfPackChild(), "1") || is(line.AutoFreed(), "1");
}

bool belongsTo(const OKFolioObject& line, const OKFolioObject& owner) {
  if (&line == &owner) return false;
  if (line.hasOwner()) return line.owner().get() == &owner;
  // A line with no owner: its fields tie it, as content or free line, to the dish it names.
  if (isDependentLine(owner)) return false;
  const bool dependent = is(line.IfPackChild(), "1") || is(line.AutoFreed(), "1") || is(line.Flag(), "F");
  if (!dependent) return false;
  return sameNonEmpty(line.ParentFoodNo(), owner.FoodNo()) || sameNonEmpty(line.GroupID(), owner.GroupID());
}

FolioList linesBelongingTo(const FolioList& lines, const OKFolioObject& owner) {
  FolioList found;
  for (const auto& line : lines)
    if (line && belongsTo(*line, owner)) found.push_back(line);
  return found;
}

}  // namespace kt
