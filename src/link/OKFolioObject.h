#pragma once

#include <memory>
#include <string>

#include "app/RecordField.h"

namespace kt {

// One basket line, or one bill line. Values are kept as text exactly as received.
class OKFolioObject {
  KT_TEXT(FoodNo, "")
  KT_TEXT(FoodName, "")
  KT_TEXT(Price, "")
  KT_TEXT(Flag, "")
  KT_TEXT(Quantity, "0")
  KT_TEXT(CanDiscount, "")
  KT_TEXT(Monad, KT_UNSET)  // must be set before the line is submitted
  KT_TEXT(IfLowLimitPrice, "")
  KT_TEXT(PrinterNo, "")
  KT_TEXT(OverTimes, "")
  KT_TEXT(IfPack, "")
  KT_TEXT(IfPackChild, "")
  KT_TEXT(AutoFreed, "")
  KT_TEXT(AutoFreeCount, "0")
  KT_TEXT(ParentFoodNo, "")
  KT_TEXT(CanReward, "")
  KT_TEXT(AutoFreeSetIDOfMutilToOne, "")
  KT_TEXT(LimitDisRate, "")
  KT_TEXT(SendMobileMsgWhenFree, "")
  KT_TEXT(Note, "")
  KT_TEXT(VipPrice, "0")
  KT_TEXT(UseVipSpecialPrice, "0")
  KT_TEXT(IfFlowerItem, "0")
  KT_TEXT(Str2, "")
  KT_TEXT(Str3, "")
  KT_TEXT(Str4, "")
  KT_TEXT(Str5, "")
  KT_TEXT(Adds1Name, "")
  KT_TEXT(Adds2Name, "")
  KT_TEXT(GroupID, "")
  KT_TEXT(DeduckClerkName, "")
  KT_TEXT(FlowerGirlsNo, "")
  KT_TEXT(ReturnFlag, "")
  KT_TEXT(InputClerk, "")
  KT_TEXT(InputTime, "")
  KT_TEXT(FreeClerk, "")

 public:
  // The line this one belongs to, kept in memory only (never sent, never read from a reply): a
  // package's content line belongs to its package line, a free line to the dish line that brought
  // it. ParentFoodNo and GroupID cannot tell two lines of one dish apart; this can. A line whose
  // owner has left the basket belongs to nothing.
  std::shared_ptr<OKFolioObject> owner() const { return m_owner.lock(); }
  // Whether an owner was ever given to this line.
  bool hasOwner() const { return m_hasOwner; }
  void setOwner(const std::shared_ptr<OKFolioObject>& owner) {
    m_owner = owner;
    m_hasOwner = owner != nullptr;
  }
  // A basket line's identity, given when the guest puts it in the basket and kept in every record
  // of it, so that the same line read from two records is one line. Empty for a bill line.
  const std::string& lineId() const { return m_lineId; }
  void setLineId(std::string id) { m_lineId = std::move(id); }

 private:
  std::string m_lineId;
  std::weak_ptr<OKFolioObject> m_owner;
  bool m_hasOwner = false;
};

}  // namespace kt
