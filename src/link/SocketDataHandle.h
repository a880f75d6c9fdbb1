#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordField.h"
#include "link/DecoderBasketLink.h"
#include "link/RoomReplies.h"
#include "link/basket/OrderTexts.h"
#include "link/basket/RoomBaskets.h"
#include "link/basket/RoomOrder.h"
#include "platform/core/Value.h"
#include "platform/core/WeakPtr.h"

namespace core {
struct Notification;
class Observation;
class Timer;
}  // namespace core

namespace kt {

class CancelGongGuanHuJiao;
class GongGuanCurState;
class GongGuanHuJiao;
class OKSelectFoodObject;
class SocketDataHandle;

// The receiver of decoded room-server replies: a protocol of slots. Every operation is optional
// and is one public slot named after it, which the delegate sets (usually in its constructor) to
// take that operation; the decoder calls a slot only when it is set, else the records are dropped.
// Records are made fresh for each reply and handed over. A slot may close its own screen, as long
// as it touches nothing of it afterwards (captures included): the decoder does not touch it again.
//
// The decoder holds its delegate weakly, so a reply that arrives after its screen has closed
// reaches nobody. The weak pointers are cut off when this base part goes, which is after the
// derived screen's own members: that is safe because everything runs on the main thread and no
// screen's destructor dispatches replies.
class SocketDataHandleDelegate {
 public:
  SocketDataHandleDelegate() = default;
  SocketDataHandleDelegate(const SocketDataHandleDelegate&) = delete;
  SocketDataHandleDelegate& operator=(const SocketDataHandleDelegate&) = delete;
  virtual ~SocketDataHandleDelegate() = default;

  // "serverConnected" (true) and "serverDidDisconnect" (false). Whether it is set also decides
  // who reopens a lost link: the screen that set it, or else the decoder.
  std::function<void(SocketDataHandle& handle, bool connected)> serverConnect;
  // Declared for the venue-client link; never called.
  std::function<void(SocketDataHandle& handle, bool connected)> clientConnected;
  // Reply 100: every part of the reply.
  std::function<void(SocketDataHandle& handle, const std::vector<std::string>& parts)> boundClient;
  // A bus notice with code "confirmInputAmount".
  std::function<void()> socketDataHandleDidConfirmInputAmount;
  // Reply 103 with at least one category, in reply order.
  std::function<void(FoodTypeList categories)> socketDataHandleDidCategory;
  // Reply 104, empty or not.
  std::function<void(FoodList foods)> socketDataHandleDidFoodList;
  // Reply 106: the option texts.
  std::function<void(std::vector<std::string> options)> socketDataHandleDidAddInfoOfFood;
  // Reply 105 without error: the priced lines (not yet in the basket).
  std::function<void(FolioLines lines)> socketDataHandleDidSelectFood;
  // Replies 107 and 108: nullopt, 0, nullopt when there are no groups.
  std::function<void(std::optional<PackChildFoodMap> foods, int64_t packCount,
                     std::optional<PackChildList> packChildArray)>
      socketDataHandleDidPackChild;
  // Reply 114: the server's message on failure, "" on success. The basket's order is no longer
  // out by then, and an accepted order's lines have left the basket.
  std::function<void(const Text& message)> socketDataHandleDidConfirmInputFood;
  // Reply 119.
  std::function<void()> socketDataHandleDidRoomStateAndInfo;
  // An order whose answer was lost has been looked up on the room's bill: found there (its lines
  // have left the basket) or not (they stay, marked). Also when a look-up could not be made.
  std::function<void(bool found)> socketDataHandleDidLookUpOrder;
  // The baskets kept at the last stop have been read, after their store was held a while.
  std::function<void()> socketDataHandleDidReadBaskets;
  // Reply 147 with result "0".
  std::function<void(GongGuanListArray list)> socketDataHandleDidGongGuanList;
  // Reply 151: the state on result "0", nullptr after a failure ("1").
  std::function<void(std::shared_ptr<GongGuanCurState> state)> socketDataHandleDidGongGuanCurState;
  // Reply 149 without error.
  std::function<void(std::shared_ptr<GongGuanHuJiao> result)> socketDataHandleDidGongGuanHuJiao;
  // Reply 150 without error.
  std::function<void(std::shared_ptr<CancelGongGuanHuJiao> result)> socketDataHandleDidCancelGongGuanHuJiao;
  // Reply 152: whether the result was "0".
  std::function<void(bool succeeded)> socketDataHandleDidGongGuanYuYue;
  // Reply 153: whether the result was "0".
  std::function<void(bool succeeded)> socketDataHandleDidCancelGongGuanYuYue;

  // Set by a screen that tells the guest how an order out ended itself (the basket screen); on
  // any other screen that takes the replies, the decoder tells it with a short notice.
  bool showsOrderOutcome = false;
  // Set by a screen in front of which no order's outcome is told (the connecting screen, soon
  // covered by the menu): what is settled meanwhile waits for the first food screen.
  bool keepsOrderOutcomes = false;

  core::WeakPtr<SocketDataHandleDelegate> weakPtr() const { return m_weakFactory.weakPtr(); }

 private:
  core::WeakPtrFactory<SocketDataHandleDelegate> m_weakFactory{this};
};

// The reply decoder of the room-server link. It observes the event bus ("getDataFromCenter"),
// turns every received frame into in-room records and room-state values and hands them to the
// one current delegate; it shows the connection and the server's date on the status strip and,
// when no delegate takes connection changes, opens the link again after it is lost. It also
// keeps each room's order basket and the two values the dish dialog sets before pricing a dish.
// Main thread only; it runs inside the socket callback that posted the frame.
class SocketDataHandle {
 public:
  // The one decoder, made on first use.
  static SocketDataHandle& sharedInstance();
  // Tests only: drops the decoder (its bus registration and pending reconnect go with it).
  static void resetSharedInstanceForTesting();

  SocketDataHandle();
  ~SocketDataHandle();
  SocketDataHandle(const SocketDataHandle&) = delete;
  SocketDataHandle& operator=(const SocketDataHandle&) = delete;

  // The current receiver (not owned); the last setDelegate wins. Null once it is destroyed.
  SocketDataHandleDelegate* delegate() const { return m_delegate.get(); }
  void setDelegate(SocketDataHandleDelegate* delegate);

  // The basket of the room DataCenter::roomNo() names now, read back from the basket store (or
  // made empty) on the first request for that room and kept for the life of the process. nullptr
  // while no room is bound.
  std::shared_ptr<OKSelectFoodObject> getTmpSelectFood();
  // Room number -> basket.
  const std::map<std::string, std::shared_ptr<OKSelectFoodObject>>& tmpSelectDict() const {
    return m_baskets.baskets();
  }
  // The owner of the baskets and their orders.
  RoomBaskets& baskets() { return m_baskets; }

  // Quantity of the dish being priced (request 105).
  int64_t Amount() const { return m_Amount; }
  void setAmount(int64_t amount) { m_Amount = amount; }
  // Option text chosen for the dish being priced; copied into the lines of reply 105.
  const Text& addInfo() const { return m_addInfo; }
  void setAddInfo(Text addInfo) { m_addInfo = std::move(addInfo); }

  // Declared for the room's player and mixer, a login, a room list and the counters of a list page;
  // nothing in the system reads or writes them.
  bool isControlVol() const { return m_isControlVol; }
  void setIsControlVol(bool value) { m_isControlVol = value; }
  bool isMute() const { return m_isMute; }
  void setIsMute(bool value) { m_isMute = value; }
  bool isOriginalMusic() const { return m_isOriginalMusic; }
  void setIsOriginalMusic(bool value) { m_isOriginalMusic = value; }
  bool isPlaying() const { return m_isPlaying; }
  void setIsPlaying(bool value) { m_isPlaying = value; }
  int32_t currentVol() const { return m_currentVol; }
  void setCurrentVol(int32_t value) { m_currentVol = value; }
  float volMax() const { return m_volMax; }
  void setVolMax(float value) { m_volMax = value; }
  float micMax() const { return m_micMax; }
  void setMicMax(float value) { m_micMax = value; }
  float effMax() const { return m_effMax; }
  void setEffMax(float value) { m_effMax = value; }
  const Text& volValue() const { return m_volValue; }
  void setVolValue(Text value) { m_volValue = std::move(value); }
  const Text& huaTongVol() const { return m_huaTongVol; }
  void setHuaTongVol(Text value) { m_huaTongVol = std::move(value); }
  const Text& hunXiangVol() const { return m_hunXiangVol; }
  void setHunXiangVol(Text value) { m_hunXiangVol = std::move(value); }
  const Text& effMode() const { return m_effMode; }
  void setEffMode(Text value) { m_effMode = std::move(value); }
  const Text& loginID() const { return m_loginID; }
  void setLoginID(Text value) { m_loginID = std::move(value); }
  const Text& loginPwd() const { return m_loginPwd; }
  void setLoginPwd(Text value) { m_loginPwd = std::move(value); }
  const Text& CurPage() const { return m_CurPage; }
  void setCurPage(Text value) { m_CurPage = std::move(value); }
  const Text& PageCount() const { return m_PageCount; }
  void setPageCount(Text value) { m_PageCount = std::move(value); }
  const Text& DataCount() const { return m_DataCount; }
  void setDataCount(Text value) { m_DataCount = std::move(value); }
  const Text& NullCount() const { return m_NullCount; }
  void setNullCount(Text value) { m_NullCount = std::move(value); }
  const Text& LeadCount() const { return m_LeadCount; }
  void setLeadCount(Text value) { m_LeadCount = std::move(value); }
  const Text& ReserverCount() const { return m_ReserverCount; }
  void setReserverCount(Text value) { m_ReserverCount = std::move(value); }
  const Text& InCount() const { return m_InCount; }
  void setInCount(Text value) { m_InCount = std::move(value); }
  const Text& SettleCount() const { return m_SettleCount; }
  void setSettleCount(Text value) { m_SettleCount = std::move(value); }
  const Text& RetainCount() const { return m_RetainCount; }
  void setRetainCount(Text value) { m_RetainCount = std::move(value); }
  const Text& MergerCount() const { return m_MergerCount; }
  void setMergerCount(Text value) { m_MergerCount = std::move(value); }
  const Text& BadCount() const { return m_BadCount; }
  void setBadCount(Text value) { m_BadCount = std::move(value); }
  core::Value::Array& tempRoomArray() { return m_tempRoomArray; }
  void setTempRoomArray(core::Value::Array value) { m_tempRoomArray = std::move(value); }

  // One bus notification: {"code", "detail"}.
  void didReceiveDataFromSocket(const core::Notification& notification);
  // The same, given the code and detail directly.
  void dispatch(const std::string& code, const std::string& detail);

  // ---- Orders ----
  using OrderPlacing = RoomBaskets::OrderPlacing;
  // The guest confirmed the current room's basket with the password: asks for the room's bill
  // (109) and, once it has come on the same connection, sends the lines the basket holds now as
  // an order (114), once its state is on the disk. Nothing is ordered when that bill does not come;
  // a bill that came but cannot be checked is asked again once when cut short, and otherwise the
  // order goes out without it.
  OrderPlacing placeOrder(const std::string& password);
  // Asks for the room's bill to look up the current room's order of unknown outcome
  // (RoomBaskets); `byGuest` when the guest opens the basket.
  bool lookUpUnknownOrder(bool byGuest = false);

  // Whether a reconnect is waiting for its delay to pass.
  bool reconnectPending() const;

  // The pause before trying again after an attempt that never connected.
  static constexpr double kRetryDelay = 1.0;
  // The order's texts (OrderTexts), by their names here for the screens.
  static constexpr const char* OrderAcceptedNotice = OrderTexts::OrderAcceptedNotice;
  static constexpr const char* OrderRefusedNotice = OrderTexts::OrderRefusedNotice;
  static constexpr const char* OrderUnknownText = OrderTexts::OrderUnknownText;
  static constexpr const char* OrderUnknownNotice = OrderTexts::OrderUnknownNotice;
  static constexpr const char* OrderUnknownUncheckedText = OrderTexts::OrderUnknownUncheckedText;
  static constexpr const char* OrderUnknownUncheckedNotice = OrderTexts::OrderUnknownUncheckedNotice;
  static constexpr const char* OrderNotTakenText = OrderTexts::OrderNotTakenText;
  static constexpr const char* OrderNotTakenNotice = OrderTexts::OrderNotTakenNotice;
  static constexpr const char* UnknownUncheckedText = OrderTexts::UnknownUncheckedText;
  static constexpr const char* UnknownBlocksOrderText = OrderTexts::UnknownBlocksOrderText;
  static constexpr const char* OrderNotSentText = OrderTexts::OrderNotSentText;
  static constexpr const char* OrderNotSentNotice = OrderTexts::OrderNotSentNotice;
  static constexpr const char* OrderStoppedText = OrderTexts::OrderStoppedText;
  static constexpr const char* OrderNotRecordedText = OrderTexts::OrderNotRecordedText;
  static constexpr const char* OrderNotRecordedNotice = OrderTexts::OrderNotRecordedNotice;
  static constexpr const char* BasketNotKeptNotice = OrderTexts::BasketNotKeptNotice;
  static constexpr const char* BookingUncheckedText = OrderTexts::BookingUncheckedText;

 private:
  void handle(const std::string& code, const std::string& detail);
  void handleSystemMessage(const std::string& detail);
  void handleReply(const std::string& detail);
  void reconnect();
  // The current delegate when it has set `slot`, else null.
  template <class Slot>
  SocketDataHandleDelegate* answering(Slot SocketDataHandleDelegate::*slot) const {
    SocketDataHandleDelegate* delegate = m_delegate.get();
    return delegate && delegate->*slot ? delegate : nullptr;
  }

  core::WeakPtr<SocketDataHandleDelegate> m_delegate;
  // What the baskets need of the link and the screens; made before them, gone after them.
  DecoderBasketLink m_basketLink{*this};
  RoomBaskets m_baskets{m_basketLink};
  std::unique_ptr<core::Observation> m_endObservation;
  int64_t m_Amount = 0;
  Text m_addInfo;
  std::unique_ptr<core::Observation> m_observation;
  std::shared_ptr<core::Timer> m_retryTimer;
  // Set by "serverConnected", cleared by "serverDidDisconnect": whether the last attempt connected.
  bool m_wasConnected = false;
  // Whether a connection has been heard of (up or lost) before the current one.
  bool m_hadConnection = false;
  bool m_isControlVol = false;
  bool m_isMute = false;
  bool m_isOriginalMusic = false;
  bool m_isPlaying = false;
  int32_t m_currentVol = 0;
  float m_volMax = 0;
  float m_micMax = 0;
  float m_effMax = 0;
  Text m_volValue;
  Text m_huaTongVol;
  Text m_hunXiangVol;
  Text m_effMode;
  Text m_loginID;
  Text m_loginPwd;
  Text m_CurPage;
  Text m_PageCount;
  Text m_DataCount;
  Text m_NullCount;
  Text m_LeadCount;
  Text m_ReserverCount;
  Text m_InCount;
  Text m_SettleCount;
  Text m_RetainCount;
  Text m_MergerCount;
  Text m_BadCount;
  core::Value::Array m_tempRoomArray;
  core::WeakPtrFactory<SocketDataHandle> m_weakFactory{this};
};

}  // namespace kt
