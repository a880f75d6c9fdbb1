// Runs the stand-in venue (room server, venue web server, cloud song service) on 127.0.0.1 until
// SIGINT or SIGTERM, for trying the client by hand (scripts/run starts it). Prints one line:
// "room <port> web <port> cloud <port>". The room server serves every room of the cloud service,
// each with its own bill and staff calls, the venue menu and the venue's staff (whose photos the
// web server serves); the order password is "1234". A tablet new to the room server is bound to
// the room the cloud service bound last (the songs' binding, done before the food ordering), the
// first room before any, and stays in that room: bind each tablet's songs, then open its food.
//
// Arguments, both optional: the room server's port (0: any free one) and a file to write the QR
// code of the first room into (a PNG, for the client's camera to look at). An option anywhere,
// --bill-form=NAME, gives every room's bill a form a venue's room server may have (see
// VenueRoom::BillForm: plain, refused-while-empty, service-charge, decimal-quantity, refused,
// busy, cut-short, no-count, service-charge-no-count).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "venue/CloudService.h"
#include "venue/RoomServer.h"
#include "venue/Venue.h"
#include "venue/WebServer.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  venue::VenueRoom::BillForm billForm = venue::VenueRoom::BillForm::Plain;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string option = "--bill-form=";
    if (arg.rfind(option, 0) != 0) {
      args.push_back(arg);
      continue;
    }
    const std::optional<venue::VenueRoom::BillForm> form = venue::VenueRoom::billFormNamed(arg.substr(option.size()));
    if (!form) {
      std::fprintf(stderr, "venue: no bill form \"%s\"\n", arg.substr(option.size()).c_str());
      return 2;
    }
    billForm = *form;
  }
  const std::uint16_t roomPort = !args.empty() ? static_cast<std::uint16_t>(std::atoi(args[0].c_str())) : 0;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the servers' threads inherit the mask

  venue::RoomServer room;
  venue::ServerOptions options;
  options.port = roomPort;
  venue::WebServer web;
  venue::CloudService cloud;
  std::vector<std::string> roomNos;
  for (const venue::CloudRoom& r : cloud.rooms()) roomNos.push_back(r.code);
  venue::Venue venue(roomNos);
  venue.placeNewDevices([&cloud](const std::string&) { return cloud.lastBoundRoom(); });
  venue.install(room);
  for (const std::string& no : roomNos) venue.room(no).setBillForm(billForm);
  web.setStaff(venue.staff());
  // One member already waits for the first room's call, so every state of the staff list shows.
  venue.staff()->call("1011", roomNos.front());
  if (!room.start(options) || !web.start() || !cloud.start()) {
    std::fprintf(stderr, "venue: cannot start the stand-in servers\n");
    return 1;
  }
  // The video banner plays the web server's clip.
  cloud.setVideoBannerAddress(web.clipAddress());
  if (args.size() > 1) {
    const std::string& roomCode = cloud.rooms().front().code;
    if (!cloud.writeQrPng(roomCode, args[1])) {
      std::fprintf(stderr, "venue: cannot write the QR code of room %s to %s\n", roomCode.c_str(), args[1].c_str());
      return 1;
    }
  }
  std::printf("room %u web %u cloud %u\n", room.port(), web.port(), cloud.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  // Before the cloud service goes: a bind asks it where a new tablet is.
  room.stop();
  return 0;
}
