/*
 * Spreads the requests of one server over several rooms that share one staff object. install
 * registers a handler for each code from VenueRoom::codes(). Each handler holds the shared Rooms,
 * so it keeps working even if the Venue is destroyed first. A code 100 request places its device
 * (field 1) in a room and binds the connection to it when the reply's first field is "0". Other
 * requests go to the room named in a code-specific field, to the room with a matching master id
 * for code 151, or else to the connection's bound room or the first room.
 */
#include "venue/Venue.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

namespace venue {

// rooms is not changed after construction, so it is read without the mutex.
struct Venue::Rooms {
  std::vector<std::unique_ptr<VenueRoom>> rooms;  // fixed after construction
  std::shared_ptr<VenueStaff> staff;

  mutable std::mutex mutex;  // guards what follows; taken before a room's own lock, never after
  std::map<std::string, std::string> placed;     // device -> room number
  std::function<std::string(const std::string&)> choose;
  std::map<std::size_t, std::string> boundRoom;  // connection -> room number its bind gave

  VenueRoom* find(const std::string& roomNo) const {
    for (const auto& room : rooms)
      if (room->identity().roomNo == roomNo) return room.get();
    return nullptr;
  }

  VenueRoom* byMasterId(const std::string& masterId) const {
    if (masterId.empty()) return nullptr;
    for (const auto& room : rooms)
      if (room->masterId() == masterId) return room.get();
    return nullptr;
  }

  // The connection's room, else the first.
  VenueRoom& ofConnection(std::size_t connection) const {
    auto it = boundRoom.find(connection);
    VenueRoom* room = it != boundRoom.end() ? find(it->second) : nullptr;
    return room ? *room : *rooms.front();
  }

  // The device's room, placing it first if it is new.
  VenueRoom& placeDevice(const std::string& device) {
    std::function<std::string(const std::string&)> chooser;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (auto it = placed.find(device); it != placed.end()) {
        // A device placed in a room that does not exist goes on to be placed again below.
        if (VenueRoom* room = find(it->second)) return *room;
      }
      chooser = choose;
    }
    // Chosen outside the lock: the chooser may ask another stand-in.
    std::string chosen = chooser ? chooser(device) : std::string();
    std::lock_guard<std::mutex> lock(mutex);
    VenueRoom* room = find(chosen);
    // An empty or unknown choice lands in the first room.
    if (!room) room = rooms.front().get();
    // A placement made meanwhile (by the test) wins.
    auto [it, added] = placed.emplace(device, room->identity().roomNo);
    if (!added) {
      if (VenueRoom* earlier = find(it->second)) return *earlier;
    }
    return *room;
  }

  // The field that names the room in a request of this code, if any.
  static std::optional<std::size_t> roomField(int code) {
    // Example: a code 103 request names its room in field 7; codes not listed are routed by
    // connection.
    switch (code) {
      case 109: case 114: case 119: return 0;
      case 105: case 149: case 150: return 1;
      case 147: case 152: return 2;
      case 103: return 7;
      case 104: return 8;
      default: return std::nullopt;
    }
  }

  std::optional<Reply> answer(const Frame& request) {
    const int code = request.code.value_or(0);
    if (code == 100) {
      VenueRoom& room = placeDevice(request.field(1));
      std::optional<Reply> reply = room.reply(request);
      // Only a plain-field reply whose result is "0" binds; raw replies never do.
      if (reply && !reply->raw && !reply->fields.empty() && reply->fields.front() == "0") {
        std::lock_guard<std::mutex> lock(mutex);
        boundRoom[request.connection] = room.identity().roomNo;
      }
      return reply;
    }
    VenueRoom* room = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (std::optional<std::size_t> field = roomField(code)) room = find(request.field(*field));
      // Overrides any match by field; an empty or unknown master id falls back to the connection's
      // room.
      if (code == 151) room = byMasterId(request.field(1));
      if (!room) room = &ofConnection(request.connection);
    }
    // Called outside the mutex, so a room's own lock is never taken while mutex is held.
    return room->reply(request);
  }
};

Venue::Venue(const std::vector<std::string>& roomNos, const Menu& menu, std::shared_ptr<VenueStaff> staff)
    : m_rooms(std::make_shared<Rooms>()) {
  m_rooms->staff = staff ? std::move(staff) : std::make_shared<VenueStaff>();
  // The i == 0 clause builds one room even when roomNos is empty. That room keeps VenueRoom's
  // default identity.
  for (std::size_t i = 0; i < roomNos.size() || i == 0; ++i) {
    auto room = std::make_unique<VenueRoom>(menu, m_rooms->staff);
    if (i < roomNos.size()) {
      RoomIdentity identity = room->identity();
      identity.roomNo = roomNos[i];
      identity.roomName = roomNos[i] + "房";
      room->setIdentity(identity);
    }
    if (i > 0) {
      // A booking of its own, next to the first room's ("M202612070035").
      char id[32];
      // Numbered from 36: i = 1 gives suffix 0036, i = 2 gives 0037.
      std::snprintf(id, sizeof id, "M20261207%04zu", 35 + i);
      room->setMasterId(id);
    }
    m_rooms->rooms.push_back(std::move(room));
  }
}

Venue::~Venue() = default;

void Venue::install(RoomServer& server) {
  // Replaces any handlers already set for these codes; other codes are left alone.
  for (int code : VenueRoom::codes())
    server.setReplyHandler(code, [rooms = m_rooms](const Frame& request) { return rooms->answer(request); });
}

std::vector<std::string> Venue::roomNos() const {
  std::vector<std::string> numbers;
  for (const auto& room : m_rooms->rooms) numbers.push_back(room->identity().roomNo);
  return numbers;
}

VenueRoom* Venue::findRoom(const std::string& roomNo) const { return m_rooms->find(roomNo); }

VenueRoom& Venue::room(const std::string& roomNo) const {
  VenueRoom* room = m_rooms->find(roomNo);
  if (!room) throw std::out_of_range("the stand-in venue has no room " + roomNo);
  return *room;
}

VenueRoom& Venue::firstRoom() const { return *m_rooms->rooms.front(); }

std::shared_ptr<VenueStaff> Venue::staff() const { return m_rooms->staff; }

void Venue::placeDevice(const std::string& device, const std::string& roomNo) {
  // Overrides any earlier placement. Connections already bound keep their room.
  std::lock_guard<std::mutex> lock(m_rooms->mutex);
  m_rooms->placed[device] = roomNo;
}

// Used only for devices not yet placed, and called without the lock.
void Venue::placeNewDevices(std::function<std::string(const std::string& device)> choose) {
  std::lock_guard<std::mutex> lock(m_rooms->mutex);
  m_rooms->choose = std::move(choose);
}

std::optional<std::string> Venue::placeOf(const std::string& device) const {
  std::lock_guard<std::mutex> lock(m_rooms->mutex);
  auto it = m_rooms->placed.find(device);
  if (it == m_rooms->placed.end()) return std::nullopt;
  return it->second;
}

}  // namespace venue
