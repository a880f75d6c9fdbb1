/*
 * Builds the shared pieces of the ordering screens' dark look (shadowed light captions, flat
 * rounded buttons, a black scene with the room bar and a paged grid) and answers two checks the
 * screens make: whether a screen is in front and which orientations it turns to. Each builder adds
 * its view to the given parent before returning it, so callers keep the pointer only to change the
 * view later. Nothing here holds state between calls.
 */
#include "order/OrderScenery.h"

#include "app/ColorHexadecimal.h"
#include "order/RoomInfoBarView.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Layer.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "widgets/controls/EffectLabel.h"
#include "widgets/controls/GridView.h"
#include "widgets/controls/GridViewLayoutStrategyFactory.h"

namespace kt::OrderScenery {

std::shared_ptr<EffectLabel> caption(ui::View& parent, const gfx::Rect& frame, const std::string& text, double size,
                                     bool left) {
  auto label = EffectLabel::create(frame);
  label->setText(text);
  // Always the bold system face; callers wanting another face set it afterwards on the returned
  // label.
  label->setFont(gfx::Font::boldSystemFont(size));
  // A colour that fails to parse falls back to white.
  label->setTextColor(ColorHexadecimal::colorWithHexString("dfebff").value_or(gfx::Color::whiteColor()));
  label->setTextAlignment(left ? gfx::TextAlignment::Left : gfx::TextAlignment::Center);
  label->setShadowBlur(3);
  parent.addSubview(label);
  return label;
}

std::shared_ptr<ui::Button> button(ui::View& parent, const gfx::Rect& frame, const std::string& title,
                                   const char* hex) {
  auto button = ui::Button::create(ui::ButtonType::Custom, frame);
  button->setTitle(title);
  button->setTitleColor(gfx::Color::whiteColor());
  // Disabled titles are white at 35% opacity; every other state keeps full white.
  button->setTitleColor(gfx::Color::rgba(1, 1, 1, 0.35), ui::ControlStateDisabled);
  // An unparsable `hex` gives a dark grey background rather than none.
  button->setBackgroundColor(ColorHexadecimal::colorWithHexString(hex).value_or(gfx::Color::darkGray()));
  button->layer()->setCornerRadius(8);
  parent.addSubview(button);
  return button;
}

std::shared_ptr<RoomInfoBarView> darkSceneWithRoomBar(ui::View& view, double top) {
  // The view turns black even when the nib gives no bar.
  view.setBackgroundColor(gfx::Color::black());
  auto bar = RoomInfoBarView::initWithXib();
  if (bar) {
    // Only the origin moves; the bar keeps the size it got from its nib.
    bar->setFrame({{10, top}, bar->frame().size});
    view.addSubview(bar);
  }
  return bar;
}

bool isInFront(ui::ViewController& screen) {
  // isViewLoaded is tested first so that view() is not reached before the view exists.
  if (!screen.isViewLoaded() || !screen.view()->window() || screen.presentedViewController()) return false;
  ui::NavigationController* nav = screen.navigationController();
  // A screen outside any navigation stack counts as in front once the checks above pass.
  return !nav || nav->topViewController() == &screen;
}

bool landscapeOnly(ui::InterfaceOrientation orientation) {
  return orientation == ui::InterfaceOrientation::LandscapeRight ||
         orientation == ui::InterfaceOrientation::LandscapeLeft;
}

std::shared_ptr<GridView> pagedGrid(ui::ScrollView& area, int64_t spacing, GridViewDataSource* dataSource,
                                    ui::ScrollViewDelegate* delegate) {
  auto grid = GridView::create(area.bounds());
  grid->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  grid->setBackgroundColor(gfx::Color::clear());
  grid->setTag(0);
  // The grid joins `area` first and gets its layout, style and spacing afterwards.
  area.addSubview(grid);
  grid->setLayoutStrategy(GridViewLayoutStrategyFactory::strategyFromType(2));
  grid->setStyle(1);
  grid->setShowFullSizeViewWithAlphaWhenTransforming(false);
  grid->setItemSpacing(spacing);
  grid->setMinEdgeInsets({5, 5, 5, 5});
  grid->setCenterGrid(true);
  grid->setDataSource(dataSource);
  grid->setDelegate(delegate);
  grid->setShowsHorizontalScrollIndicator(false);
  return grid;
}

}  // namespace kt::OrderScenery
