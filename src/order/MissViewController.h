#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/SocketDataHandle.h"
#include "order/OrderPopoverSource.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "widgets/controls/GridViewDelegates.h"

namespace ui {
class Button;
class Control;
class ImageView;
class Label;
}  // namespace ui

namespace kt {

class EffectLabel;
class GongGuanList;
class GridView;

// The venue's hostesses and service staff as a horizontally paged grid, four to a page. From a
// member's action button the guest calls a free member, calls again, cancels the room's waiting
// call (after a confirmation) or opens a busy member's reservation popover; the head image opens
// the member's photographs. Each appearance takes the decoder and asks for the list, and so does
// every new connection while the grid is shown; an accepted call or cancel asks again. A list read
// again keeps the page the guest is on, and where the list changed, the page of the member under
// the guest's finger (the one tapped last, else the page's first); only the first list after
// loading and the one after the photographs open at DataCenter's gongGuanPos. An accepted call
// shows its member called at once, until a list says otherwise. Under the grid a line says when
// the list it asked for did not come (no link, the link went, or the link's bound or limit on the
// answer passed) and that it is asked again on the next connection, and when the list is slow to
// come, itself or behind another answer; a list that comes ends it. Appearing pops nothing up. While a request for a
// member is out
// (PendingStaffRequests), that member's button sends nothing and says why. The reservation popover
// hands on the staff lists and the call answers it takes, so the grid under it follows them.
class MissViewController : public ui::ViewController,
                           public SocketDataHandleDelegate,
                           public GridViewDataSource,
                           public ui::ScrollViewDelegate,
                           public OrderPopoverSource,
                           public ui::AlertViewDelegate {
 public:
  // Segue identifiers.
  static constexpr const char* ShowGongGuanZhaoPian = "showGongGuanZhaoPian";
  static constexpr const char* ShowSangWuYuYue = "showSangWuYuYuePopViewController";
  static constexpr int ItemsPerPage = 4;
  // An action button's tag is its member's index plus this.
  static constexpr int ActionTagBase = 1000;
  static constexpr int CancelCallAlertTag = 12;
  static constexpr const char* CancelCallMessage = "确认取消呼叫？";
  // Under the grid: the list did not come, while the link is down; the same, the link up again and
  // the list asked again; the list still coming as its bound passes.
  static constexpr const char* ListUnreadText = "未能读取佳丽名单：与包房服务器的连接已断开，连接恢复后将重新读取";
  static constexpr const char* ListRereadingText = "未能读取佳丽名单：连接已恢复，正在重新读取…";
  static constexpr const char* ListSlowText = "包房服务器应答较慢，佳丽名单仍在读取中，请稍候…";

  MissViewController();
  ~MissViewController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;

  // ---- Actions ----
  void goBackAction();
  void nextPageAction();
  void upPageAction();
  // A head image: opens that member's photographs.
  void showZhaoPian(const ui::Control& sender);
  // A member's action button.
  void btnhujiaoClicked(ui::Button& sender);
  void clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

  // ---- The grid ----
  int64_t numberOfItemsInGridView(GridView& grid) override;
  gfx::Size sizeForItemsInInterfaceOrientation(GridView& grid, ui::InterfaceOrientation orientation) override;
  std::shared_ptr<GridViewCell> cellForItemAtIndex(GridView& grid, int64_t index) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  void prepareForSegue(ui::StoryboardSegue& segue, ui::Responder* sender) override;

  // ---- OrderPopoverSource ----
  std::shared_ptr<ui::Button> currentBtn() const override { return m_currentBtn; }
  void setCurrentBtn(std::shared_ptr<ui::Button> button) { m_currentBtn = std::move(button); }

  // ---- State and views ----
  const GongGuanListArray& gongGuanListArray() const { return m_gongGuanListArray; }
  int32_t curPos() const { return m_curPos; }
  const std::shared_ptr<GongGuanList>& tmpGongGuan() const { return m_tmpGongGuan; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
  std::shared_ptr<GridView> gmGridView() const { return m_gmGridView.lock(); }
  EffectLabel* lblCurrentPage() const { return m_lblCurrentPage.get(); }
  EffectLabel* lblTotalPage() const { return m_lblTotalPage.get(); }
  // Says that the list did not come or is slow; hidden otherwise.
  ui::Label* lblListState() const { return m_lblListState.get(); }
  const std::shared_ptr<ui::Button>& backButton() const { return m_backButton; }
  const std::shared_ptr<ui::Button>& nextButton() const { return m_nextButton; }
  const std::shared_ptr<ui::Button>& upButton() const { return m_upButton; }
  // The confirmation of a cancelled call, while it is up.
  std::shared_ptr<ui::AlertView> cancelAlert() const { return m_cancelAlert.lock(); }

 private:
  void buildScene();
  void takeReplies();
  // Whether the grid is on the screen, not covered by a screen presented over it.
  bool isShown();
  void heard(const core::Notification& notification);
  // The list was asked for with this ticket (0: on no connection).
  void listAsked(uint64_t ticket);
  // The list asked for will not come: said, and asked again on the next connection.
  void showListUnread();
  void answerLate(const core::Notification& notification);
  void didGongGuanList(GongGuanListArray list);
  // After a call or cancel: "0" remembers the page and asks for the list again; a call taken shows
  // its member called.
  void didCallOrCancel(const Text& errorCode, bool call);
  // The grid's offset for a new list: the page of DataCenter's gongGuanPos when the list is to open
  // there, else the page kept (by its member) from the list shown before. Null to leave it.
  std::optional<double> offsetForList(const GongGuanListArray& before, int64_t pageBefore) const;
  // The member at a button's index, checked against the current list; null outside it.
  std::shared_ptr<GongGuanList> memberAt(int64_t index) const;
  void page(int direction);
  // The current page from the grid's offset, into lblCurrentPage.
  void showCurrentPage(const ui::ScrollView& scrollView);

  std::shared_ptr<ui::ScrollView> m_scrollView;
  std::weak_ptr<GridView> m_gmGridView;
  GongGuanListArray m_gongGuanListArray;
  std::shared_ptr<EffectLabel> m_lblCurrentPage;
  std::shared_ptr<EffectLabel> m_lblTotalPage;
  std::shared_ptr<ui::ImageView> m_logo;
  std::shared_ptr<ui::ImageView> m_logo2;
  std::shared_ptr<ui::Button> m_backButton;
  std::shared_ptr<ui::Button> m_nextButton;
  std::shared_ptr<ui::Button> m_upButton;
  int32_t m_curPos = 0;
  std::shared_ptr<GongGuanList> m_tmpGongGuan;
  std::shared_ptr<ui::Button> m_currentBtn;
  std::weak_ptr<ui::AlertView> m_cancelAlert;
  // Whether the next list opens at DataCenter's gongGuanPos (after loading, and after the
  // photographs, which leave the member they showed there) rather than keeping the page.
  bool m_openAtGongGuanPos = true;
  std::shared_ptr<ui::Label> m_lblListState;
  // The ticket of the last list asked for, and whether its answer is awaited; whether the list
  // did not come and is to be asked for again.
  uint64_t m_listTicket = 0;
  bool m_listAwaited = false;
  bool m_listUnread = false;
  core::Observation m_busObservation;
  core::Observation m_lateObservation;
};

}  // namespace kt
