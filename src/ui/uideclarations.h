/*
 * Forward declarations and shared-pointer aliases for the widget layer; a widget's children are
 * kept as a deque of shared pointers.
 */
#pragma once

#include <cstdint>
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
class Texture;
class CoordsBuffer;
class BitmapFont;
struct AtlasRegion;
class DrawPool;
// A scoped enum can be declared ahead only with its underlying type, which must match the
// definition's uint8_t.
enum class DrawPoolType : uint8_t;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIAnchorPtr = std::shared_ptr<UIAnchor>;
using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using WYMLNodePtr = std::shared_ptr<WYMLNode>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
using TexturePtr = std::shared_ptr<Texture>;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using BitmapFontPtr = std::shared_ptr<BitmapFont>;
