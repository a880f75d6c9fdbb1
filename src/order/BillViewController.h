#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/RoomReplies.h"
#include "link/SocketDataHandle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

namespace kt {

class EffectLabel;
class OKFolioObject;
class ProgressOverlay;
class RoomInfoBarView;

// One row of the room bill: name (indented for a package's content), price and quantity, the
// ordered or free mark, the amount, who entered the line and when. The cell is the nib
// "BillTableViewCell" (built in code), reused under the same name.
class BillTableViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* NibName = "BillTableViewCell";
  static constexpr const char* ReuseIdentifier = "BillTableViewCell";
  static constexpr gfx::Size CellSize{984, 46};
  static constexpr const char* OrderedText = "点单";
  static constexpr const char* FreeText = "赠送";

  BillTableViewCell();

  // Registers the nib (done by the ordering storyboard's registration).
  static void registerNib();

  // Shows one bill line, and `amount`, the line's amount as the bill writes it.
  void showLine(const OKFolioObject& line, const std::string& amount);

  ui::Label* lblName() const { return m_lblName.get(); }
  ui::Label* lblFlag() const { return m_lblFlag.get(); }
  ui::Label* lblPrice() const { return m_lblPrice.get(); }
  ui::Label* lblAmount() const { return m_lblAmount.get(); }
  EffectLabel* lblLuoDanRwn() const { return m_lblLuoDanRwn.get(); }
  EffectLabel* lblDate() const { return m_lblDate.get(); }
  ui::ImageView* imgcellBg() const { return m_imgcellBg.get(); }

 private:
  std::shared_ptr<ui::Label> m_lblName;
  std::shared_ptr<ui::Label> m_lblFlag;
  std::shared_ptr<ui::Label> m_lblPrice;
  std::shared_ptr<ui::Label> m_lblAmount;
  std::shared_ptr<EffectLabel> m_lblLuoDanRwn;
  std::shared_ptr<EffectLabel> m_lblDate;
  std::shared_ptr<ui::ImageView> m_imgcellBg;
};

// The room's running bill: six header figures and one row per bill line, asked for once per
// load (109) and read from the link's event bus directly (the decoder leaves 109 alone). It takes
// the decoder when it appears, so that the room state it asks for then (119) refreshes its bar.
// A failure reply is shown and changes nothing; a reply too short to hold the result is ignored.
// While the answer is awaited a progress overlay covers the bill's panel (the back button stays
// free); the answer ends it. Only the answer to its own request is read (other code asks for bills
// too). When the connection the request went on is lost (past the link's bound on an answer, too)
// the screen says that the bill could not be read, and asks again on the next connection while it
// is shown, saying so until an answer comes: that the link went while it is down, that the bill
// is read again while the link is up and the bill asked again. An answer still coming as its bound
// passes is said to be slow (it is read on, up to the link's limit on an answer). The bill's verdict
// is the order's (RoomReplies::folio): a bill whose lines are not the whole bill is shown as it
// came, with a line under it that says so, and asked for once more without covering it; one whose
// food amount differs from its lines by a charge no line shows, or is below them, says so, with
// the sum, under them.
class BillViewController : public ui::ViewController,
                           public SocketDataHandleDelegate,
                           private ui::TableViewDataSource,
                           private ui::TableViewDelegate {
 public:
  static constexpr const char* FailureTitle = "提示信息";
  static constexpr const char* ConfirmTitle = "确定";
  static constexpr const char* LoadingText = "账单加载中....";
  static constexpr const char* UnreadText = "未能读取账单：与包房服务器的连接已断开，连接恢复后将重新读取";
  // The same, once the link is up again and the bill asked for again.
  static constexpr const char* RereadingText = "未能读取账单：连接已恢复，正在重新读取账单…";
  // The answer is still coming as its bound passes.
  static constexpr const char* SlowText = "包房服务器应答较慢，账单仍在读取中，请稍候…";
  // Under a bill whose lines are not all there (fewer than it says it holds, or, with no count or
  // more lines than it, not adding up to its food amount): while it is read again, and when the
  // bill read again is still so.
  static constexpr const char* IncompleteText = "账单明细不完整，正在重新读取…";
  static constexpr const char* StillIncompleteText = "账单明细不完整，所列明细可能缺漏，请以前台账单为准";
  // Under a bill whose food amount differs from its lines by a charge no line shows (Verdict::Charged),
  // or is below them: the sentence for that difference, in cents.
  static std::string unlistedText(int64_t cents);
  // Where the bill lines start in the reply, and the parts of one line.
  static constexpr size_t LineStart = 27;
  static constexpr size_t LineParts = 16;

  BillViewController();
  ~BillViewController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;

  void backAction();
  // One notification of the link's event bus: only a received 109 reply is read.
  void didReceiveDataFromSocket(const core::Notification& notification);

  // The overlay shown while the bill's answer is awaited; null otherwise.
  const std::shared_ptr<ProgressOverlay>& HUD() const { return m_HUD; }
  // Says that the bill could not be read; hidden otherwise.
  ui::Label* lblUnread() const { return m_lblUnread.get(); }
  // Says that the lines shown are not the whole bill; hidden otherwise.
  ui::Label* lblIncomplete() const { return m_lblIncomplete.get(); }
  // The bill lines of the last good reply, in reply order; null before the first.
  const std::shared_ptr<std::vector<std::shared_ptr<OKFolioObject>>>& selectedFoods() const { return m_selectedFoods; }

  RoomInfoBarView* roomInfobar() const { return m_roomInfobar.get(); }
  EffectLabel* lblReserveClerk() const { return m_lblReserveClerk.get(); }
  EffectLabel* lblCheckInTime() const { return m_lblCheckInTime.get(); }
  EffectLabel* lblLowLimitMoney() const { return m_lblLowLimitMoney.get(); }
  EffectLabel* lblFoodMoney() const { return m_lblFoodMoney.get(); }
  EffectLabel* lblZheHouJinE() const { return m_lblZheHouJinE.get(); }
  EffectLabel* lblOverLowLimit() const { return m_lblOverLowLimit.get(); }
  ui::TableView* tvMain() const { return m_tvMain.get(); }
  ui::Button* backBtn() const { return m_backBtn.get(); }
  ui::ImageView* billHeader() const { return m_billHeader.get(); }
  ui::ImageView* billBGImageView() const { return m_billBGImageView.get(); }
  // The captions of the six figures.
  EffectLabel* reserveClerkLbl() const { return m_reserveClerkLbl.get(); }
  EffectLabel* checkInTimeLbl() const { return m_checkInTimeLbl.get(); }
  EffectLabel* lowLimitMoneyLbl() const { return m_lowLimitMoneyLbl.get(); }
  EffectLabel* foodMoneyLbl() const { return m_foodMoneyLbl.get(); }
  EffectLabel* zheHouJinELbl() const { return m_zheHouJinELbl.get(); }
  EffectLabel* overLowLimitLbl() const { return m_overLowLimitLbl.get(); }
  // The column headings of the lines: name, price and quantity, amount, state, who entered the
  // line and when.
  EffectLabel* productName() const { return m_productName.get(); }
  EffectLabel* unitPriceAndCount() const { return m_unitPriceAndCount.get(); }
  EffectLabel* unitPrice() const { return m_unitPrice.get(); }
  EffectLabel* productState() const { return m_productState.get(); }
  EffectLabel* fillPerson() const { return m_fillPerson.get(); }
  EffectLabel* fillTime() const { return m_fillTime.get(); }

 private:
  int numberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           const ui::IndexPath& indexPath) override;

  void buildScene();
  void readFolio(const std::string& detail);
  // Sends 109 and waits for its answer, under the loading overlay unless the bill is unread; on
  // no connection the bill stays unread.
  void askForBill(bool overWhatIsShown = true);
  // The answer will not come.
  void billLost();
  // The answer is late (ServerNetworkCenter::AnswerLateNotification).
  void answerLate(const core::Notification& notification);
  // Says why the bill is unread: the link went, or it is being read again.
  void showUnread();
  void showLoading();
  void endLoading();

  std::shared_ptr<std::vector<std::shared_ptr<OKFolioObject>>> m_selectedFoods;
  // Their amounts as the bill writes them.
  std::vector<std::string> m_lineAmounts;
  std::shared_ptr<RoomInfoBarView> m_roomInfobar;
  std::shared_ptr<EffectLabel> m_lblReserveClerk;
  std::shared_ptr<EffectLabel> m_lblCheckInTime;
  std::shared_ptr<EffectLabel> m_lblLowLimitMoney;
  std::shared_ptr<EffectLabel> m_lblFoodMoney;
  std::shared_ptr<EffectLabel> m_lblZheHouJinE;
  std::shared_ptr<EffectLabel> m_lblOverLowLimit;
  std::shared_ptr<ui::TableView> m_tvMain;
  std::shared_ptr<EffectLabel> m_reserveClerkLbl;
  std::shared_ptr<EffectLabel> m_checkInTimeLbl;
  std::shared_ptr<EffectLabel> m_lowLimitMoneyLbl;
  std::shared_ptr<EffectLabel> m_foodMoneyLbl;
  std::shared_ptr<EffectLabel> m_zheHouJinELbl;
  std::shared_ptr<EffectLabel> m_overLowLimitLbl;
  std::shared_ptr<EffectLabel> m_productName;
  std::shared_ptr<EffectLabel> m_unitPriceAndCount;
  std::shared_ptr<EffectLabel> m_unitPrice;
  std::shared_ptr<EffectLabel> m_productState;
  std::shared_ptr<EffectLabel> m_fillPerson;
  std::shared_ptr<EffectLabel> m_fillTime;
  std::shared_ptr<ui::ImageView> m_billHeader;
  std::shared_ptr<ui::ImageView> m_billBGImageView;
  std::shared_ptr<ui::Button> m_backBtn;
  std::shared_ptr<ProgressOverlay> m_HUD;
  std::shared_ptr<ui::Label> m_lblUnread;
  std::shared_ptr<ui::Label> m_lblIncomplete;
  // The bill that was asked for again as it was not whole, with no whole one since: the answer is
  // read beside it.
  std::optional<RoomReplies::FolioReply> m_askedAgainAfter;
  // The ticket of the last bill request, and whether its answer is awaited; whether the bill could
  // not be read and is to be asked for again.
  uint64_t m_billTicket = 0;
  bool m_billAwaited = false;
  bool m_billUnread = false;
  core::Observation m_busObservation;
  core::Observation m_lateObservation;
};

}  // namespace kt
