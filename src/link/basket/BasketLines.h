#pragma once

#include <memory>
#include <vector>

namespace kt {

class OKFolioObject;

using FolioList = std::vector<std::shared_ptr<OKFolioObject>>;

// Which basket lines belong to which: a package's content lines, and the free lines a dish
// brought, go with that one line when it is ordered again or deleted, and with no other line.
//
// A line given an owner (OKFolioObject::owner) belongs to that very line and to nothing else, so
// two lines of one package each keep their own contents. A line never given one (a line made
// outside the ordering screens) is tied by its fields: it belongs to a line when it is a content
// or free line whose ParentFoodNo is that line's FoodNo, or whose GroupID is that line's
// (non-empty) GroupID.

// Whether `line` is a content or free line: it belongs to some other line and owns none.
bool isDependentLine(const OKFolioObject& line);
// Whether `line` belongs to `owner`. A line never belongs to itself, nor to a dependent line.
bool belongsTo(const OKFolioObject& line, const OKFolioObject& owner);
// The lines of `lines` that belong to `owner`, in their order (`owner` itself is not among them).
FolioList linesBelongingTo(const FolioList& lines, const OKFolioObject& owner);

}  // namespace kt
