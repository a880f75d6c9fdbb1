#include "link/InitViewController.h"

#include "link/TabletStatus.h"
#include "platform/core/UserDefaults.h"

#include "app/AlertViewQX.h"
#include "app/DataCenter.h"
#include "imagecache/ICImageCache.h"
#include "link/MsgCodes.h"
#include "link/ServerNetworkCenter.h"
#include "link/TabletStatus.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/net/URLCache.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"
#include "widgets/feedback/ProgressOverlay.h"
#include "widgets/feedback/SNStatusBarNotification.h"

namespace kt {

InitViewController::InitViewController() {
  serverConnect = [this](SocketDataHandle&, bool connected) { didChangeConnection(connected); };
  // An order's outcome settled while this screen connects is told on the menu that follows it.
  keepsOrderOutcomes = true;
  boundClient = [this](SocketDataHandle&, const std::vector<std::string>& parts) { didBindClient(parts); };
  // The two landscape orientations only.
  shouldAutorotateToInterfaceOrientation = [](ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeLeft ||
           orientation == ui::InterfaceOrientation::LandscapeRight;
  };
}

InitViewController::~InitViewController() {
  // A connection alert may outlive the screen (it keeps itself alive until dismissed).
  for (const auto& weak : m_alerts) {
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
  }
}

void InitViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::patternImage(gfx::Image::named("Default-Landscape.png")));

  // The same screen on both roads below: the food menu is pushed over it.
  m_HUD = ProgressOverlay::initWithView(view().get());
  if (m_HUD) {
    view()->addSubview(m_HUD);
    m_HUD->setLabelText(std::string(ConnectingText));
    m_HUD->show(true);
  }

  SocketDataHandle::sharedInstance().setDelegate(this);
  ServerNetworkCenter& link = ServerNetworkCenter::sharedInstance();
  if (link.isKept() && link.getConnected() && DataCenter::sharedInstance().roomNo()) {
    // Back from the songs while the link still waits for an order's answer: the link is taken up
    // as it is, bound to the room already, and nothing closes it before that answer or its
    // bound. A new connection would end the order unanswered.
    KT_LOG_INFO("the link kept for an order's answer is taken up; the room stays bound on it");
    link.keepOpen();
    SNStatusBarNotification::sharedInstance()->setOffLineStr(std::string("已连接"));
    SNStatusBarNotification::showCustomStatus();
    // The view loads in the middle of this screen's own push, before the navigation controller
    // counts it as moving: a push from here would nest in it, leave this screen's view over the
    // menu's and let the song screen's bar show over it. The menu follows once this screen is
    // in place, as after a bind reply on the ordinary road.
    m_menuOnAppear = true;
    return;
  }
  // The guest opened the screen: the link is tried now, whatever the back-off stands at.
  link.initConnect(ServerNetworkCenter::By::Guest);
}

void InitViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (m_menuOnAppear) {
    m_menuOnAppear = false;
    openFoodMenu();
  }
  if (m_pendingMenu) showFoodMenu(std::move(m_pendingMenu));
}

void InitViewController::didChangeConnection(bool connected) {
  ServerNetworkCenter& center = ServerNetworkCenter::sharedInstance();
  if (connected) {
    // The link came, at a tap or by itself. The alert stays until the server answers the bind: a
    // server that accepts and closes at once (restarting, a port forwarded to nothing) would
    // otherwise take it down and put it up again at every attempt.
    center.sentMsg(MsgSysDate, {});
    center.sentMsg(MsgBindClient, {std::string(), DataCenter::sharedInstance().UDID(), "3", std::string(),
                                   std::string(), std::string(), std::string()});
    return;
  }
  // The screen keeps trying behind its alert, each attempt in its turn (a kiosk in an empty room
  // has nobody to tap 重试), and goes on by itself once the link comes.
  center.initConnect();
  // One alert at a time: the attempts that fail while it is up add none.
  if (!m_openAlert.expired()) return;
  auto alert = ui::AlertView::create("错误", "连接服务器失败", this, std::string("重试"), {"取消"});
  // Forget the alerts already gone before keeping this one.
  std::erase_if(m_alerts, [](const std::weak_ptr<ui::AlertView>& weak) { return weak.expired(); });
  m_alerts.push_back(alert);
  m_openAlert = alert;
  alert->show();
}

void InitViewController::clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
  // Tapped, it is on its way out: a failure from now on shows a new one.
  if (m_openAlert.lock().get() == &alertView) m_openAlert.reset();
  if (buttonIndex == 0) {
    // At once, whatever the tablet's own wait stands at; an attempt under way is joined.
    ServerNetworkCenter::sharedInstance().connectForGuest();
  } else if (buttonIndex == 1) {
    // The guest goes back to the songs: the attempts end, and the link stays closed until a food
    // screen uses it again.
    ServerNetworkCenter::sharedInstance().closeOnceAnswered();
    if (ui::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
  }
}

void InitViewController::dismissConnectionAlert() {
  if (auto alert = m_openAlert.lock()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), true);
  m_openAlert.reset();
}

void InitViewController::didBindClient(const std::vector<std::string>& parts) {
  // The server answers: the connection alert has nothing more to ask.
  dismissConnectionAlert();
  // A reply marked good but too short to hold the room's identity is a failed bind: nothing is
  // stored and the server's text, when there is one, is shown.
  const bool bound = parts.size() > 2 && parts[2] == "0" && parts.size() >= BindSuccessParts;
  if (!bound) {
    if (parts.size() > 3) {
      if (auto alert = setMsg(parts[3])) alert->show();
    } else {
      KT_LOG_WARN("bind reply without a message (%zu parts)", parts.size());
    }
    return;
  }

  DataCenter& data = DataCenter::sharedInstance();
  data.setRoomNo(parts[4]);
  // For the service manager's status after a restart, before the link is made again.
  core::UserDefaults::standard().setString(TabletStatus::LastRoomKey, parts[4]);
  data.setRoomType(parts[6]);
  data.setPrintId(parts[7]);
  data.setPriceId(parts[8]);
  openFoodMenu();
}

void InitViewController::openFoodMenu() {
  auto storyboard = ui::Storyboard::named(FoodOrderStoryboard);
  if (!storyboard) {
    KT_LOG_ERROR("no storyboard %s", FoodOrderStoryboard);
    return;
  }
  auto menu = storyboard->instantiate(FoodMenuIdentifier);
  if (!menu) return;  // instantiate has logged it
  showFoodMenu(std::move(menu));
}

void InitViewController::showFoodMenu(std::shared_ptr<ui::ViewController> menu) {
  ui::NavigationController* nav = navigationController();
  if (!nav) {
    KT_LOG_ERROR("not in a navigation controller: the food menu cannot be shown");
    return;
  }
  if (nav->isTransitioning()) {
    // This screen's own push is still sliding in; viewDidAppear pushes the menu when it ends.
    m_pendingMenu = std::move(menu);
    return;
  }
  nav->pushViewController(std::move(menu), true);
}

void InitViewController::flushCache() {
  // The shared image cache's memory tier, its disk tier (emptied on its own queue), then the
  // HTTP response cache.
  const auto& images = ICImageCache::sharedImageCache();
  images->clearMemory();
  images->clearDisk();
  net::URLCache::sharedURLCache()->removeAllCachedResponses();
}

}  // namespace kt
