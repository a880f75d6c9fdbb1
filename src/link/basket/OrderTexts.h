#pragma once

namespace kt {

// What the guest is told of an order and of the basket: the order's notice kept in the basket,
// shown on the basket screen, and the short notices on the other food screens.
struct OrderTexts {
  // The short notices of an order's outcome on a screen other than the basket.
  static constexpr const char* OrderAcceptedNotice = "落单成功";
  static constexpr const char* OrderRefusedNotice = "落单未成功，请到已点菜品查看";
  // The order notice of a basket whose order was out when its link went, its outcome to be looked
  // up on the bill, and the short notice of it.
  static constexpr const char* OrderUnknownText =
      "与包房服务器的连接已断开，未收到落单结果。标为“结果未知”的菜品将在账单中核对，核对之前不会重复下单。";
  static constexpr const char* OrderUnknownNotice = "未收到落单结果，正在核对账单";
  // The same, for an order that went out after a bill the tablet could not check: its outcome
  // cannot be looked up, and the guest asks the staff.
  static constexpr const char* OrderUnknownUncheckedText =
      "与包房服务器的连接已断开，未收到落单结果。账单无法核对，标为“结果未知”的菜品不会重复下单，请向服务员确认是否已落单，确认后可删除。";
  static constexpr const char* OrderUnknownUncheckedNotice = "未收到落单结果，请向服务员确认";
  // A whole bill proved the order of unknown outcome not taken: its lines are ordinary lines again.
  static constexpr const char* OrderNotTakenText =
      "账单核对结果：标为“结果未知”的菜品未落单，已恢复为待下单，可再次确认下单。";
  static constexpr const char* OrderNotTakenNotice = "核对账单：上次的菜品未落单，可再次下单";
  // An order of unknown outcome met a bill that cannot be checked: it cannot be looked up.
  static constexpr const char* UnknownUncheckedText =
      "账单无法核对，标为“结果未知”的菜品不会重复下单，请向服务员确认是否已落单，确认后可删除。";
  // The guest confirmed with lines of unknown outcome that cannot be looked up in the basket: the
  // order did not go out.
  static constexpr const char* UnknownBlocksOrderText =
      "标为“结果未知”的菜品无法在账单中核对，本次未落单。请向服务员确认是否已落单，删除这些菜品后再下单。";
  // The link went, or the server fell silent, before that bill came: the order did not go out.
  static constexpr const char* OrderNotSentText = "与包房服务器的连接已断开，本次未落单，请稍后再试。";
  static constexpr const char* OrderNotSentNotice = "未落单，请稍后再试";
  // The program stopped after a confirmation, before its order went out: it did not go out.
  static constexpr const char* OrderStoppedText = "平板在落单前已重新启动，本次未落单，请稍后再试。";
  // The order's state could not be written to the tablet's disk before it went out: it did not
  // go out.
  static constexpr const char* OrderNotRecordedText = "平板未能记录本次订单，本次未落单。请稍后再试，或请服务员协助。";
  static constexpr const char* OrderNotRecordedNotice = "未落单：平板未能记录订单";
  // A change of the basket could not be written to the tablet's disk: it is tried again.
  static constexpr const char* BasketNotKeptNotice = "购物车暂未能保存到平板，正在重试";
  // The room state asked before the bill did not name the booking of lines kept at the last
  // stop: the order did not go out.
  static constexpr const char* BookingUncheckedText = "未能核对包房的开房信息，本次未落单，请稍后再试。";
};

}  // namespace kt
