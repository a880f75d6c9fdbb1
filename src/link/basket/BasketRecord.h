#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/basket/RoomOrder.h"

namespace core {
class Value;
}

namespace kt {

class OKFolioObject;

// Basket lines and bill counts as plain values, for the basket's record on disk.
//
// A new identity for a basket line or an order: random, never reused.
std::string newIdentity();
// The line's identity, given it first when it has none.
const std::string& ensureLineId(OKFolioObject& line);
// An identity derived from where a record was kept and what it names, for records written before
// lines and orders had identities: the same record read again gets the same ones.
std::string derivedIdentity(const std::string& source, const std::string& what);

// Lines become an array of dictionaries, one per line in the list's order (null entries are
// skipped), each with its identity under "id" (a line without one is given one). A set field is a string under the field's own name; an unset field has no entry, so
// it reads back unset and never as "" nor as the field's default. A line's owner is kept under
// "owner": the index of the owning line in the same list, or -1 for a line whose owner has left
// the list (it still counts as owned, and belongs to nothing).
//
// Decoding trusts nothing: the value must be an array of dictionaries whose fields are strings
// (or absent, or null), whose identities (when there) are texts no two lines share, and whose
// owners are indices of other lines of the list, with no cycle. Anything else gives an empty list, never a part of one, and says why in `problem` (when given).
// Keys it does not know are ignored.
core::Value encodeFolioLines(const std::vector<std::shared_ptr<OKFolioObject>>& lines);
std::vector<std::shared_ptr<OKFolioObject>> decodeFolioLines(const core::Value& value, std::string* problem = nullptr);

// A bill's counts (the bill read before an order, which its look-up compares with): an array of
// {"name", "cents", "flag", "content", "quantity"}; a bill the tablet could not check is the one
// entry {"unchecked": true}. Decoding asks the same kinds back (strings, integers, a bool) and no
// key twice; anything else gives a bill that cannot be checked (nothing is looked up on it, so
// nothing read wrong is taken for an order on the bill) and says why.
core::Value encodeBillCounts(const BillCounts& counts);
BillCounts decodeBillCounts(const core::Value& value, std::string* problem = nullptr);

}  // namespace kt
