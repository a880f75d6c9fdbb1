#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/SocketDataHandle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/WeakPtr.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Control;
class ImageView;
class Label;
}  // namespace ui

namespace kt {

class GongGuanCurState;
class GongGuanList;

// The reservation popover of a busy staff member: the member's head image, name and state, and
// the three kinds of appointment (meeting before going off duty, afternoon tea tomorrow, booking a
// room tomorrow), each free to reserve, not available, or reserved by this guest, who may cancel
// it. It asks for the member's state on loading, again after every answer to a reservation or
// cancellation of that member, and on every new connection while it is shown; it rebuilds itself
// from the states it asked for, and from no other. Opened with no connection up, it says so. The
// staff lists and call answers that come while it takes the replies belong to the screen under it
// (passListAnswersTo).
class SangWuYuYuePopViewController : public ui::ViewController, public SocketDataHandleDelegate {
 public:
  static constexpr gfx::Size PopoverSize{320, 480};
  // The three slot buttons' tags, in slot order.
  static constexpr int FirstSlotTag = 101;
  static constexpr int SlotCount = 3;

  SangWuYuYuePopViewController();
  ~SangWuYuYuePopViewController() override;

  void viewDidLoad() override;

  void createHeadPhoto();
  // Asks the room server for the member's state (151).
  void createGongGuanCurState();
  // Shows the member and the last state received.
  void createMainView();
  // A slot button, told apart by its tag.
  void onActionClicked(const ui::Control& sender);
  // The screen that shows the staff list under the popover: the lists (147) and the answers to
  // calls and cancels (149, 150) that come while the popover takes the replies go to it.
  void passListAnswersTo(SocketDataHandleDelegate& screen) { m_listScreen = screen.weakPtr(); }

  const std::shared_ptr<GongGuanList>& currentGongGuanObj() const { return m_currentGongGuanObj; }
  void setCurrentGongGuanObj(std::shared_ptr<GongGuanList> member) { m_currentGongGuanObj = std::move(member); }
  const std::shared_ptr<GongGuanCurState>& gongGuanCurState() const { return m_gongGuanCurState; }

  const std::shared_ptr<ui::ImageView>& headPhoto() const { return m_headPhoto; }
  const std::shared_ptr<ui::Label>& nameLbl() const { return m_nameLbl; }
  const std::shared_ptr<ui::Label>& stateLbl() const { return m_stateLbl; }
  const std::shared_ptr<ui::Label>& xiaBanQianJianMianlbl() const { return m_slotLabels[0]; }
  const std::shared_ptr<ui::Label>& mingRiXiaWuChaLbl() const { return m_slotLabels[1]; }
  const std::shared_ptr<ui::Label>& mingRiZhiJieDingFangLbl() const { return m_slotLabels[2]; }
  const std::shared_ptr<ui::Button>& xiaBanQianJianMianBtn() const { return m_slotButtons[0]; }
  const std::shared_ptr<ui::Button>& mingRiXiaWuChaBtn() const { return m_slotButtons[1]; }
  const std::shared_ptr<ui::Button>& mingRiZhiJieDingFangBtn() const { return m_slotButtons[2]; }
  // Slot 0 to 2.
  const std::shared_ptr<ui::Label>& slotLabel(int slot) const { return m_slotLabels[static_cast<size_t>(slot)]; }
  const std::shared_ptr<ui::Button>& slotButton(int slot) const { return m_slotButtons[static_cast<size_t>(slot)]; }

 private:
  void buildScene();
  void didCurState(std::shared_ptr<GongGuanCurState> state);
  // After a reservation or its cancel was answered.
  void didReservationAnswer();
  // Whether the popover is on the screen.
  bool isShown();
  void heard(const core::Notification& notification);

  std::shared_ptr<GongGuanList> m_currentGongGuanObj;
  std::shared_ptr<GongGuanCurState> m_gongGuanCurState;
  std::shared_ptr<ui::ImageView> m_headPhoto;
  std::shared_ptr<ui::Label> m_nameLbl;
  std::shared_ptr<ui::Label> m_stateLbl;
  std::array<std::shared_ptr<ui::Label>, SlotCount> m_slotLabels;
  std::array<std::shared_ptr<ui::Button>, SlotCount> m_slotButtons;
  // The tickets of the state requests this popover sent.
  std::vector<uint64_t> m_stateTickets;
  core::WeakPtr<SocketDataHandleDelegate> m_listScreen;
  core::Observation m_busObservation;
};

}  // namespace kt
