/*
 * Builds each room-server request as a code, an ordered field list and a send form, reading the
 * room values from DataCenter at the moment it is built. send hands a request to
 * ServerNetworkCenter and returns the ticket that the write assigned. Terminated requests keep
 * their Text fields as given, so an unset field ends the list on the wire. Joined requests turn
 * every unset field into "". The log helpers mask field 4 of request 114, whether they are given a
 * field list or a whole body.
 */
#include "link/RoomRequests.h"

#include "app/DataCenter.h"
#include "link/MsgCodes.h"
#include "link/ServerNetworkCenter.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"

namespace kt {

namespace {

// Shared empty string: the "" of joined fields, the padding of order lines and the fallback for
// unset values in send.
const std::string kEmpty;

RoomRequest terminated(int code, std::vector<Text> fields) { return {code, RequestForm::Terminated, std::move(fields)}; }
RoomRequest joined(int code, std::vector<Text> fields) { return {code, RequestForm::Joined, std::move(fields)}; }

DataCenter& room() { return DataCenter::sharedInstance(); }

// A joined request cannot end early: an unset value is sent as "".
Text orEmpty(const Text& value) { return value ? value : Text(kEmpty); }

}  // namespace

RoomRequest RoomRequests::sysDate() { return terminated(MsgSysDate, {}); }

RoomRequest RoomRequests::bindClient() {
  return terminated(MsgBindClient, {"", room().UDID(), "3", "", "", "", ""});
}

RoomRequest RoomRequests::foodCategory() {
  return terminated(MsgFoodCategory, {"0", "100", "0", "", "", "0", "", room().roomNo()});
}

RoomRequest RoomRequests::foodList(const Text& typeNo) {
  return terminated(MsgFoodList, {"0", typeNo, room().priceId(), "0", "1", "", "", "0", room().roomNo(), "0", "1"});
}

RoomRequest RoomRequests::recommendedFoodList() {
  return terminated(MsgFoodList, {"0", "", room().priceId(), "0", "1", "", "", "0", room().roomNo(), "1", "1"});
}

RoomRequest RoomRequests::selectFood(const Text& dishNo, int64_t quantity) {
  return terminated(MsgSelectFood, {"0", room().roomNo(), dishNo, std::to_string(quantity), "1"});
}

RoomRequest RoomRequests::addInfoOfFood(const Text& addInfoNo2) { return terminated(MsgAddInfoOfFood, {addInfoNo2}); }

RoomRequest RoomRequests::packChild(const Text& dishNo) { return terminated(MsgPackChild, {dishNo}); }

RoomRequest RoomRequests::multFreeItems(const Text& multFreeItemsSetID) {
  return terminated(MsgMultFreeItems, {multFreeItemsSetID, room().priceId()});
}

RoomRequest RoomRequests::folio() { return terminated(MsgFolio, {room().roomNo(), "0", "", "0", "", ""}); }

// The header's line count counts only non-null lines, so it matches the blocks appended below. For
// example, three lines of which one is null send "2" and 60 line fields.
RoomRequest RoomRequests::confirmInputFood(const std::string& password, const Text& amountText,
                                           const FolioList& lines) {
  size_t count = 0;
  for (const auto& line : lines) count += line != nullptr;
  std::vector<Text> fields = {orEmpty(room().roomNo()), "3", "3", "", password, orEmpty(amountText),
                              std::to_string(count), "0", "0", "", ""};
  // 30 fields per line is an upper bound here, since null lines add nothing.
  fields.reserve(fields.size() + lines.size() * 30);
  for (const auto& line : lines) {
    if (!line) continue;
    const OKFolioObject& f = *line;
    // 23 fields come from the line in this order. With the "0", VipPrice and five empty fields
    // below, each line fills exactly 23 + 1 + 1 + 5 = 30.
    for (const Text* value :
         {&f.FoodNo(), &f.FoodName(), &f.Price(), &f.Flag(), &f.Quantity(), &f.CanDiscount(), &f.Adds1Name(),
          &f.Adds2Name(), &f.Monad(), &f.IfLowLimitPrice(), &f.PrinterNo(), &f.OverTimes(), &f.IfPack(),
          &f.IfPackChild(), &f.AutoFreed(), &f.AutoFreeCount(), &f.GroupID(), &f.ParentFoodNo(), &f.CanReward(),
          &f.LimitDisRate(), &f.Note(), &f.DeduckClerkName(), &f.FlowerGirlsNo()})
      fields.push_back(orEmpty(*value));
    fields.push_back("0");
    fields.push_back(orEmpty(f.VipPrice()));
    for (int i = 0; i < 5; ++i) fields.push_back(kEmpty);
  }
  return joined(MsgConfirmInputFood, std::move(fields));
}

RoomRequest RoomRequests::roomStateAndInfo() { return terminated(MsgRoomStateAndInfo, {room().roomNo(), "", "0"}); }

RoomRequest RoomRequests::gongGuanList() { return joined(MsgGongGuanList, {"0", "1", orEmpty(room().roomNo())}); }

RoomRequest RoomRequests::gongGuanHuJiao(const Text& dangAnID) {
  return joined(MsgGongGuanHuJiao, {orEmpty(dangAnID), orEmpty(room().roomNo()), "", ""});
}

RoomRequest RoomRequests::cancelGongGuanHuJiao(const Text& dangAnID) {
  return joined(MsgCancelGongGuanHuJiao, {orEmpty(dangAnID), orEmpty(room().roomNo()), "", ""});
}

RoomRequest RoomRequests::gongGuanCurState(const Text& dangAnID) {
  return joined(MsgGongGuanCurState, {orEmpty(dangAnID), orEmpty(room().masterID()), "", ""});
}

RoomRequest RoomRequests::gongGuanYuYue(const Text& dangAnID, const std::string& kind) {
  return joined(MsgGongGuanYuYue,
                {orEmpty(dangAnID), orEmpty(room().masterID()), orEmpty(room().roomNo()), kind, "", "", "", ""});
}

RoomRequest RoomRequests::cancelGongGuanYuYue(const Text& dangAnID, const Text& reservationID) {
  return joined(MsgCancelGongGuanYuYue, {orEmpty(dangAnID), orEmpty(reservationID), "", ""});
}

uint64_t RoomRequests::send(const RoomRequest& request) {
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  // A screen opened or a list read: the link is tried now, whatever the back-off stands at.
  if (!link.getConnected() && !link.isLeft()) link.connectForGuest();
  // A terminated request passes its Text fields unchanged, so sentMsg can stop at the first unset
  // one.
  if (request.form == RequestForm::Terminated) {
    link.sentMsg(request.code, request.fields);
    // Read right after the write, which sets it. It is 0 for the date and bind codes, or when no
    // socket is open.
    return link.lastTicket();
  }
  std::vector<std::string> fields;
  fields.reserve(request.fields.size());
  // Joined bodies cannot end early, so an unset field goes out as "" and keeps its position.
  for (const Text& field : request.fields) fields.push_back(field.value_or(kEmpty));
  link.sendMsg(request.code, fields);
  return link.lastTicket();
}

std::vector<Text> RoomRequests::fieldsForLog(int code, std::vector<Text> fields) {
  // An unset field ends a terminated list: it is not sent, so there is nothing to mask.
  if (code == MsgConfirmInputFood && fields.size() > kOrderPasswordField && fields[kOrderPasswordField])
    fields[kOrderPasswordField] = core::kLogMask;
  return fields;
}

std::vector<std::string> RoomRequests::fieldsForLog(int code, std::vector<std::string> fields) {
  // Plain strings cannot be unset, so any field at index 4 of request 114 is masked, even an empty
  // one.
  if (code == MsgConfirmInputFood && fields.size() > kOrderPasswordField) fields[kOrderPasswordField] = core::kLogMask;
  return fields;
}

std::string RoomRequests::bodyForLog(std::string_view body) {
  // The body read as the decoder reads a frame: [0] empty, [1] the code, [2] onward the fields.
  static constexpr std::string_view kBreak = "\r\n";
  std::vector<std::string_view> parts;
  // Splits on every CR LF. A body ending in CR LF yields an empty last part, so rejoining below
  // rebuilds the same text.
  for (size_t start = 0;;) {
    const size_t end = body.find(kBreak, start);
    parts.push_back(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + kBreak.size();
  }
  // Part index of the password: [0] is empty and [1] is the code, so field 4 sits at part 6.
  const size_t password = 2 + kOrderPasswordField;
  // A body with too few parts, or with any other code, is returned as it came.
  if (parts.size() <= password || core::parseInt(parts[1]) != MsgConfirmInputFood) return std::string(body);
  std::string shown;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) shown.append(kBreak);
    // Only the password part is replaced; every other part and break is copied back unchanged.
    shown.append(i == password ? std::string_view(core::kLogMask) : parts[i]);
  }
  return shown;
}

}  // namespace kt
