#pragma once

// The stand-in venue's room server for every room: one VenueRoom per room, all answered on one
// RoomServer. Each room has its own identity, bill, orders, password, booking (master id) and
// faults; the menu is the same in every room and the staff are the venue's, so a call or a
// reservation is the calling room's own and every room sees the others' as taken.
//
//   Venue venue({"8012", "8015"});
//   RoomServer server;
//   venue.install(server);
//   venue.placeDevice("tablet-2", "8015");
//   server.start();
//
// Which room answers a request:
// - the bind (100): the room its device (field 2) is placed in. A device not placed yet is placed
//   at its first bind, in the room placeNewDevices() chooses (by default the first room), and
//   stays there; the connection then belongs to that room;
// - a request that names a room (103, 104, 105, 109, 114, 119, 147, 149, 150, 152): that room;
// - a member's state for a booking (151): the room of that master id;
// - any other, and one naming a room or booking the venue does not have: the room the connection
//   was bound to, else the first room (which refuses a bill or an order for another room).
//
// The rooms live behind a shared pointer that the installed handlers hold too, so the server may
// outlive this object. Install on one server only (its connections are known by their number).
// Every member is safe to call from the test's thread while the server thread answers.

#include "venue/RoomServer.h"
#include "venue/VenueMenu.h"
#include "venue/VenueRoom.h"
#include "venue/VenueStaff.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace venue {

class Venue {
 public:
  // One room per number, named "<number>房", in that order; the first keeps VenueRoom's booking,
  // the others get bookings of their own. No number gives the one room VenueRoom makes.
  explicit Venue(const std::vector<std::string>& roomNos, const Menu& menu = Menu::standard(),
                 std::shared_ptr<VenueStaff> staff = VenueStaff::standard());
  ~Venue();
  Venue(const Venue&) = delete;
  Venue& operator=(const Venue&) = delete;

  // Answers every room's codes on this server.
  void install(RoomServer& server);

  std::vector<std::string> roomNos() const;
  // The room whose number this is (as its identity now reads), or nullptr.
  VenueRoom* findRoom(const std::string& roomNo) const;
  // The same; throws std::out_of_range for a number the venue does not have.
  VenueRoom& room(const std::string& roomNo) const;
  VenueRoom& firstRoom() const;
  std::shared_ptr<VenueStaff> staff() const;

  // Binds from this device give this room from now on.
  void placeDevice(const std::string& device, const std::string& roomNo);
  // Chooses the room of a device at its first bind (called on the server thread; a number the
  // venue does not have, or "", gives the first room).
  void placeNewDevices(std::function<std::string(const std::string& device)> choose);
  // The room the device is placed in, if it is.
  std::optional<std::string> placeOf(const std::string& device) const;

  struct Rooms;  // the rooms and placements, shared with the handlers installed on a server

 private:
  std::shared_ptr<Rooms> m_rooms;
};

}  // namespace venue
