#pragma once

#include <cstdint>
#include <string>

#include "link/basket/BasketLines.h"

namespace kt {

// What the baskets need of the room-server link and of the screens, given to RoomBaskets by the
// link's hub, which outlives it. The baskets write their requests through it and read whether
// their answers are still awaited; what they tell the screens goes through it too, and the hub
// passes it on to the screen that takes the replies, or shows it. Main thread only.
class BasketLink {
 public:
  virtual ~BasketLink() = default;

  // ---- Requests ----
  // Each writes its request and answers its ticket; a request that went out on no connection
  // is awaited by no ticket (isAwaited reads false).
  // The room's bill (109).
  virtual uint64_t sendBill() = 0;
  // The room state and its figures (119).
  virtual uint64_t sendRoomState() = 0;
  // An order of `lines` under the order password, `amount` the text of their total (114).
  virtual uint64_t sendOrder(const std::string& password, const std::string& amount, const FolioList& lines) = 0;
  // Whether the request of `ticket` still awaits its answer on the current connection.
  virtual bool isAwaited(uint64_t ticket) const = 0;
  // Whether a room-state request awaits its answer.
  virtual bool isRoomStateAwaited() const = 0;
  // A guest who leaves for the songs keeps the link until the answer to `ticket` comes or its
  // bound passes.
  virtual void keepFor(uint64_t ticket) = 0;
  // The request of `ticket` is an order: the link holds it as one until its answer.
  virtual void orderOut(uint64_t ticket) = 0;

  // ---- The link and the room ----
  // Whether a request written now goes out.
  virtual bool canSend() const = 0;
  // Whether the link is connected.
  virtual bool isConnected() const = 0;
  // Whether the guest has left the food screens for the songs.
  virtual bool isLeft() const = 0;
  // The room the tablet is bound to now; empty when none is.
  virtual std::string currentRoom() const = 0;

  // ---- The screens ----
  // The baskets kept at the last stop have been read, or records joined them later.
  virtual void basketsRead() = 0;
  // An order whose answer was lost has been looked up on the bill (found there or not), or could
  // not be.
  virtual void orderLookedUp(bool found) = 0;
  // An order's answer came: "" when it was accepted, else the server's message.
  virtual void orderAnswered(const std::string& message) = 0;
  // Whether the screen in front keeps an order's outcome untold for the first food screen.
  virtual bool keepsOutcomes() const = 0;
  // How an order ended, for the screen in front: a short notice unless that screen tells it itself.
  // Answers whether a screen in front said it.
  virtual bool tellOutcome(bool accepted, const char* notice) = 0;
  // A trouble of the baskets, in a short notice on whichever screen is in front.
  virtual void tellTrouble(const char* notice) = 0;
};

}  // namespace kt
