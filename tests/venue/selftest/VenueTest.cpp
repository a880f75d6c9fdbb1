#include "venue/Venue.h"

#include "venue/RoomServer.h"
#include "venue/selftest/LoopbackClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>

using namespace venue;
using venue::selftest::LoopbackClient;
using Fields = std::vector<std::string>;

namespace {

// One tablet: a connection of its own speaking the room server's protocol.
struct Tablet {
  LoopbackClient client;

  // Sends a request and reads the reply's parts ([0] length, [1] code, [2] result, [3] message).
  Fields ask(int code, const Fields& fields, FieldForm form = FieldForm::Terminated) {
    EXPECT_TRUE(client.write(buildFrame(code, fields, form)));
    return read(code);
  }
  Fields read(int code) {
    std::optional<Frame> reply = client.readFrame();
    if (!reply) return {};
    EXPECT_TRUE(reply->crcOk);
    EXPECT_EQ(reply->code, code);
    return reply->parts;
  }
  Fields bind(const std::string& device) { return ask(100, {"", device, "3", "", "", "", ""}); }

  // Request 114 with one line of a dish, joined as the basket screen sends it.
  static std::string order(const std::string& roomNo, const MenuDish& dish, const std::string& quantity) {
    Fields fields{roomNo, "3", "3", "", "1234", "0.00", "1", "0", "0", "", ""};
    Fields line{dish.no, dish.nameChs, dish.price, "N", quantity, "1", "", "", dish.monad, "0", "011", "0", "0", "0",
                "0", "0", "260001", "", "0", "80", "", "", "", "0", dish.price, "", "", "", "", ""};
    fields.insert(fields.end(), line.begin(), line.end());
    return buildFrame(114, fields, FieldForm::Joined);
  }

  // The dish numbers and quantities of the bill the room server gives for this room.
  std::vector<std::pair<std::string, std::string>> bill(const std::string& roomNo) {
    Fields reply = ask(109, {roomNo, "0", "", "0", "", ""});
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t at = VenueRoom::kBillLineStart; at + VenueRoom::kBillLineParts <= reply.size();
         at += VenueRoom::kBillLineParts)
      lines.emplace_back(reply[at + 11], reply[at + 2]);
    return lines;
  }
};

std::vector<std::pair<std::string, std::string>> linesOf(const std::vector<BillLine>& bill) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const BillLine& l : bill) lines.emplace_back(l.foodNo, l.quantity);
  return lines;
}

class VenueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    venue.install(server);
    ASSERT_TRUE(server.start());
  }

  Venue venue{{"8012", "8015", "6603"}};
  RoomServer server;
};

}  // namespace

// Two tablets in two rooms order at once, one room's order held: each room binds its own tablet,
// and each bill, order record and staff call is that room's alone.
TEST_F(VenueTest, TwoTabletsInTwoRoomsOrderAtOnceAndEachBillGetsItsOwnLines) {
  venue.placeDevice("tablet-8015", "8015");
  Tablet first;
  Tablet second;
  ASSERT_EQ(first.client.connect(server.port()), 0);
  ASSERT_EQ(second.client.connect(server.port()), 0);

  // A device not placed binds to the first room and stays there.
  Fields bound = first.bind("tablet-new");
  ASSERT_GE(bound.size(), 9u);
  EXPECT_EQ(Fields(bound.begin() + 2, bound.begin() + 6), (Fields{"0", "", "8012", "8012房"}));
  bound = second.bind("tablet-8015");
  ASSERT_GE(bound.size(), 9u);
  EXPECT_EQ(Fields(bound.begin() + 2, bound.begin() + 6), (Fields{"0", "", "8015", "8015房"}));
  EXPECT_EQ(venue.placeOf("tablet-new"), "8012");
  EXPECT_EQ(venue.room("8012").boundDevices(), Fields{"tablet-new"});
  EXPECT_EQ(venue.room("8015").boundDevices(), Fields{"tablet-8015"});
  // Each room its own booking.
  const Fields firstState = first.ask(119, {"8012", "", "0"});
  const Fields secondState = second.ask(119, {"8015", "", "0"});
  ASSERT_GE(firstState.size(), 27u);
  ASSERT_GE(secondState.size(), 27u);
  EXPECT_EQ(secondState[4], "8015");
  EXPECT_NE(firstState[7], secondState[7]);

  const std::vector<BillLine> opening = venue.room("8012").billLines();
  const Menu& menu = venue.firstRoom().menu();
  const MenuDish& firstDish = *menu.plainDish();
  const MenuDish& secondDish = *menu.optionsDish();
  ASSERT_NE(firstDish.no, secondDish.no);

  // The second room's orders wait until the test lets them go; the first room's go on meanwhile.
  auto gate = std::make_shared<Gate>();
  venue.room("8015").holdAt(114, gate, VenueRoom::Hold::Aside);
  ASSERT_TRUE(second.client.write(Tablet::order("8015", secondDish, "2")));
  ASSERT_TRUE(gate->waitForArrived(1, 5));
  ASSERT_TRUE(first.client.write(Tablet::order("8012", firstDish, "3")));
  Fields answer = first.read(114);
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(Fields(answer.begin() + 2, answer.begin() + 4), (Fields{"0", "落单成功"}));
  char byte;
  EXPECT_LT(::recv(second.client.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0);  // still held
  gate->open();
  answer = second.read(114);
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(Fields(answer.begin() + 2, answer.begin() + 4), (Fields{"0", "落单成功"}));

  // Each bill: the opening lines and exactly its own order, on its own tablet and in the record.
  auto expected = [&](const MenuDish& dish, const std::string& quantity) {
    auto lines = linesOf(opening);
    lines.emplace_back(dish.no, quantity);
    return lines;
  };
  EXPECT_EQ(first.bill("8012"), expected(firstDish, "3"));
  EXPECT_EQ(second.bill("8015"), expected(secondDish, "2"));
  EXPECT_EQ(linesOf(venue.room("8012").billLines()), expected(firstDish, "3"));
  EXPECT_EQ(linesOf(venue.room("8015").billLines()), expected(secondDish, "2"));
  EXPECT_EQ(linesOf(venue.room("6603").billLines()), linesOf(opening));
  EXPECT_EQ(venue.room("8012").orders().size(), 1u);
  EXPECT_EQ(venue.room("8015").orders().size(), 1u);
  // A room the venue does not have is refused, as by a room of its own.
  answer = first.ask(109, {"9999", "0", "", "0", "", ""});
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(Fields(answer.begin() + 2, answer.begin() + 4), (Fields{"1", VenueRoom::kWrongRoom}));

  // A staff call is the calling room's: called from this room, taken for the other.
  const std::vector<StaffMember> members = venue.staff()->members();
  auto free = std::find_if(members.begin(), members.end(), [](const StaffMember& m) { return !m.busy && m.calls.empty(); });
  ASSERT_NE(free, members.end());
  const std::string member = free->id;
  auto stateIn = [&](Tablet& tablet, const std::string& roomNo) {
    Fields list = tablet.ask(147, {"0", "1", roomNo});
    for (std::size_t at = 6; at + 11 <= list.size(); at += 11)
      if (list[at] == member) return list[at + 5];
    return std::string("none");
  };
  answer = second.ask(149, {member, "8015", "", ""});
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(answer[3], "呼叫成功");
  EXPECT_EQ(stateIn(second, "8015"), "3");
  EXPECT_EQ(stateIn(first, "8012"), "2");
  EXPECT_EQ(venue.staff()->member(member)->calls, Fields{"8015"});
}

// Where a new tablet goes, and which room answers requests that name no room.
TEST_F(VenueTest, NewDevicesArePlacedOnceAndRequestsWithoutARoomGoToTheConnectionsRoom) {
  std::string next = "6603";
  venue.placeNewDevices([&next](const std::string&) { return next; });
  Tablet tablet;
  ASSERT_EQ(tablet.client.connect(server.port()), 0);
  Fields bound = tablet.bind("tablet-c");
  ASSERT_GE(bound.size(), 5u);
  EXPECT_EQ(bound[4], "6603");
  next = "8015";
  bound = tablet.bind("tablet-c");
  ASSERT_GE(bound.size(), 5u);
  EXPECT_EQ(bound[4], "6603");  // placed once, it stays
  next = "nowhere";
  bound = tablet.bind("tablet-d");
  ASSERT_GE(bound.size(), 5u);
  EXPECT_EQ(bound[4], "8012");  // a room the venue does not have gives the first

  // The connection bound last to the first room: a date request goes there, and so does a
  // member's state for a booking the venue does not have; a booking of another room goes to it.
  venue.room("6603").setDate("2026-12-07 22:00:00");
  venue.room("8012").setDate("2026-12-07 23:00:00");
  Fields date = tablet.ask(60, {});
  ASSERT_GE(date.size(), 5u);
  EXPECT_EQ(date[4], "2026-12-07 23:00:00");
  const std::string member = venue.staff()->members().front().id;
  venue.room("6603").refuseNext(151, "6603");
  venue.room("8012").refuseNext(151, "8012");
  Fields state = tablet.ask(151, {member, venue.room("6603").masterId(), "", ""});
  ASSERT_GE(state.size(), 4u);
  EXPECT_EQ(state[3], "6603");
  state = tablet.ask(151, {member, "M-unknown", "", ""});
  ASSERT_GE(state.size(), 4u);
  EXPECT_EQ(state[3], "8012");
}
