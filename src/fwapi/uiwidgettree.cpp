// UIWidget script functions: the tree, identity and style, and the lookups.
#include "fwapi/uiwidgetbindings.h"
#include "script/wymlcasts.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;
using ChildIndexOf = int32_t (UIWidget::*)(const UIWidgetPtr&) const;

// Each entry hands member<> a pointer to a UIWidget member. getChildIndex needs the static_cast to
// ChildIndexOf because taking the address of an overloaded member is ambiguous as an auto template
// argument. The cast picks the const overload that takes a const UIWidgetPtr& and returns int32_t,
// and any other listed member that gains an overload would need the same cast to compile. "setId"
// and "setWidgetId" both bind UIWidget::setId. The one-level and recursive lookups, such as
// getChildById and recursiveGetChildById, bind separate members.
const Binding kBindings[] = {
    {"addChild", member<&UIWidget::addChild>},
    {"insertChild", member<&UIWidget::insertChild>},
    {"removeChild", member<&UIWidget::removeChild>},
    {"removeChildByIndex", member<&UIWidget::removeChildByIndex>},
    {"lowerChild", member<&UIWidget::lowerChild>},
    {"raiseChild", member<&UIWidget::raiseChild>},
    {"moveChildToIndex", member<&UIWidget::moveChildToIndex>},
    {"reorderChildren", member<&UIWidget::reorderChildren>},
    {"lockChild", member<&UIWidget::lockChild>},
    {"unlockChild", member<&UIWidget::unlockChild>},
    {"mergeStyle", member<&UIWidget::mergeStyle>},
    {"applyStyle", member<&UIWidget::applyStyle>},
    {"lower", member<&UIWidget::lower>},
    {"raise", member<&UIWidget::raise>},
    {"destroy", member<&UIWidget::destroy>},
    {"destroyChildren", member<&UIWidget::destroyChildren>},
    {"removeChildren", member<&UIWidget::removeChildren>},
    {"hideChildren", member<&UIWidget::hideChildren>},
    {"showChildren", member<&UIWidget::showChildren>},
    {"setId", member<&UIWidget::setId>},
    {"setWidgetId", member<&UIWidget::setId>},
    {"setParent", member<&UIWidget::setParent>},
    {"setStyle", member<&UIWidget::setStyle>},
    {"setStyleFromNode", member<&UIWidget::setStyleFromNode>},
    {"isChildLocked", member<&UIWidget::isChildLocked>},
    {"hasChild", member<&UIWidget::hasChild>},
    {"getChildIndex", member<static_cast<ChildIndexOf>(&UIWidget::getChildIndex)>},
    {"getRootParent", member<&UIWidget::getRootParent>},
    {"getChildAfter", member<&UIWidget::getChildAfter>},
    {"getChildBefore", member<&UIWidget::getChildBefore>},
    {"getChildById", member<&UIWidget::getChildById>},
    {"getChildByPos", member<&UIWidget::getChildByPos>},
    {"getChildByIndex", member<&UIWidget::getChildByIndex>},
    {"getChildByState", member<&UIWidget::getChildByState>},
    {"getChildByStyleName", member<&UIWidget::getChildByStyleName>},
    {"recursiveGetChildById", member<&UIWidget::recursiveGetChildById>},
    {"recursiveGetChildByPos", member<&UIWidget::recursiveGetChildByPos>},
    {"recursiveGetChildByState", member<&UIWidget::recursiveGetChildByState>},
    {"recursiveGetChildren", member<&UIWidget::recursiveGetChildren>},
    {"recursiveGetChildrenByPos", member<&UIWidget::recursiveGetChildrenByPos>},
    {"recursiveGetChildrenByMarginPos", member<&UIWidget::recursiveGetChildrenByMarginPos>},
    {"recursiveGetChildrenByState", member<&UIWidget::recursiveGetChildrenByState>},
    {"recursiveGetChildrenByStyleName", member<&UIWidget::recursiveGetChildrenByStyleName>},
    {"backwardsGetWidgetById", member<&UIWidget::backwardsGetWidgetById>},
    {"isDestroyed", member<&UIWidget::isDestroyed>},
    {"isFirstOnStyle", member<&UIWidget::isFirstOnStyle>},
    {"hasChildren", member<&UIWidget::hasChildren>},
    {"getId", member<&UIWidget::getId>},
    {"getSource", member<&UIWidget::getSource>},
    {"getParent", member<&UIWidget::getParent>},
    {"getHoveredChild", member<&UIWidget::getHoveredChild>},
    {"getChildren", member<&UIWidget::getChildren>},
    {"getReverseChildren", member<&UIWidget::getReverseChildren>},
    {"getFirstChild", member<&UIWidget::getFirstChild>},
    {"getLastChild", member<&UIWidget::getLastChild>},
    {"getStyle", member<&UIWidget::getStyle>},
    {"getChildCount", member<&UIWidget::getChildCount>},
    {"getStyleName", member<&UIWidget::getStyleName>},
    {"getNextWidget", member<&UIWidget::getNextWidget>},
    {"getPrevWidget", member<&UIWidget::getPrevWidget>},
};

} // namespace

// Returns the table as a span into static storage. Nothing is copied, so callers see the entries
// in declaration order and may keep the view for the whole run. Its size follows the array, so
// adding an entry here needs no change elsewhere.
std::span<const Binding> fwapi::widget::treeBindings() { return kBindings; }
