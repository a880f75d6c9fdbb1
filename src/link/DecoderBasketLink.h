#pragma once

#include <cstdint>
#include <string>

#include "link/basket/BasketLink.h"

namespace kt {

class SocketDataHandle;

// The baskets' link as the hub gives it: requests written on the room-server link, the room the
// tablet is bound to, and what the baskets tell the screens handed to the decoder's delegate, or
// shown in a short notice. Owned by the decoder, which outlives its baskets. Main thread only.
class DecoderBasketLink final : public BasketLink {
 public:
  explicit DecoderBasketLink(SocketDataHandle& decoder) : m_decoder(decoder) {}

  // A short notice on whichever screen is in front: a success or a failure.
  static void showNotice(bool success, const char* notice);

  uint64_t sendBill() override;
  uint64_t sendRoomState() override;
  uint64_t sendOrder(const std::string& password, const std::string& amount, const FolioList& lines) override;
  bool isAwaited(uint64_t ticket) const override;
  bool isRoomStateAwaited() const override;
  void keepFor(uint64_t ticket) override;
  void orderOut(uint64_t ticket) override;
  bool canSend() const override;
  bool isConnected() const override;
  bool isLeft() const override;
  std::string currentRoom() const override;
  void basketsRead() override;
  void orderLookedUp(bool found) override;
  void orderAnswered(const std::string& message) override;
  bool keepsOutcomes() const override;
  bool tellOutcome(bool accepted, const char* notice) override;
  void tellTrouble(const char* notice) override;

 private:
  SocketDataHandle& m_decoder;
};

}  // namespace kt
