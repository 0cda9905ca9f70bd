/*
 * Exposes the layout classes to scripts. UILayout carries the members every layout shares, and the
 * box layout adds spacing and fit-children. The vertical, horizontal, grid and anchor layouts each
 * get a create that builds one for a parent widget the script passes in.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "script/wymlcasts.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
#include "ui/uilayout.h"
#include "ui/uiwidget.h"

// The layouts a script makes are not attached to the parent it names: setLayout does that.
void fwapi::registerLayoutClasses()
{
    // Members shared by every layout kind; the isUI... queries let a script test which kind a
    // layout object is without converting it first.
    Class<UILayout>()
        .member("update", &UILayout::update)
        .member("updateLater", &UILayout::updateLater)
        .member("applyStyle", &UILayout::applyStyle)
        .member("addWidget", &UILayout::addWidget)
        .member("removeWidget", &UILayout::removeWidget)
        .member("disableUpdates", &UILayout::disableUpdates)
        .member("enableUpdates", &UILayout::enableUpdates)
        .member("setParent", &UILayout::setParent)
        .member("getParentWidget", &UILayout::getParentWidget)
        .member("isUpdateDisabled", &UILayout::isUpdateDisabled)
        .member("isUpdating", &UILayout::isUpdating)
        .member("isUIAnchorLayout", &UILayout::isUIAnchorLayout)
        .member("isUIBoxLayout", &UILayout::isUIBoxLayout)
        .member("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout)
        .member("isUIVerticalLayout", &UILayout::isUIVerticalLayout)
        .member("isUIGridLayout", &UILayout::isUIGridLayout);

    // UIBoxLayout has no create: scripts make the vertical or horizontal form, and both name it as
    // their base below.
    Class<UIBoxLayout, UILayout>()
        .member("setSpacing", &UIBoxLayout::setSpacing)
        .member("setFitChildren", &UIBoxLayout::setFitChildren);

    // create moves the parent pointer into the new layout and hands the layout back to the script
    // as a shared pointer.
    Class<UIVerticalLayout, UIBoxLayout>()
        .staticFn("create", [](UIWidgetPtr parent) { return std::make_shared<UIVerticalLayout>(std::move(parent)); })
        .member("setAlignBottom", &UIVerticalLayout::setAlignBottom)
        .member("isAlignBottom", &UIVerticalLayout::isAlignBottom);

    // The horizontal counterpart of the vertical layout: its alignment setter takes the right edge
    // where the vertical one takes the bottom.
    Class<UIHorizontalLayout, UIBoxLayout>()
        .staticFn("create", [](UIWidgetPtr parent) { return std::make_shared<UIHorizontalLayout>(std::move(parent)); })
        .member("setAlignRight", &UIHorizontalLayout::setAlignRight);

    // Grid layout: scripts set and read the cell size, the cell spacing, the flow and the column
    // and line counts here.
    Class<UIGridLayout, UILayout>()
        .staticFn("create", [](UIWidgetPtr parent) { return std::make_shared<UIGridLayout>(std::move(parent)); })
        .member("setCellSize", &UIGridLayout::setCellSize)
        .member("setCellWidth", &UIGridLayout::setCellWidth)
        .member("setCellHeight", &UIGridLayout::setCellHeight)
        .member("setCellSpacing", &UIGridLayout::setCellSpacing)
        .member("setFlow", &UIGridLayout::setFlow)
        .member("setNumColumns", &UIGridLayout::setNumColumns)
        .member("setNumLines", &UIGridLayout::setNumLines)
        .member("getNumColumns", &UIGridLayout::getNumColumns)
        .member("getNumLines", &UIGridLayout::getNumLines)
        .member("getCellSize", &UIGridLayout::getCellSize)
        .member("getCellSpacing", &UIGridLayout::getCellSpacing)
        .member("isUIGridLayout", &UILayout::isUIGridLayout);

    // Anchor layout, with create and three anchor helpers. The per-widget anchor calls scripts use
    // most (addAnchor, fill, centerIn) are bound on UIWidget, in its order list.
    Class<UIAnchorLayout, UILayout>()
        .staticFn("create", [](UIWidgetPtr parent) { return std::make_shared<UIAnchorLayout>(std::move(parent)); })
        .member("removeAnchors", &UIAnchorLayout::removeAnchors)
        .member("centerIn", &UIAnchorLayout::centerIn)
        .member("fill", &UIAnchorLayout::fill);
}
