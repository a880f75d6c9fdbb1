/*
 * Carries the baskets' link over the app's shared objects. RoomRequests builds the requests, and
 * the room-server center sends them and tracks their tickets. The room comes from the data center,
 * and outcomes go to the callbacks of the decoder's delegate. Each delegate callback is called
 * only when both the delegate and that callback are set, so a missing screen is skipped without a
 * word.
 */
#include "link/DecoderBasketLink.h"

#include "app/DataCenter.h"
#include "app/MixProgressHUD.h"
#include "link/MsgCodes.h"
#include "link/RoomRequests.h"
#include "link/ServerNetworkCenter.h"
#include "link/SocketDataHandle.h"

namespace kt {

void DecoderBasketLink::showNotice(bool success, const char* notice) {
  if (success) {
    MixProgressHUD::showSuccess(std::string(notice));
  } else {
    MixProgressHUD::showError(std::string(notice));
  }
}

// Each send returns the ticket from RoomRequests::send, which isAwaited, keepFor and orderOut then
// take.
uint64_t DecoderBasketLink::sendBill() { return RoomRequests::send(RoomRequests::folio()); }

uint64_t DecoderBasketLink::sendRoomState() { return RoomRequests::send(RoomRequests::roomStateAndInfo()); }

uint64_t DecoderBasketLink::sendOrder(const std::string& password, const std::string& amount, const FolioList& lines) {
  return RoomRequests::send(RoomRequests::confirmInputFood(password, amount, lines));
}

bool DecoderBasketLink::isAwaited(uint64_t ticket) const { return ServerNetworkCenter::sharedInstance().isAwaited(ticket); }

// Asks by message code rather than by ticket, so any room-state request still in flight counts.
bool DecoderBasketLink::isRoomStateAwaited() const {
  return ServerNetworkCenter::sharedInstance().isAwaitedCode(MsgRoomStateAndInfo);
}

void DecoderBasketLink::keepFor(uint64_t ticket) { ServerNetworkCenter::sharedInstance().keepFor(ticket); }

void DecoderBasketLink::orderOut(uint64_t ticket) { ServerNetworkCenter::sharedInstance().orderOut(ticket); }

bool DecoderBasketLink::canSend() const { return ServerNetworkCenter::sharedInstance().canSend(); }

bool DecoderBasketLink::isConnected() const { return ServerNetworkCenter::sharedInstance().getConnected(); }

bool DecoderBasketLink::isLeft() const { return ServerNetworkCenter::sharedInstance().isLeft(); }

// A tablet not bound to a room gives an empty string.
std::string DecoderBasketLink::currentRoom() const {
  return DataCenter::sharedInstance().roomNo().value_or(std::string());
}

void DecoderBasketLink::basketsRead() {
  SocketDataHandleDelegate* screen = m_decoder.delegate();
  if (screen && screen->socketDataHandleDidReadBaskets) screen->socketDataHandleDidReadBaskets();
}

void DecoderBasketLink::orderLookedUp(bool found) {
  SocketDataHandleDelegate* screen = m_decoder.delegate();
  if (screen && screen->socketDataHandleDidLookUpOrder) screen->socketDataHandleDidLookUpOrder(found);
}

void DecoderBasketLink::orderAnswered(const std::string& message) {
  SocketDataHandleDelegate* screen = m_decoder.delegate();
  if (screen && screen->socketDataHandleDidConfirmInputFood) screen->socketDataHandleDidConfirmInputFood(message);
}

// False when there is no delegate.
bool DecoderBasketLink::keepsOutcomes() const {
  const SocketDataHandleDelegate* screen = m_decoder.delegate();
  return screen && screen->keepsOrderOutcomes;
}

// Returns false when the screen shows the outcome itself, and then no notice is shown. Otherwise a
// notice is shown, and the result is true only if a delegate is present: with no delegate the
// notice still appears but false is returned.
bool DecoderBasketLink::tellOutcome(bool accepted, const char* notice) {
  // The basket screen tells it in its own words.
  const SocketDataHandleDelegate* screen = m_decoder.delegate();
  if (screen && screen->showsOrderOutcome) return false;
  showNotice(accepted, notice);
  return screen != nullptr;
}

// Troubles are always shown as a failure notice, whatever the delegate.
void DecoderBasketLink::tellTrouble(const char* notice) { showNotice(false, notice); }

}  // namespace kt
