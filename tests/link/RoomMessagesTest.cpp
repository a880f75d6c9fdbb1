#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RoomLinkFixture.h"
#include "venue/Gate.h"
#include "link/MsgCodes.h"
#include "link/RoomReplies.h"
#include "link/RoomRequests.h"
#include "platform/ui/Label.h"

namespace kt::testing {
namespace {

using Calls = std::vector<std::string>;
using Fields = std::vector<std::string>;
using venue::FieldForm;

class RoomMessagesTest : public RoomLinkTest {
 protected:
  // Requests carry the room number, and priced lines get the print id appended to their printer
  // number (b.8 becomes b.8K1), so both are set before each test.
  RoomMessagesTest() {
    room().setRoomNo(std::string("8001"));
    room().setPrintId(std::string("K1"));
    handle().setDelegate(&screen);
  }
  // Fetched afresh at each use, so checks read whatever basket the handle holds at that moment.
  std::shared_ptr<OKSelectFoodObject> basket() { return handle().getTmpSelectFood(); }
  // The basket's lines go out as an order on a link to the stand-in, which answers the bill
  // before it (an empty bill of 0.00) and then the order with `answer`; waits for that answer.
  void orderAnswered(const std::vector<std::string>& answer, venue::FieldForm form = venue::FieldForm::Terminated) {
    venue::Reply reply;
    reply.fields = answer;
    reply.form = form;
    ASSERT_NO_FATAL_FAILURE(placeOrder(reply));
    // The order leaves the pending state once its answer has been handled; 10 is the limit given
    // to runUntil, as elsewhere in these tests.
    ASSERT_TRUE(runUntil([&] { return !basket()->order().isPending(); }, 10));
  }
  // The same, with the answer held at a gate until the test opens it; returns once it waits there.
  std::shared_ptr<venue::Gate> orderWithTheAnswerHeld(const std::vector<std::string>& answer) {
    venue::Reply reply;
    reply.fields = answer;
    reply.gate = std::make_shared<venue::Gate>();
    placeOrder(reply);
    // waitForArrived(1, 0) turns true once one reply waits at the gate, so the order is out but
    // still unanswered.
    EXPECT_TRUE(runUntil([&] { return reply.gate->waitForArrived(1, 0); }, 10));
    return reply.gate;
  }
  void placeOrder(const venue::Reply& answer) {
    // Connects only when not already connected, starting the server first if needed, so several
    // orders in one test share one link.
    if (!link().isConnect()) {
      if (!server.isRunning()) {
        ASSERT_NO_FATAL_FAILURE(startServer());
      }
      link().initConnect();
      ASSERT_TRUE(runUntil([] { return link().isConnect(); }, 10));
    }
    // An empty bill with result "0": field i is reply part i + 2, after the length and code parts.
    Fields bill(25, "");
    bill[0] = "0";
    bill[8] = "0.00";  // [10], the food amount its lines add up to
    server.setReply(MsgFolio, bill);
    server.setReply(MsgConfirmInputFood, answer);
    // "1234" is the order password; the handle must report the order as sent.
    ASSERT_EQ(handle().placeOrder("1234"), SocketDataHandle::OrderPlacing::Sent);
  }

  // `everything` makes the delegate record every call it receives.
  RecordingDelegate screen{RecordingDelegate::everything};
};

// Flattens the lists in order, e.g. concat({{"a"}, {"b", "c"}}) gives {"a", "b", "c"}.
Fields concat(std::initializer_list<Fields> lists) {
  Fields all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}
Fields blanks(size_t n) { return Fields(n, ""); }

// ---- Requests -------------------------------------------------------------------------------------

std::string joinBody(int code, const Fields& fields) {
  // CR LF, the code, CR LF, then the fields joined by CR LF with none after the last. For example,
  // joinBody(106, {"A2"}) is "\r\n106\r\nA2", while the terminated 106 body below ends in an extra
  // CR LF.
  std::string body = "\r\n" + std::to_string(code) + "\r\n";
  for (size_t i = 0; i < fields.size(); ++i) body += (i ? "\r\n" : "") + fields[i];
  return body;
}

TEST_F(RoomMessagesTest, RequestsGoOutByteForByte) {
  startServer();
  // The UDID goes out in the bind request, price id 2 in both dish-list requests, and M5 in the
  // two staff requests 151 and 152.
  room().setUDID(std::string("UDID-1"));
  room().setPriceId(std::string("2"));
  room().setMasterID(std::string("M5"));

  auto line1 = std::make_shared<OKFolioObject>();
  line1->setFoodNo(std::string("F1"));
  line1->setFoodName(std::string("宫保鸡丁"));
  line1->setPrice(std::string("28"));
  line1->setFlag(std::string("0"));
  line1->setQuantity(std::string("2"));
  line1->setCanDiscount(std::string("1"));
  line1->setAdds1Name(std::string("少辣"));
  line1->setMonad(std::string("份"));
  line1->setIfLowLimitPrice(std::string("0"));
  line1->setPrinterNo(std::string("P1K1"));
  line1->setGroupID(std::string("G1"));
  line1->setCanReward(std::string("1"));
  line1->setLimitDisRate(std::string("100"));
  line1->setVipPrice(std::string("25"));
  auto line2 = std::make_shared<OKFolioObject>();  // Monad and others left unset
  line2->setFoodNo(std::string("F2"));
  line2->setFoodName(std::string("啤酒"));
  line2->setPrice(std::string("10"));
  line2->setQuantity(std::string("6"));
  // An unset Flag goes out as "" in the second line's fourth field, where the first line sends
  // "0".
  line2->setFlag(std::nullopt);

  const std::vector<RoomRequest> requests = {
      RoomRequests::sysDate(),
      RoomRequests::bindClient(),
      RoomRequests::foodCategory(),
      RoomRequests::foodList(std::string("12")),
      RoomRequests::recommendedFoodList(),
      RoomRequests::selectFood(std::string("F1"), 2),
      RoomRequests::addInfoOfFood(std::string("A2")),
      RoomRequests::packChild(std::string("F1")),
      RoomRequests::multFreeItems(std::string("S9")),
      RoomRequests::folio(),
      RoomRequests::confirmInputFood("1234", std::string("56.00"), {line1, line2}),
      RoomRequests::roomStateAndInfo(),
      RoomRequests::gongGuanList(),
      RoomRequests::gongGuanHuJiao(std::string("D7")),
      RoomRequests::cancelGongGuanHuJiao(std::string("D7")),
      RoomRequests::gongGuanCurState(std::string("D7")),
      RoomRequests::gongGuanYuYue(std::string("D7"), "1"),
      RoomRequests::cancelGongGuanYuYue(std::string("D7"), std::string("R3")),
  };
  // An 11-field header carries room 8001, two 3s, password 1234, total 56.00, line count 2 and
  // three more fields; then come 30 fields per line. In the second line, unset values go out as
  // "", but position 24 (VipPrice, 25 in the first line) goes out as its default "0".
  const Fields order114 = concat(
      {{"8001", "3", "3", "", "1234", "56.00", "2", "0", "0", "", ""},
       {"F1", "宫保鸡丁", "28", "0", "2", "1", "少辣", "", "份", "0", "P1K1", "", "", "", "", "0", "G1", "", "1", "100",
        "", "", "", "0", "25", "", "", "", "", ""},
       {"F2", "啤酒", "10", "", "6", "", "", "", "", "", "", "", "", "", "", "0", "", "", "", "", "", "", "", "0", "0",
        "", "", "", "", ""}});
  // 11 header fields plus 2 lines × 30 fields.
  ASSERT_EQ(order114.size(), 11u + 60u);
  // The expected bodies follow the request order; terminated requests end in CR LF and joined ones
  // such as 147 do not.
  const std::vector<std::string> bodies = {
      "\r\n60\r\n",
      "\r\n100\r\n\r\nUDID-1\r\n3\r\n\r\n\r\n\r\n\r\n",
      "\r\n103\r\n0\r\n100\r\n0\r\n\r\n\r\n0\r\n\r\n8001\r\n",
      "\r\n104\r\n0\r\n12\r\n2\r\n0\r\n1\r\n\r\n\r\n0\r\n8001\r\n0\r\n1\r\n",
      "\r\n104\r\n0\r\n\r\n2\r\n0\r\n1\r\n\r\n\r\n0\r\n8001\r\n1\r\n1\r\n",
      "\r\n105\r\n0\r\n8001\r\nF1\r\n2\r\n1\r\n",  // five fields: no clerk number
      "\r\n106\r\nA2\r\n",
      "\r\n107\r\nF1\r\n",
      "\r\n108\r\nS9\r\n2\r\n",
      "\r\n109\r\n8001\r\n0\r\n\r\n0\r\n\r\n\r\n",
      joinBody(114, order114),
      "\r\n119\r\n8001\r\n\r\n0\r\n",
      "\r\n147\r\n0\r\n1\r\n8001",
      "\r\n149\r\nD7\r\n8001\r\n\r\n",
      "\r\n150\r\nD7\r\n8001\r\n\r\n",
      "\r\n151\r\nD7\r\nM5\r\n\r\n",
      "\r\n152\r\nD7\r\nM5\r\n8001\r\n1\r\n\r\n\r\n\r\n",
      "\r\n153\r\nD7\r\nR3\r\n\r\n",
  };
  ASSERT_EQ(requests.size(), bodies.size());

  link().initConnect();
  ASSERT_TRUE(runUntil([&] { return link().isConnect(); }, 10));
  // All requests are sent back to back, and then the test waits until the server has split out one
  // frame for each.
  for (const auto& request : requests) RoomRequests::send(request);
  ASSERT_TRUE(runUntil([&] { return server.frameCount() >= bodies.size(); }, 10));

  std::string expected;
  for (size_t i = 0; i < bodies.size(); ++i) {
    const venue::Frame frame = server.frame(i);
    // The expected texts are written in UTF-8 and converted to GB 18030, the encoding on the wire.
    const std::string body = *venue::utf8ToGb18030(bodies[i]);
    SCOPED_TRACE(bodies[i]);
    // Six length digits, the GB 18030 body, the CRC-8 of both.
    char digits[8];
    // The length is the whole frame's size, its own six digits and the trailing CRC byte included.
    std::snprintf(digits, sizeof digits, "%06zu", frame.raw.size());
    EXPECT_EQ(frame.raw.substr(0, 6), digits);
    EXPECT_EQ(frame.body, body);
    // The CRC byte covers every byte before it.
    EXPECT_EQ(static_cast<uint8_t>(frame.raw.back()), venue::crc8(frame.raw.substr(0, frame.raw.size() - 1)));
    EXPECT_TRUE(frame.crcOk);
    // Re-encoding each body and concatenating the results must equal every byte the server
    // received, so nothing extra travels between frames.
    expected += venue::encodeFrame(body);
  }
  EXPECT_EQ(server.receivedBytes(), expected);
  EXPECT_EQ(server.frame(5).fields.size(), 5u);
  // 11 + 60 fields; the last one is empty, so the body ends with the CR LF that joins it.
  const venue::Frame order = server.frame(10);
  // Parts 0 and 1 are the length and the code, so the fields start at part 2.
  EXPECT_EQ(Fields(order.parts.begin() + 2, order.parts.end()), order114);
}

// The order password and the device identifier go out in their frames but never into the log, whichever way
// the request is written; the rest of the body is logged as it was.
TEST_F(RoomMessagesTest, TheOrderPasswordAndTheDeviceIdentifierStayOutOfTheLog) {
  startServer();
  auto line = std::make_shared<OKFolioObject>();
  line->setFoodNo(std::string("F1"));
  line->setFoodName(std::string("果盘"));
  line->setPrice(std::string("304.00"));
  link().initConnect();
  ASSERT_TRUE(runUntil([&] { return link().isConnect(); }, 10));
  // Cleared so only the four order sends below are searched.
  log.clear();

  // The same order is written four ways: twice as a request record, once as a field list and once
  // as a raw body, each with its own password so each frame can be told apart.
  RoomRequests::send(RoomRequests::confirmInputFood("1111", std::string("304.00"), {line}));
  RoomRequests::send(RoomRequests::confirmInputFood("1234", std::string("304.00"), {line}));
  link().sentMsg(114, {"8001", "3", "3", "", "5678", "304.00"});
  link().sentMsg("\r\n114\r\n8001\r\n3\r\n3\r\n\r\n9012\r\n304.00");
  ASSERT_TRUE(runUntil([&] { return server.frameCount() >= 4; }, 10));

  const std::vector<std::string> passwords = {"1111", "1234", "5678", "9012"};
  // The server must still receive the real password in field 4 of each frame.
  for (size_t i = 0; i < passwords.size(); ++i) EXPECT_EQ(server.frame(i).fields.at(4), passwords[i]);
  std::vector<std::string> bodies;
  for (const auto& l : log)
    if (l.rfind("\r\n114\r\n", 0) == 0) bodies.push_back(l);
  ASSERT_EQ(bodies.size(), 4u);
  // The password is replaced by "****" and the rest of the body, lines included, is logged
  // unchanged.
  EXPECT_EQ(bodies[0].rfind("\r\n114\r\n8001\r\n3\r\n3\r\n\r\n****\r\n304.00\r\n1\r\n0\r\n0\r\n\r\n\r\nF1\r\n果盘\r\n", 0), 0u);
  // Masking neither adds nor removes the trailing CR LF: the field-list form ends with it, and the
  // raw body does not.
  EXPECT_EQ(bodies[2], "\r\n114\r\n8001\r\n3\r\n3\r\n\r\n****\r\n304.00\r\n");
  EXPECT_EQ(bodies[3], "\r\n114\r\n8001\r\n3\r\n3\r\n\r\n****\r\n304.00");
  for (const auto& password : passwords) EXPECT_FALSE(logged(password)) << password;

  // Nor the device's identifier: the record's line, and the bind request written any way.
  log.clear();
  DataCenter::resetSharedInstanceForTesting();
  // Read after the reset, so the frames are compared with the identifier in force now.
  const std::string udid = *room().UDID();
  RoomRequests::send(RoomRequests::bindClient());
  // The bind is sent four ways: as a request, as sentMsg and sendMsg field lists (the latter with
  // two fields) and as a raw body.
  link().sentMsg(MsgBindClient, {"", udid, "3"});
  link().sendMsg(MsgBindClient, {"", udid});
  link().sentMsg("\r\n100\r\n\r\n" + udid + "\r\n3\r\n");
  ASSERT_TRUE(runUntil([&] { return server.frameCount() >= 8; }, 10));
  // Each of the four frames carries the real identifier in field 1.
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(server.frame(i).fields.at(1), udid);
  EXPECT_TRUE(logged("UDID:****"));
  // All four bind bodies are logged with the identifier masked.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("\r\n100\r\n\r\n****"); }), 4);
  EXPECT_FALSE(logged(udid));
}

TEST_F(RoomMessagesTest, UnsetRoomValuesInRequests) {
  room().setRoomNo(std::nullopt);
  // Sent field by field, an unset room number ends the list; joined, it goes out as "".
  EXPECT_EQ(RoomRequests::roomStateAndInfo().fields.size(), 3u);
  // This request is joined, so its unset room number becomes a trailing "".
  EXPECT_EQ(RoomRequests::gongGuanList().fields, (std::vector<Text>{"0", "1", ""}));
  const RoomRequest order = RoomRequests::confirmInputFood("", std::nullopt, {});
  // With an empty password, no total and no lines, the password and total are "" and the line
  // count is "0".
  EXPECT_EQ(order.fields, (std::vector<Text>{"", "3", "3", "", "", "", "0", "0", "0", "", ""}));
  EXPECT_EQ(order.form, RequestForm::Joined);
  EXPECT_EQ(RoomRequests::selectFood(std::string("F1"), 1).form, RequestForm::Terminated);
}

// ---- Replies: bind, categories, dishes -----------------------------------------------------------

TEST_F(RoomMessagesTest, BindReplyGoesWholeToTheScreen) {
  // A bind reply whose price id "3" is present, which makes it a successful bind.
  receive(MsgBindClient, {"0", "绑定成功", "8001", "", "VIP", "K1", "3"});
  EXPECT_EQ(screen.calls, Calls{"boundClient"});
  // Part 0 is the frame length, which depends on the encoding, so only the size and the parts
  // after it are compared; the final "" comes from the CR LF that ends a terminated reply.
  const ReplyParts expected = {"000047", "100", "0", "绑定成功", "8001", "", "VIP", "K1", "3", ""};
  EXPECT_EQ(screen.boundParts.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(screen.boundParts.begin() + 1, screen.boundParts.end()),
            std::vector<std::string>(expected.begin() + 1, expected.end()));

  // The screen is handed the raw parts; parsing them is left to RoomReplies::bindClient.
  const auto bound = RoomReplies::bindClient(screen.boundParts);
  EXPECT_TRUE(bound.bound);
  EXPECT_EQ(bound.roomNo, std::optional<std::string>("8001"));
  EXPECT_EQ(bound.roomType, std::optional<std::string>("VIP"));
  EXPECT_EQ(bound.printId, std::optional<std::string>("K1"));
  EXPECT_EQ(bound.priceId, std::optional<std::string>("3"));

  // Success without the price id: a failed bind, with the message when there is one.
  const auto shortOk = RoomReplies::bindClient(RoomReplies::split("000000\r\n100\r\n0\r\n房台未开\r\n8001\r\n\r\nVIP\r\nK1"));
  EXPECT_FALSE(shortOk.bound);
  EXPECT_EQ(shortOk.message, std::optional<std::string>("房台未开"));
  EXPECT_EQ(shortOk.roomNo, std::nullopt);
  // A bare result "1" fails with no message, rather than an empty one.
  const auto failed = RoomReplies::bindClient(RoomReplies::split("000000\r\n100\r\n1"));
  EXPECT_FALSE(failed.bound);
  EXPECT_EQ(failed.message, std::nullopt);
}

TEST_F(RoomMessagesTest, CategoriesNeedSevenPartsFromTheSeventh) {
  const Fields head = {"0", "", "", "", ""};  // [2] to [6]
  // 2 + 5 + 6 = 13 parts, one short of a seven-field category, so the screen is not called at all.
  receive(MsgFoodCategory, concat({head, {"1", "热菜", "1", "0", "", ""}}), FieldForm::Joined);  // 13 parts
  EXPECT_EQ(screen.calls, Calls{});
  // 14 parts: exactly one category.
  receive(MsgFoodCategory, concat({head, {"1", "热菜", "1", "0", "", "", ""}}), FieldForm::Joined);  // 14
  // Terminated: 2 + 5 + 14 + the trailing "" gives two categories, and the leftover single part
  // makes none.
  receive(MsgFoodCategory, concat({head, {"1", "热菜", "1", "0", "x", "y", "z"}, {"11", "川菜", "2", "1", "", "", ""}}));
  // One call for each reply that holds a category; categories holds the second reply's two, not
  // three, so each call replaces the list.
  ASSERT_EQ(screen.calls, (Calls{"category", "category"}));
  ASSERT_EQ(screen.categories.size(), 2u);
  EXPECT_EQ(screen.categories[1]->TypeNo(), std::optional<std::string>("11"));
  EXPECT_EQ(screen.categories[1]->TypeName(), std::optional<std::string>("川菜"));
  EXPECT_EQ(screen.categories[1]->Level(), std::optional<std::string>("2"));
  EXPECT_EQ(screen.categories[1]->ParentNo(), std::optional<std::string>("1"));
}

TEST_F(RoomMessagesTest, DishesAreReadWholeAndTheListIsAlwaysHandedOver) {
  const Fields head = {"0", "", "", "", ""};
  // Sixteen fields per dish.
  const Fields dish1 = {"F1", "宫保鸡丁", "Kung Pao", "28.00", "份", "大", "0", "0", "0", "A2", "A1", "2024-01-01",
                        "s2", "s3", "s4", "s5"};
  const Fields dish2 = {"F2", "啤酒", "Beer", "10", "瓶", "", "0", "1", "1", "", "", "", "", "", "", "last"};
  // One field short of a dish: the screen is still called, with an empty list.
  receive(MsgFoodList, concat({head, Fields(dish1.begin(), dish1.end() - 1)}), FieldForm::Joined);  // 15 of 16
  ASSERT_EQ(screen.calls, Calls{"foodList"});
  EXPECT_TRUE(screen.foods.empty());

  // Joined, so dish2's last field is the frame's last part and dish2 is kept.
  receive(MsgFoodList, concat({head, dish1, dish2}), FieldForm::Joined);  // the last record ends the frame
  ASSERT_EQ(screen.foods.size(), 2u);
  const OKFoodObject& f = *screen.foods[0];
  EXPECT_EQ(f.No(), std::optional<std::string>("F1"));
  EXPECT_EQ(f.NameChs(), std::optional<std::string>("宫保鸡丁"));
  EXPECT_EQ(f.NameEng(), std::optional<std::string>("Kung Pao"));
  EXPECT_EQ(f.Price(), std::optional<std::string>("28.00"));
  EXPECT_EQ(f.Monad(), std::optional<std::string>("份"));
  EXPECT_EQ(f.Stand(), std::optional<std::string>("大"));
  EXPECT_EQ(f.AddInfoNo2(), std::optional<std::string>("A2"));  // the second list comes first
  EXPECT_EQ(f.AddInfoNo1(), std::optional<std::string>("A1"));
  EXPECT_EQ(f.FoodImageModifyTime(), std::optional<std::string>("2024-01-01"));
  EXPECT_EQ(f.Str5(), std::optional<std::string>("s5"));
  EXPECT_EQ(screen.foods[1]->IfPack(), std::optional<std::string>("1"));
  EXPECT_EQ(screen.foods[1]->IfFlowerItem(), std::optional<std::string>("1"));
  EXPECT_EQ(screen.foods[1]->Str5(), std::optional<std::string>("last"));
}

// ---- Pricing and the basket ------------------------------------------------------------------------

Fields pricedLine(const std::string& no) {
  // Each of the 27 fields is labelled with its position, so a parsed value shows where it came
  // from; for example, Quantity reading "b.4" means field 4 of line b.
  Fields line;
  for (int i = 0; i < 27; ++i) line.push_back(no + "." + std::to_string(i));
  return line;
}

TEST_F(RoomMessagesTest, PricingFillsTheBasketHeaderAndMakesLines) {
  handle().setAddInfo(std::string("少辣"));
  // Header of seven fields: the result, a message, HasMultFreeItems, MultFreeCount, a set id, a
  // group id and the line count. Then come two 27-field lines and, since the reply is terminated,
  // a trailing "".
  receive(MsgSelectFood, concat({{"0", "", "1", "2", "S9", "G7", "2"}, pricedLine("a"), pricedLine("b")}));
  ASSERT_EQ(screen.calls, Calls{"selectFood"});
  EXPECT_EQ(basket()->ErrorCode(), std::optional<std::string>("0"));
  EXPECT_EQ(basket()->HasMultFreeItems(), std::optional<std::string>("1"));
  EXPECT_EQ(basket()->MultFreeCount(), std::optional<std::string>("2"));
  EXPECT_EQ(basket()->MultFreeItemsSetID(), std::optional<std::string>("S9"));
  EXPECT_EQ(basket()->GroupID(), std::optional<std::string>("G7"));
  EXPECT_EQ(basket()->DataCount(), std::optional<std::string>("2"));
  EXPECT_TRUE(basket()->foodSetArray().empty());  // the screen puts the lines in
  ASSERT_EQ(screen.lines.size(), 2u);
  const OKFolioObject& l = *screen.lines[1];
  EXPECT_EQ(l.FoodNo(), std::optional<std::string>("b.0"));
  EXPECT_EQ(l.Quantity(), std::optional<std::string>("b.4"));
  EXPECT_EQ(l.Monad(), std::optional<std::string>("b.6"));
  EXPECT_EQ(l.PrinterNo(), std::optional<std::string>("b.8K1"));
  EXPECT_EQ(l.ParentFoodNo(), std::optional<std::string>("b.14"));
  EXPECT_EQ(l.AutoFreeSetIDOfMutilToOne(), std::optional<std::string>("b.16"));
  EXPECT_EQ(l.Note(), std::optional<std::string>("b.19"));
  EXPECT_EQ(l.VipPrice(), std::optional<std::string>("b.20"));
  EXPECT_EQ(l.IfFlowerItem(), std::optional<std::string>("b.22"));
  EXPECT_EQ(l.Str5(), std::optional<std::string>("b.26"));
  // The group id comes from the header, not from the line.
  EXPECT_EQ(l.GroupID(), std::optional<std::string>("G7"));
  // Adds1Name is the option chosen on the handle; Adds2Name is "".
  EXPECT_EQ(l.Adds1Name(), std::optional<std::string>("少辣"));
  EXPECT_EQ(l.Adds2Name(), std::optional<std::string>(""));

  // No option chosen: "" whether it is empty or unset; a line cut short is not made.
  handle().setAddInfo(std::nullopt);
  const Fields cut = pricedLine("c");
  receive(MsgSelectFood, concat({{"0", "", "0", "", "", "G8", "1"}, pricedLine("a"), Fields(cut.begin(), cut.end() - 1)}),
          FieldForm::Joined);
  // Only line a is made, because line c is one field short.
  ASSERT_EQ(screen.lines.size(), 1u);
  EXPECT_EQ(screen.lines[0]->Adds1Name(), std::optional<std::string>(""));
  EXPECT_EQ(screen.lines[0]->GroupID(), std::optional<std::string>("G8"));
}

TEST_F(RoomMessagesTest, AFailedPricingShowsTheMessageAndKeepsTheHeader) {
  // A successful header with no lines, so set id S9 and group G7 are stored.
  receive(MsgSelectFood, concat({{"0", "", "1", "2", "S9", "G7", "0"}}));
  screen.calls.clear();
  // A failure reaches no delegate call; it shows as an alert and is written into the basket's
  // error fields, while the earlier header values stay.
  receive(MsgSelectFood, {"1", "该菜品已沽清"});
  EXPECT_EQ(screen.calls, Calls{});
  EXPECT_EQ(alertMessages(), Calls{"提示|该菜品已沽清"});
  EXPECT_EQ(basket()->ErrorCode(), std::optional<std::string>("1"));
  EXPECT_EQ(basket()->ErrorMsg(), std::optional<std::string>("该菜品已沽清"));
  EXPECT_EQ(basket()->MultFreeItemsSetID(), std::optional<std::string>("S9"));
  EXPECT_EQ(basket()->GroupID(), std::optional<std::string>("G7"));
  // After rendering, both the message and the alert's button are on screen.
  render();
  EXPECT_NE(findViewByText("该菜品已沽清"), nullptr);
  EXPECT_NE(findViewByText("确定"), nullptr);
}

TEST_F(RoomMessagesTest, OptionsAreTheTextsFromTheFourthPart) {
  receive(MsgAddInfoOfFood, {"0", "少辣", "微辣", "不要葱"});
  ASSERT_EQ(screen.calls, Calls{"addInfo"});
  // Options run from part [3] to the end, so a terminated reply adds a trailing "".
  EXPECT_EQ(screen.options, (Fields{"少辣", "微辣", "不要葱", ""}));  // the frame ends with CR LF
  // Three parts mean no option at all, so no further call is made.
  receive("000000\r\n106\r\n0");  // three parts
  EXPECT_EQ(screen.calls, Calls{"addInfo"});
  // Joined with one option after the result, so that option ends the frame.
  receive("000000\r\n106\r\n0\r\n仅一项");
  EXPECT_EQ(screen.options, Fields{"仅一项"});
}

// ---- Packages and free items --------------------------------------------------------------------------

Fields packFood(const std::string& set, const std::string& no) {
  // Ten fields per package dish: set id, food number, two names, unit, print type, then Count at
  // index 7 and Str2 at index 9.
  return {set, no, "名" + no, "en" + no, "份", "P", "0", "1", "x", "y"};
}

TEST_F(RoomMessagesTest, PackageGroupsAndTheirDishes) {
  // The header holds the result, a message, a group count of 2 and a blank. Two seven-field groups
  // follow, then the dishes, which are grouped by set id into a map.
  receive(MsgPackChild, concat({{"0", "", "2", ""},
                                {"S1", "主食", "1", "0", "0", "", ""},
                                {"S2", "饮料", "2", "1", "1", "", ""},
                                packFood("S1", "F1"), packFood("S2", "F2"), packFood("S1", "F3")}),
          FieldForm::Joined);
  ASSERT_EQ(screen.calls, Calls{"packChild"});
  EXPECT_EQ(screen.packCount, 2);
  ASSERT_TRUE(screen.packGroups && screen.packFoods);
  ASSERT_EQ(screen.packGroups->size(), 2u);
  // In a group, SetSumCount, CountMode and NotShare are its fields 2, 3 and 4.
  const OKPackChild& g = *(*screen.packGroups)[1];
  EXPECT_EQ(g.SetID(), std::optional<std::string>("S2"));
  EXPECT_EQ(g.SetItemName(), std::optional<std::string>("饮料"));
  EXPECT_EQ(g.SetSumCount(), std::optional<std::string>("2"));
  EXPECT_EQ(g.CountMode(), std::optional<std::string>("1"));
  EXPECT_EQ(g.NotShare(), std::optional<std::string>("1"));
  ASSERT_EQ(screen.packFoods->size(), 2u);
  const auto& s1 = screen.packFoods->at("S1");
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_EQ(s1[1]->FoodNo(), std::optional<std::string>("F3"));  // reply order within the group
  EXPECT_EQ(s1[1]->FoodName_Cha(), std::optional<std::string>("名F3"));
  EXPECT_EQ(s1[1]->PrintType(), std::optional<std::string>("P"));
  EXPECT_EQ(s1[1]->Count(), std::optional<std::string>("1"));
  EXPECT_EQ(s1[1]->Str2(), std::optional<std::string>("y"));
}

TEST_F(RoomMessagesTest, PackageCountsAndFailures) {
  // A failure raises an alert titled differently from the pricing and staff alerts.
  receive(MsgPackChild, {"1", "套餐已停售"});
  EXPECT_EQ(alertMessages(), Calls{"提示信息|套餐已停售"});
  // Five parts, shorter than a reply with a count and a group, makes no call.
  receive("000000\r\n107\r\n0\r\n\r\n1");  // five parts
  EXPECT_EQ(screen.calls, Calls{});

  receive(MsgPackChild, {"0", "", "0", ""});
  ASSERT_EQ(screen.calls, Calls{"packChild"});
  EXPECT_EQ(screen.packCount, 0);
  // With zero groups the screen is called with count 0, and both collections are null rather than
  // empty.
  EXPECT_FALSE(screen.packFoods);
  EXPECT_FALSE(screen.packGroups);

  // A negative count is none.
  receive(MsgPackChild, concat({{"0", "", "-3", ""}, {"S1", "主食", "1", "0", "0", "", ""}}));
  EXPECT_EQ(screen.packCount, 0);
  EXPECT_FALSE(screen.packGroups);

  // More groups announced than the reply holds, or a count past 32 bits: only the complete
  // groups, no dishes, nothing read past the end.
  for (const std::string n : {"5", "2147483647", "99999999999999999999"}) {
    SCOPED_TRACE(n);
    // S2 has only two of its seven fields and the frame is joined, so nothing follows it.
    receive(MsgPackChild, concat({{"0", "", n, ""}, {"S1", "主食", "1", "0", "0", "", ""}, {"S2", "饮料"}}),
            FieldForm::Joined);
    EXPECT_EQ(screen.packCount, 1);
    ASSERT_TRUE(screen.packGroups);
    EXPECT_EQ(screen.packGroups->size(), 1u);
    ASSERT_TRUE(screen.packFoods);
    EXPECT_TRUE(screen.packFoods->empty());
  }
}

// Like packFood, but with a price "0" at index 4, making eleven fields.
Fields freeFood(const std::string& set, const std::string& no) {
  return {set, no, "名" + no, "en" + no, "0", "份", "P", "0", "1", "x", "y"};
}

TEST_F(RoomMessagesTest, FreeItemSetsKeepTheirLastDish) {
  // Sets the basket's MultFreeCount to 3, the factor each group's selectable count is multiplied
  // by.
  receive(MsgSelectFood, {"0", "", "1", "3", "S9", "G7", "0"});  // the basket's MultFreeCount
  screen.calls.clear();
  // The last dish ends exactly at the frame's last part: it is kept.
  receive(MsgMultFreeItems, concat({{"0", "", "2", ""},
                                    {"S1", "赠饮", "任选", "2", "0", "0", "", ""},
                                    {"S2", "赠果盘", "", "1", "0", "0", "", ""},
                                    freeFood("S1", "F1"), freeFood("S2", "F2")}),
          FieldForm::Joined);
  ASSERT_EQ(screen.calls, Calls{"packChild"});
  EXPECT_EQ(screen.packCount, 2);
  ASSERT_EQ(screen.packGroups->size(), 2u);
  EXPECT_EQ((*screen.packGroups)[0]->SetNote(), std::optional<std::string>("任选"));
  EXPECT_EQ((*screen.packGroups)[0]->CanSelectCount(), 6);  // 2 x 3
  // 1 × 3 for the second group.
  EXPECT_EQ((*screen.packGroups)[1]->CanSelectCount(), 3);
  ASSERT_EQ(screen.packFoods->size(), 2u);
  EXPECT_EQ(screen.packFoods->at("S2")[0]->FoodNo(), std::optional<std::string>("F2"));
  EXPECT_EQ(screen.packFoods->at("S2")[0]->Price(), std::optional<std::string>("0"));

  // Four parts make no call, so the count of calls stays at one.
  receive("000000\r\n108\r\n0\r\n");  // four parts
  EXPECT_EQ(screen.calls.size(), 1u);
  // A count of 0 still calls the screen, with no groups.
  receive(MsgMultFreeItems, {"0", "", "0"});
  EXPECT_EQ(screen.packCount, 0);
  EXPECT_FALSE(screen.packGroups);

  // Large factors multiply without overflowing.
  receive(MsgSelectFood, {"0", "", "1", "2147483647", "S9", "G7", "0"});
  receive(MsgMultFreeItems, concat({{"0", "", "1", ""}, {"S1", "赠饮", "", "2147483647", "0", "0", "", ""}}));
  // (2^31 − 1)² ≈ 4.6 × 10^18, under int64_t's maximum of about 9.2 × 10^18, so 64-bit
  // multiplication holds it.
  EXPECT_EQ((*screen.packGroups)[0]->CanSelectCount(), int64_t{2147483647} * 2147483647);
}

// ---- Orders -------------------------------------------------------------------------------------------

TEST_F(RoomMessagesTest, OnlyAConfirmedOrderTakesItsLinesOutOfTheBasket) {
  const auto a = std::make_shared<OKFolioObject>();
  const auto b = std::make_shared<OKFolioObject>();
  basket()->foodSetArray() = {a, b};
  // A refusal keeps both lines and leaves its message as the order's notice.
  orderAnswered({"1", "密码错误"});
  EXPECT_EQ(screen.confirmMessage, std::optional<std::string>("密码错误"));
  EXPECT_EQ(basket()->foodSetArray().size(), 2u);
  EXPECT_EQ(basket()->order().takeNotice(), std::optional<std::string>("密码错误"));

  // Not "0" is not success: the basket stays, and a failure never reads as "".
  const auto refused = [&](const Fields& answer, venue::FieldForm form = venue::FieldForm::Terminated) {
    orderAnswered(answer, form);
    return screen.confirmMessage;
  };
  EXPECT_EQ(refused({"2", "厨房打印机离线"}), std::optional<std::string>("厨房打印机离线"));
  // An empty or missing message becomes the fixed fallback text, so a refusal is never told as "".
  EXPECT_EQ(refused({"1", ""}), std::optional<std::string>("提交失败"));
  EXPECT_EQ(refused({"9"}, venue::FieldForm::Joined), std::optional<std::string>("提交失败"));
  EXPECT_EQ(refused({}, venue::FieldForm::Joined), std::optional<std::string>("提交失败"));
  EXPECT_EQ(basket()->foodSetArray().size(), 2u);
  // The first refusal plus four more: five calls in all.
  EXPECT_EQ(std::count(screen.calls.begin(), screen.calls.end(), "confirmInputFood"), 5);
  // Clears the notice so the checks below start with none.
  basket()->order().takeNotice();

  // An answer to no order of ours, acceptance or refusal, goes no further than the log: no
  // screen takes it for the answer to an order, and the basket stays.
  ASSERT_TRUE(server.sendFrame(MsgConfirmInputFood, {"0", ""}));
  ASSERT_TRUE(server.sendFrame(MsgConfirmInputFood, {"1", "密码错误"}));
  ASSERT_TRUE(runUntil([&] { return logged("reply 114 answers no request awaiting one"); }, 10));
  // Lets any handling still queued run before the basket is checked.
  support::drainMainLoop();
  EXPECT_EQ(basket()->foodSetArray().size(), 2u);
  EXPECT_FALSE(basket()->order().notice());

  // A line put in the basket while the order was out has not been ordered: it stays.
  auto gate = orderWithTheAnswerHeld({"0", "下单成功"});
  const auto later = std::make_shared<OKFolioObject>();
  basket()->appendLines({later});
  gate->open();
  ASSERT_TRUE(runUntil([&] { return !basket()->order().isPending(); }, 10));
  // On success the screen is told "", whatever words the server sent.
  EXPECT_EQ(screen.confirmMessage, std::optional<std::string>(""));
  // Only the lines that went out with the order are removed; the one added meanwhile remains.
  EXPECT_EQ(basket()->foodSetArray(), FolioList{later});

  // With no delegate the lines leave all the same.
  handle().setDelegate(nullptr);
  orderAnswered({"0", ""});
  EXPECT_TRUE(basket()->foodSetArray().empty());
  EXPECT_FALSE(basket()->order().notice());
}

TEST_F(RoomMessagesTest, WhatABasketScreenMayNotHaveHeardOfAnOrderWaitsInTheOrder) {
  basket()->foodSetArray() = {std::make_shared<OKFolioObject>()};
  // No screen is listening, so the outcome can only be read from the order itself.
  handle().setDelegate(nullptr);
  // A refusal: the screen that sent the order may have gone.
  orderAnswered({"1", "落单密码错误"});
  EXPECT_EQ(basket()->order().takeNotice(), std::optional<std::string>("落单密码错误"));
  // takeNotice consumes the notice: a second call finds none.
  EXPECT_FALSE(basket()->order().takeNotice());

  // The link goes while an order is out: its answer will not come, and it is of unknown outcome.
  // The notice is there before any screen hears of the change.
  std::optional<bool> outWhenHeard;
  // Records whether the order still counted as out at the moment the screen heard of the link
  // change.
  screen.serverConnect = [&](SocketDataHandle& h, bool) { outWhenHeard = h.getTmpSelectFood()->order().isOut(); };
  screen.showsOrderOutcome = true;  // a basket screen, which says it itself
  handle().setDelegate(&screen);
  // The refusal is held at the gate, so the order is still out when the link drops.
  auto gate = orderWithTheAnswerHeld({"1", ""});
  ASSERT_TRUE(basket()->order().isOut());
  link().disconnectToServer();
  // false: the order had already become unknown before the screen was told.
  EXPECT_EQ(outWhenHeard, std::optional<bool>(false));
  EXPECT_TRUE(basket()->order().hasUnknown());
  EXPECT_EQ(basket()->order().takeNotice(), std::optional<std::string>(SocketDataHandle::OrderUnknownText));
  // An order of unknown outcome leaves its line in the basket.
  EXPECT_EQ(basket()->foodSetArray().size(), 1u);
  gate->open();
  // A link change with no order out tells nothing.
  link().initConnect();
  ASSERT_TRUE(runUntil([] { return link().isConnect(); }, 10));
  link().disconnectToServer();
  EXPECT_FALSE(basket()->order().notice());
}

TEST_F(RoomMessagesTest, BasketRepliesBeforeABindChangeNothing) {
  // With no room number the room is not bound, so the basket replies below are dropped.
  room().setRoomNo(std::nullopt);
  receive(MsgSelectFood, concat({{"0", "", "1", "2", "S9", "G7", "1"}, pricedLine("a")}));
  receive(MsgSelectFood, {"1", "失败"});
  receive(MsgConfirmInputFood, {"0", ""});
  EXPECT_EQ(screen.calls, Calls{});
  // Nothing is stored, not even the pricing header.
  EXPECT_TRUE(handle().tmpSelectDict().empty());
  EXPECT_TRUE(alertMessages().empty());
}

// ---- Room state and the bill ----------------------------------------------------------------------------

TEST_F(RoomMessagesTest, RoomStateNeedsTwentySevenParts) {
  // Blanks for parts [2] to [25], with field i being part i + 2; state[5] is part [7].
  Fields state = blanks(24);  // [2] to [25]
  state[5] = "M100";          // [7]
  state[11] = "王经理";       // [13]
  // 26 parts, one short: nothing is stored, yet the screen is still called.
  receive(MsgRoomStateAndInfo, state, FieldForm::Joined);  // 26 parts
  EXPECT_EQ(room().masterID(), std::nullopt);
  EXPECT_EQ(room().receiveClerk(), std::nullopt);
  EXPECT_EQ(room().consumeMoney(), std::nullopt);
  EXPECT_EQ(screen.calls, Calls{"roomState"});

  // The 27th part completes the reply and stores all three values.
  state.push_back("388.00");  // [26]
  receive(MsgRoomStateAndInfo, state, FieldForm::Joined);
  EXPECT_EQ(room().masterID(), std::optional<std::string>("M100"));
  EXPECT_EQ(room().receiveClerk(), std::optional<std::string>("王经理"));
  EXPECT_EQ(room().consumeMoney(), std::optional<std::string>("388.00"));
  // The clerk and the money are logged together, separated by a comma.
  EXPECT_TRUE(logged("王经理,388.00"));
  EXPECT_EQ(screen.calls.size(), 2u);
}

TEST_F(RoomMessagesTest, BillLinesAsTheBillScreenReadsThem) {
  // Header fields for parts [2] to [26]; bill lines of 16 fields follow from part [27].
  Fields head = blanks(25);  // [2] to [26]
  head[0] = "0";
  head[2] = "李四";   // [4]
  head[4] = "20:00";  // [6]
  head[7] = "500";    // [9]
  head[8] = "320";    // [10]
  head[10] = "300";   // [12]
  head[11] = "0";     // [13]
  Fields line = {"啤酒", "10", "6", "瓶", "0", "100", "0", "0", "张三", "20:05", "", "a", "b", "c", "d", "e"};
  const auto bill = RoomReplies::folio(
      RoomReplies::split(replyText(MsgFolio, concat({head, line, line, Fields(line.begin(), line.end() - 1)}),
                                   FieldForm::Joined)));
  EXPECT_FALSE(bill.failed);
  EXPECT_EQ(bill.bookingClerk, std::optional<std::string>("李四"));
  EXPECT_EQ(bill.checkInTime, std::optional<std::string>("20:00"));
  EXPECT_EQ(bill.minimumCharge, std::optional<std::string>("500"));
  EXPECT_EQ(bill.foodAmount, std::optional<std::string>("320"));
  EXPECT_EQ(bill.discountedAmount, std::optional<std::string>("300"));
  EXPECT_EQ(bill.overMinimum, std::optional<std::string>("0"));
  ASSERT_EQ(bill.lines.size(), 2u);
  EXPECT_EQ(bill.lines[1]->FoodName(), std::optional<std::string>("啤酒"));
  EXPECT_EQ(bill.lines[1]->InputClerk(), std::optional<std::string>("张三"));
  EXPECT_EQ(bill.lines[1]->InputTime(), std::optional<std::string>("20:05"));

  const auto failed = RoomReplies::folio(RoomReplies::split(replyText(MsgFolio, {"1", "未开房"})));
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.message, std::optional<std::string>("未开房"));
  // A reply cut short is read as far as it goes: the fields it holds are set, later ones stay
  // unset and there are no lines.
  const auto cut = RoomReplies::folio(RoomReplies::split("000000\r\n109\r\n0\r\n\r\n李四"));
  EXPECT_EQ(cut.bookingClerk, std::optional<std::string>("李四"));
  EXPECT_EQ(cut.overMinimum, std::nullopt);
  EXPECT_TRUE(cut.lines.empty());
}

// Every bill gets one verdict. A service charge in the food amount under a count that matches was
// taken for lines missing; a whole bill with no count and a line of "1.5" for one cut short. With
// no count, a service charge was the bill screen's "venue's form" and an order's bill cut short.
// A food amount below its lines was a charge (whole) under a matching count, and a bill's sums
// could overflow.
TEST_F(RoomMessagesTest, EachBillHasOneVerdict) {
  using Verdict = RoomReplies::Verdict;
  // head[8] is part [10], the food amount, and head[15] is part [17], the line count. `drop`
  // removes that many trailing fields, and askedBefore passes an earlier reply to the same
  // request.
  const auto bill = [](const std::string& result, const std::string& food, const std::string& count,
                       const std::vector<Fields>& lines, size_t drop = 0,
                       const RoomReplies::FolioReply* askedBefore = nullptr) {
    Fields head = blanks(25);  // [2] to [26]
    head[0] = result;
    head[8] = food;    // [10]
    head[15] = count;  // [17]
    Fields fields = head;
    for (const Fields& l : lines) fields.insert(fields.end(), l.begin(), l.end());
    fields.resize(fields.size() - drop);
    return RoomReplies::folio(RoomReplies::split(replyText(MsgFolio, fields, FieldForm::Joined)), askedBefore);
  };
  const auto line = [](const std::string& price, const std::string& quantity) {
    // A 16-field bill line with the price at index 1 and the quantity at index 2.
    return Fields{"扎啤", price, quantity, "升", "N", "100", "0", "0", "前台", "20:05", "", "4101", "", "", "", ""};
  };
  // beer is 40.00 × 1.5 = 60.00 and fee is 300.00 × 1 = 300.00, so the lines total 360.00.
  const Fields beer = line("40.00", "1.5");
  const Fields fee = line("300.00", "1");
  EXPECT_EQ(bill("0", "396.00", "2", {fee, beer}).verdict, Verdict::Charged);  // a service charge of 10 %
  // 396.00 − 360.00 = 36.00, held as 3600 hundredths.
  EXPECT_EQ(bill("0", "396.00", "2", {fee, beer}).unlisted, std::optional<int64_t>(3600));
  EXPECT_EQ(bill("0", "360.00", "", {fee, beer}).verdict, Verdict::Whole);
  EXPECT_EQ(bill("0", "360.00", "", {fee, beer}).unlisted, std::optional<int64_t>(0));
  EXPECT_EQ(bill("0", "360.00", "", {fee}).verdict, Verdict::CutShort);
  // 360.00 − 300.00 = 60.00 unaccounted, 6000 hundredths.
  EXPECT_EQ(bill("0", "360.00", "", {fee}).unlisted, std::optional<int64_t>(6000));
  // It announces three lines but holds two.
  EXPECT_EQ(bill("0", "360.00", "3", {fee, beer}).verdict, Verdict::CutShort);
  // Dropping three fields cuts inside beer's line, so the frame itself is marked cut.
  EXPECT_EQ(bill("0", "360.00", "2", {fee, beer}, 3).verdict, Verdict::CutShort);  // within its last line
  EXPECT_TRUE(bill("0", "360.00", "2", {fee, beer}, 3).frameCut);
  EXPECT_EQ(bill("0", "360.00", "1", {fee, beer}).verdict, Verdict::Whole);  // more lines than it says, adding up
  // Here there are more lines than the count, but 360.00 is not 400.00.
  EXPECT_EQ(bill("0", "400.00", "1", {fee, beer}).verdict, Verdict::CutShort);
  // With no count, the same difference over the same lines when asked again is the venue's charge.
  const RoomReplies::FolioReply differs = bill("0", "396.00", "", {fee, beer});
  EXPECT_EQ(differs.verdict, Verdict::CutShort);
  // The same 36.00 over the same lines on a second asking counts as the venue's charge.
  EXPECT_EQ(bill("0", "396.00", "", {fee, beer}, 0, &differs).verdict, Verdict::Charged);
  EXPECT_EQ(bill("0", "400.00", "", {fee, beer}, 0, &differs).verdict, Verdict::CutShort);
  // The difference is 36.00 again, but beer at 2.5 makes different lines (400.00), so it does not
  // match.
  EXPECT_EQ(bill("0", "436.00", "", {fee, line("40.00", "2.5")}, 0, &differs).verdict, Verdict::CutShort);
  EXPECT_EQ(bill("0", "396.00", "", {fee, beer}, 3, &differs).verdict, Verdict::CutShort);
  // A food amount below its lines is not whole, by its count or read again the same.
  const RoomReplies::FolioReply below = bill("0", "300.00", "2", {fee, beer});
  EXPECT_EQ(below.verdict, Verdict::CutShort);
  // A food amount of 300.00 is below the lines' 360.00, so the bill is cut short by count and on a
  // second asking alike.
  EXPECT_EQ(bill("0", "300.00", "", {fee, beer}, 0, &below).verdict, Verdict::CutShort);
  // Sums past what a bill can hold (the lines', their difference, a line's rounding) check nothing.
  EXPECT_FALSE(bill("0", "999999999999.99", "", std::vector<Fields>(100, line("-922337203.68", "1000000"))).checked);
  // In hundredths, 21870289 × 421730688463 ≈ 9.22 × 10^18, at the edge of int64_t's range, for a
  // single line.
  EXPECT_FALSE(bill("0", "0", "", {line("218702.89", "4217306884.63")}).checked);
  // A line whose amount cannot be read: whole by its count, never by its food amount.
  EXPECT_EQ(bill("0", "360.00", "2", {fee, line("40.00", "一")}).verdict, Verdict::Whole);
  EXPECT_EQ(bill("0", "360.00", "", {fee, line("40.00", "一")}).verdict, Verdict::CutShort);
  EXPECT_FALSE(bill("0", "360.00", "", {fee, line("40.00", "一")}).checked);
  // Refused whatever its words, and by any result but "0".
  for (const char* result : {"1", "", "2"}) EXPECT_EQ(bill(result, "360.00", "2", {fee, beer}).verdict, Verdict::Refused);
}

// ---- Staff ------------------------------------------------------------------------------------------------

TEST_F(RoomMessagesTest, StaffListOnlyOnSuccess) {
  // Header fields for parts [2] to [5].
  const Fields head = {"0", "", "", ""};  // [2] to [5]
  receive(MsgGongGuanList, concat({{"1", "", "", ""}, blanks(11)}));
  EXPECT_EQ(screen.calls, Calls{});
  // 2 + 4 + 10 = 16 parts, one short of an 11-field record: the screen is called with an empty
  // list.
  receive(MsgGongGuanList, concat({head, blanks(10)}), FieldForm::Joined);  // 16 parts
  ASSERT_EQ(screen.calls, Calls{"gongGuanList"});
  EXPECT_TRUE(screen.staff.empty());
  // 17 parts make exactly one staff record.
  receive(MsgGongGuanList, concat({head, {"D7", "007", "小美", "李美", "四川", "0", "3", "a", "b", "c", "d"}}),
          FieldForm::Joined);  // 17
  ASSERT_EQ(screen.staff.size(), 1u);
  const GongGuanList& s = *screen.staff[0];
  EXPECT_EQ(s.DangAnID(), std::optional<std::string>("D7"));
  EXPECT_EQ(s.YiMing(), std::optional<std::string>("小美"));
  EXPECT_EQ(s.ShengFen(), std::optional<std::string>("四川"));
  EXPECT_EQ(s.CallCount(), std::optional<std::string>("3"));
  EXPECT_EQ(s.Str5(), std::optional<std::string>("d"));
}

TEST_F(RoomMessagesTest, CallsAndCancelledCalls) {
  receive(MsgGongGuanHuJiao, {"0", "呼叫成功"});
  receive(MsgCancelGongGuanHuJiao, {"0", "已取消"});
  ASSERT_EQ(screen.calls, (Calls{"huJiao", "cancelHuJiao"}));
  EXPECT_EQ(screen.huJiao->ErrorCode(), std::optional<std::string>("0"));
  EXPECT_EQ(screen.huJiao->ErrorMsg(), std::optional<std::string>("呼叫成功"));
  EXPECT_EQ(screen.cancelHuJiao->ErrorMsg(), std::optional<std::string>("已取消"));
  EXPECT_TRUE(logged("已取消"));  // the cancel reply is logged whole

  // Failures raise alerts and reach no delegate call.
  receive(MsgGongGuanHuJiao, {"1", "公关忙"});
  receive(MsgCancelGongGuanHuJiao, {"1", "无法取消"});
  EXPECT_EQ(screen.calls.size(), 2u);
  EXPECT_EQ(alertMessages(), (Calls{"提示|公关忙", "提示|无法取消"}));

  // A reply cut before its message: a result without one.
  receive("000000\r\n149\r\n2");
  EXPECT_EQ(screen.huJiao->ErrorCode(), std::optional<std::string>("2"));
  EXPECT_EQ(screen.huJiao->ErrorMsg(), std::nullopt);
}

TEST_F(RoomMessagesTest, StaffStateIsThreeWays) {
  // Twelve fields plus the length and code make exactly 14 parts.
  const Fields state = {"0", "", "1", "2", "0", "1", "2", "", "", "R3", "s1", "s2"};
  receive(MsgGongGuanCurState, state, FieldForm::Joined);  // exactly 14 parts
  ASSERT_EQ(screen.calls, Calls{"curState"});
  EXPECT_EQ(screen.state->State(), std::optional<std::string>("1"));
  EXPECT_EQ(screen.state->CallCount(), std::optional<std::string>("2"));
  EXPECT_EQ(screen.state->MingRiZhiJieDingFang(), std::optional<std::string>("2"));
  EXPECT_EQ(screen.state->MingRiZhiJieDingFang_ID(), std::optional<std::string>("R3"));
  EXPECT_EQ(screen.state->Str2(), std::optional<std::string>("s2"));

  // 13 parts, and then a result of "2": both are dropped, so the call count stays at one.
  receive(MsgGongGuanCurState, Fields(state.begin(), state.end() - 1), FieldForm::Joined);  // cut short
  receive(MsgGongGuanCurState, {"2", "?"});
  EXPECT_EQ(screen.calls.size(), 1u);

  // A result of "1" tells the screen with no record and shows the message in the progress overlay.
  receive(MsgGongGuanCurState, {"1", "查询失败"});
  EXPECT_EQ(screen.calls.back(), "curState:nil");
  EXPECT_TRUE(runUntil([] { return AOProgressHUD::isVisible(); }, 5));
  EXPECT_EQ(AOProgressHUD::sharedView()->statusLabel()->text(), "查询失败");
  // Waits for the overlay to finish fading in before the screenshot.
  wait(0.5);  // the overlay fades in
  screenshot("staff-state-error");
}

TEST_F(RoomMessagesTest, ReservationsAnswerYesOnlyForZero) {
  receive(MsgGongGuanYuYue, {"0", ""});
  receive(MsgGongGuanYuYue, {"1", "已被预约"});
  receive(MsgCancelGongGuanYuYue, {"0"});
  receive(MsgCancelGongGuanYuYue, {"x"});
  // Two parts with no result at all: answered NO, like "x" and "1".
  receive("000000\r\n153");
  EXPECT_EQ(screen.calls, (Calls{"yuYue:YES", "yuYue:NO", "cancelYuYue:YES", "cancelYuYue:NO", "cancelYuYue:NO"}));
}

}  // namespace
}  // namespace kt::testing
