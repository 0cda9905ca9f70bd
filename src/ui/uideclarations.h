#pragma once

#include <deque>
#include <memory>

// Forward declarations of the widget layer, so that headers name widgets and layouts without
// including them.
class UIWidget;
class UILayout;
class UIAnchor;
class UIAnchorGroup;
class UIAnchorLayout;
class UIManager;
class HtmlNode;
class WYMLNode;
class PainterShaderProgram;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIAnchorPtr = std::shared_ptr<UIAnchor>;
using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using WYMLNodePtr = std::shared_ptr<WYMLNode>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
