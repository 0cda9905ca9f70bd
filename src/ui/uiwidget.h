#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/const.h"
#include "core/geometry.h"
#include "core/timer.h"
#include "graphics/textwrap.h"
#include "platform/inputevent.h"
#include "script/luaobject.h"
#include "ui/coloredtext.h"
#include "ui/uiconst.h"
#include "ui/uicss.h"
#include "ui/uideclarations.h"
#include "ui/uihtmlsize.h"

// Bits of UIWidget's property word.
enum FlagProp : uint64_t
{
    PropTextWrap = 1ULL << 0,
    PropTextVerticalAutoResize = 1ULL << 1,
    PropTextHorizontalAutoResize = 1ULL << 2,
    PropTextOnlyUpperCase = 1ULL << 3,
    PropEnabled = 1ULL << 4,
    PropVisible = 1ULL << 5,
    PropFocusable = 1ULL << 6,
    PropFixedSize = 1ULL << 7,
    PropPhantom = 1ULL << 8,
    PropDraggable = 1ULL << 9,
    PropDestroyed = 1ULL << 10,
    PropClipping = 1ULL << 11,
    PropCustomId = 1ULL << 12,
    PropGeometryEventPending = 1ULL << 13,
    PropMovePending = 1ULL << 14,
    PropApplyingStyle = 1ULL << 15,
    PropStyleUpdatePending = 1ULL << 16,
    PropFirstOnStyle = 1ULL << 17,
    PropImageBorder = 1ULL << 18,
    PropImageFixedRatio = 1ULL << 19,
    PropImageRepeated = 1ULL << 20,
    PropImageSmooth = 1ULL << 21,
    PropImageAutoResize = 1ULL << 22,
    PropImageIndividualAnimation = 1ULL << 23,
    PropIndexStatesPending = 1ULL << 24,
    PropUpdatesDisabledTemporarily = 1ULL << 25,
    PropHtmlAlignmentTask = 1ULL << 26,
    PropHtmlLayoutTask = 1ULL << 27,
    // Set by the constructors of the game's map, item, effect and missile widgets.
    PropGameWidget = 1ULL << 28,
    // The widget has an HTML node: kept beside the other flags, which the layouts read anyway.
    PropOnHtml = 1ULL << 29
};

// Top, right, bottom and left widths of a margin or padding, in pixels.
struct EdgeSizes
{
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t left = 0;

    bool operator==(const EdgeSizes&) const = default;
};

// The base of every widget: a node of the widget tree with its states, property flags and the
// handlers that carry its events to scripts.
//
// Parents hold their children and children their parent; a widget holds its layout and the
// layout its widget. destroy() breaks these cycles and must be called on every widget that is
// no longer wanted. The tree lives on the script thread and takes no locks.
//
// The code is split by concern: uiwidget.cpp (life cycle), uiwidgettree.cpp (children, focus,
// locks), uiwidgetstates.cpp (flags and states), uiwidgetlayout.cpp (rectangle, anchors and
// layout), uiwidgetstyle.cpp (style nodes), uiwidgetlookup.cpp (lookups and small deferred
// operations), uiwidgetevents.cpp (event handlers), uiwidgetinput.cpp (input propagation and grabs),
// uiwidgethtml.cpp (the HTML node), uiwidgetbasestyle.cpp (the base style keys),
// uiwidgetdraw.cpp (the drawing pass, background, border and icon), uiwidgetimage.cpp (the
// image), uiwidgettext.cpp (the text).
class UIWidget : public LuaObject
{
public:
    using DestroyCallback = std::function<void()>;

    UIWidget();
    ~UIWidget() override;
    UIWidget(const UIWidget&) = delete;
    UIWidget& operator=(const UIWidget&) = delete;

    // --- life cycle -----------------------------------------------------------------------
    // Detaches the widget from its parent and destroys it with all its descendants.
    void destroy();
    // Destroys each widget in turn as destroy() would: the same handlers run in the same order
    // and find the same trees. Widgets whose going runs nothing but their own bookkeeping leave
    // their parent's list together, in one pass over the part of it they span. Widgets
    // destroyed already (or with a destroyed ancestor) by their turn are passed over.
    static void destroyAll(const std::vector<UIWidgetPtr>& widgets);
    bool isDestroyed() const { return hasProp(PropDestroyed); }
    // Named callbacks run once at destruction; a removed one never runs.
    void addDestroyCallback(const std::string& name, DestroyCallback callback);
    void removeDestroyCallback(const std::string& name);

    const std::string& getId() const { return m_id; }
    // Where the script that created the widget runs ("file.lua:12"), or at most three
    // characters when no script created it.
    const std::string& getSource() const { return m_source; }

    // --- tree -------------------------------------------------------------------------------
    // Positions are 1-based; an index of 0 or below counts from the end where an operation
    // says so. Refused calls are logged and change nothing.
    void addChild(UIWidgetPtr child);
    void insertChild(int32_t index, UIWidgetPtr child);
    void removeChild(UIWidgetPtr child);
    void removeChildByIndex(int32_t index);
    void setParent(UIWidgetPtr parent);
    void setId(std::string_view id);
    void focusChild(UIWidgetPtr child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void lowerChild(UIWidgetPtr child);
    void raiseChild(UIWidgetPtr child);
    void moveChildToIndex(UIWidgetPtr child, int32_t index);
    // Only a permutation of the current children is accepted.
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    void lockChild(UIWidgetPtr child);
    void unlockChild(UIWidgetPtr child);
    bool isChildLocked(const UIWidgetPtr& child) const;
    bool hasChild(const UIWidgetPtr& child) const;
    void destroyChildren();
    void removeChildren();
    void hideChildren();
    void showChildren();

    const UIWidgetPtr& getParent() const { return m_parent; }
    const UIWidgetList& getChildren() const { return m_children; }
    const UIWidgetList& getLockedChildren() const { return m_lockedChildren; }
    const UIWidgetPtr& getFocusedChild() const { return m_focusedChild; }
    bool hasChildren() const { return !m_children.empty(); }
    UIWidgetPtr getFirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    UIWidgetPtr getLastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    UIWidgetList getReverseChildren() const { return {m_children.rbegin(), m_children.rend()}; }
    // The sibling after or before this widget; null at either end and without a parent.
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;
    int32_t getChildCount() const { return static_cast<int32_t>(m_children.size()); }
    // This widget's position among its siblings (1-based), -1 without a parent.
    int32_t getChildIndex() const;
    // The position of a child of this widget; this widget's own position for null; -1 for
    // a widget of another parent.
    int32_t getChildIndex(const UIWidgetPtr& child) const;
    // The child registered under the id (the later of two children with one id wins).
    UIWidgetPtr getChildById(std::string_view id) const;

    // --- property flags and states --------------------------------------------------------
    void setEnabled(bool enabled);
    void setDisabled(bool disabled) { setEnabled(!disabled); }
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void setOn(bool on);
    void setChecked(bool checked);
    void setFocusable(bool focusable);
    void setPhantom(bool phantom) { setProp(PropPhantom, phantom); }
    void setDraggable(bool draggable) { setProp(PropDraggable, draggable); }
    void setClipping(bool clipping) { setProp(PropClipping, clipping); }
    void setFixedSize(bool fixed);
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }

    // Takes the focus among the siblings.
    void focus();
    // Focuses this widget and every focusable ancestor, as a mouse press does.
    void recursiveFocus(Fw::FocusReason reason);
    void lock();
    void unlock();
    void lower();
    void raise();

    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isHovered(bool orChild = false) const;
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    // Shown, or given a display kind other than none.
    bool isEffectivelyVisible() const { return isVisible() || m_display != DisplayNone; }
    bool isChildHovered() const { return getHoveredChild() != nullptr; }
    bool isExplicitlyEnabled() const { return hasProp(PropEnabled); }
    bool isExplicitlyVisible() const { return hasProp(PropVisible); }
    bool isFocusable() const { return hasProp(PropFocusable); }
    bool isPhantom() const { return hasProp(PropPhantom); }
    bool isDraggable() const { return hasProp(PropDraggable); }
    void setGameWidget(bool game) { setProp(PropGameWidget, game); }
    bool isGameWidget() const { return hasProp(PropGameWidget); }
    bool isFixedSize() const { return hasProp(PropFixedSize); }
    bool isFirstOnStyle() const { return hasProp(PropFirstOnStyle); }
    // The flag, or on HTML an overflow of scroll or clip.
    bool isClipping() const
    {
        return hasProp(PropClipping) ||
               (isOnHtml() && (m_overflow == css::Overflow::Scroll || m_overflow == css::Overflow::Clip));
    }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }

    bool hasProp(FlagProp prop) const { return (m_flags & prop) != 0; }
    bool hasState(Fw::WidgetState state) const { return (m_states & state) != 0; }
    int32_t getStates() const { return m_states; }

    // Recomputes one state bit from the widget's surroundings and restyles when it flipped.
    // The value is used only for the hover and pressed states of widgets on HTML.
    void updateState(Fw::WidgetState state, bool value = false);
    // Rebuilds the state style from the style's condition blocks.
    void updateStyle();
    // Recomputes the first, middle, last and alternate states of every child, deferred.
    void updateChildrenIndexStates();

    // --- rectangle and layout (uiwidgetlayout.cpp) -------------------------------------------
    // Takes the rectangle within the size limits (unchanged while all four are -1). A change
    // updates the layouts at once and queues one geometry event, which reports the rectangle
    // from before the first change of the pass. True when the rectangle changed.
    bool setRect(const Rect& rect);
    // Same left and top, the new size.
    void resize(int32_t width, int32_t height);
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    // Moves at once; the layouts and the geometry event follow on the next dispatcher pass, once
    // for all moves of the pass.
    void move(int32_t x, int32_t y);
    // Moves the rectangle (keeping its size) into the parent's padding rectangle.
    void bindRectToParent();
    // The scroll offset the layouts subtract from the children's positions.
    void setVirtualOffset(const Point& offset);

    // Each limit applies at once to the current rectangle; a negative limit is none.
    void setMinWidth(int32_t width);
    void setMaxWidth(int32_t width);
    void setMinHeight(int32_t height);
    void setMaxHeight(int32_t height);
    void setMinSize(const Size& size);
    void setMaxSize(const Size& size);

    // Margins move the widget in its parent's layout; paddings move its children.
    void setMargin(int32_t margin);
    void setMarginHorizontal(int32_t margin);
    void setMarginVertical(int32_t margin);
    void setMarginTop(int32_t margin);
    void setMarginRight(int32_t margin);
    void setMarginBottom(int32_t margin);
    void setMarginLeft(int32_t margin);
    void setPadding(int32_t padding);
    void setPaddingHorizontal(int32_t padding);
    void setPaddingVertical(int32_t padding);
    void setPaddingTop(int32_t padding);
    void setPaddingRight(int32_t padding);
    void setPaddingBottom(int32_t padding);
    void setPaddingLeft(int32_t padding);

    void setX(int32_t x) { move(x, m_rect.top()); }
    void setY(int32_t y) { move(m_rect.left(), y); }
    void setPosition(const Point& position) { move(position.x, position.y); }

    const Rect& getRect() const { return m_rect; }
    int32_t getX() const { return m_rect.left(); }
    int32_t getY() const { return m_rect.top(); }
    Point getPosition() const { return m_rect.topLeft(); }
    // Each coordinate's mean, truncated toward zero.
    Point getCenter() const { return m_rect.center(); }
    Size getSize() const { return m_rect.size(); }
    int32_t getMinWidth() const { return m_minSize.width(); }
    int32_t getMaxWidth() const { return m_maxSize.width(); }
    int32_t getMinHeight() const { return m_minSize.height(); }
    int32_t getMaxHeight() const { return m_maxSize.height(); }
    int32_t getWidth() const { return m_rect.width(); }
    int32_t getHeight() const { return m_rect.height(); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    int32_t getMarginTop() const { return m_margin.top; }
    int32_t getMarginRight() const { return m_margin.right; }
    int32_t getMarginBottom() const { return m_margin.bottom; }
    int32_t getMarginLeft() const { return m_margin.left; }
    int32_t getPaddingTop() const { return m_padding.top; }
    int32_t getPaddingRight() const { return m_padding.right; }
    int32_t getPaddingBottom() const { return m_padding.bottom; }
    int32_t getPaddingLeft() const { return m_padding.left; }
    // The rectangle shrunk by the paddings, and grown by the margins.
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    // The union of the visible children's margin rectangles, at least as wide and high as the
    // padding rectangle; the padding rectangle when no child counts.
    Rect getChildrenRect() const;
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsPaddingPoint(const Point& point) const { return getPaddingRect().contains(point); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    // Overlap with all edges included, touching counts; neither rectangle is tested for being
    // empty.
    bool intersects(const Rect& rect) const { return overlaps(m_rect, rect); }
    bool intersectsMargin(const Rect& rect) const { return overlaps(getMarginRect(), rect); }
    bool intersectsPadding(const Rect& rect) const { return overlaps(getPaddingRect(), rect); }

    // Throws for a null layout. The new layout places the children at the next layout update.
    void setLayout(UILayoutPtr layout);
    const UILayoutPtr& getLayout() const { return m_layout; }
    // This widget's layout now, the parent's on the next pass.
    void updateLayout();
    void updateParentLayout();

    // Anchors live in the parent's anchor layout; without one they are refused with an error.
    void addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // Leaves the anchor in place with no hooked edge: the edge is no longer constrained.
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(std::string_view hookedWidgetId);
    void fill(std::string_view hookedWidgetId);
    void breakAnchors();
    // Empties this widget's anchor group, which stays registered; no layout update.
    void updateAnchoredLayout();
    // The parent's layout when it is an anchor layout.
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }
    // True when the parent's anchor layout has a group for this widget, empty or not.
    bool isAnchored() const;
    // The anchored edges of this widget's group in order, removed anchors included.
    std::vector<Fw::AnchorEdge> getAnchors() const;
    // The hooked edge of the first anchor on the edge; AnchorNone without one.
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchoredEdge) const;

    // --- style (uiwidgetstyle.cpp) ------------------------------------------------------------
    // Applies the keys of a style node in order. A failing key ends the application with an
    // error; the keys before it keep their effect.
    void applyStyle(const WYMLNodePtr& styleNode);
    // Applies and keeps a copy of a registered style.
    void setStyle(std::string_view styleName);
    // Applies and keeps the node itself.
    void setStyleFromNode(const WYMLNodePtr& styleNode);
    // Applies the node and merges it into the kept style (a new one when there is none).
    void mergeStyle(const WYMLNodePtr& styleNode);
    const WYMLNodePtr& getStyle() const { return m_style; }
    // The kept style's tag; empty without a style.
    const std::string& getStyleName() const;

    // --- lookups (uiwidgetlookup.cpp) ---------------------------------------------------------
    // "Top-most" is the last child, the one drawn last. A state mask matches a widget when it
    // is not -1 and shares a bit with the widget's states.
    UIWidgetPtr getChildByPos(const Point& point) const;
    // 1-based; 0 and below count from the end (-1 is the last child).
    UIWidgetPtr getChildByIndex(int32_t index) const;
    UIWidgetPtr getChildByState(int32_t mask) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    // The children next to the position of the given widget (used even when it belongs to
    // another parent).
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getRootParent();
    // The direct child carrying the hovered widget's id.
    UIWidgetPtr getHoveredChild() const;
    // Depth first, the first hit winning.
    UIWidgetPtr recursiveGetChildById(std::string_view id) const;
    // The deepest top-most visible widget under the point; clipping widgets hide what lies
    // outside their padding rectangle.
    UIWidgetPtr recursiveGetChildByPos(const Point& point, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(int32_t mask, bool wantsPhantom) const;
    // The children of this widget, then of its parent, and so on upwards.
    UIWidgetPtr backwardsGetWidgetById(std::string_view id);
    // Every descendant, each after its own descendants.
    UIWidgetList recursiveGetChildren() const;
    // Visible widgets under the point, deepest and top-most first.
    UIWidgetList recursiveGetChildrenByPos(const Point& point) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& point) const;
    UIWidgetList recursiveGetChildrenByState(int32_t mask) const;
    // Each match before the matches among its descendants.
    UIWidgetList recursiveGetChildrenByStyleName(std::string_view styleName) const;

    // --- small deferred operations (uiwidgetlookup.cpp) ---------------------------------------
    // An empty name clears the shader at once; any other is looked up on the next dispatcher
    // pass (none when no shader has the name).
    virtual void setShader(std::string_view name);
    virtual bool hasShader() const { return m_shader != nullptr; }
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    // Collapses the layout work of this pass into one update on the next.
    void disableUpdateTemporarily();
    void setImageIndividualAnimation(bool individual) { setProp(PropImageIndividualAnimation, individual); }
    bool isImageIndividualAnimation() const { return hasProp(PropImageIndividualAnimation); }

    // --- appearance (uiwidgetbasestyle.cpp) ---------------------------------------------------
    // Opacity within 0..1, rotation in degrees; both repaint.
    void setOpacity(float opacity);
    float getOpacity() const { return m_opacity; }
    void rotate(float degrees);
    void setRotation(float degrees) { rotate(degrees); }
    float getRotation() const { return m_rotation; }
    // The text colour. Coloured-text runs in the old default colour take the new one.
    void setColor(const Color& color);
    const Color& getColor() const { return m_color; }

    // Layer draw orders (0..4, larger values are 4): a higher order covers the lower ones
    // inside the pool.
    static constexpr uint8_t LAST_DRAW_ORDER = 4;
    void setBackgroundDrawOrder(uint8_t order) { m_backgroundDrawOrder = std::min(order, LAST_DRAW_ORDER); }
    void setImageDrawOrder(uint8_t order) { m_imageDrawOrder = std::min(order, LAST_DRAW_ORDER); }
    void setIconDrawOrder(uint8_t order) { m_iconDrawOrder = std::min(order, LAST_DRAW_ORDER); }
    void setBorderDrawOrder(uint8_t order) { m_borderDrawOrder = std::min(order, LAST_DRAW_ORDER); }
    void setTextDrawOrder(uint8_t order) { m_textDrawOrder = std::min(order, LAST_DRAW_ORDER); }
    uint8_t getBackgroundDrawOrder() const { return m_backgroundDrawOrder; }
    uint8_t getImageDrawOrder() const { return m_imageDrawOrder; }
    uint8_t getIconDrawOrder() const { return m_iconDrawOrder; }
    uint8_t getBorderDrawOrder() const { return m_borderDrawOrder; }
    uint8_t getTextDrawOrder() const { return m_textDrawOrder; }

    // The background: a colour filling the rectangle, or the background rectangle (relative to
    // the widget's top-left) when that is valid. Each setter repaints.
    void setBackgroundColor(const Color& color);
    void setBackgroundRect(const Rect& rect);
    // The offset is the rectangle's left and top edge: an x or y alone moves that edge (the
    // size changes), a point moves the rectangle (the size stays).
    void setBackgroundOffsetX(int32_t x);
    void setBackgroundOffsetY(int32_t y);
    void setBackgroundOffset(const Point& offset);
    void setBackgroundWidth(int32_t width);
    void setBackgroundHeight(int32_t height);
    void setBackgroundSize(const Size& size);
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    int32_t getBackgroundOffsetX() const { return m_backgroundRect.left(); }
    int32_t getBackgroundOffsetY() const { return m_backgroundRect.top(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int32_t getBackgroundWidth() const { return m_backgroundRect.width(); }
    int32_t getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }

    // The icon: a texture loaded on a later dispatcher pass, drawn at its rectangle (relative
    // to the widget) or, without one, centred or aligned at the size of its clip.
    void setIcon(const std::string& path);
    void setIconColor(const Color& color);
    // The icon offset is a point of its own, added when the icon is drawn; the getters of the
    // offset read the icon rectangle's left and top edge instead.
    void setIconOffsetX(int32_t x) { setIconOffset(Point(x, m_iconOffset.y)); }
    void setIconOffsetY(int32_t y) { setIconOffset(Point(m_iconOffset.x, y)); }
    void setIconOffset(const Point& offset);
    void setIconWidth(int32_t width);
    void setIconHeight(int32_t height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& clip);
    void setIconAlign(Fw::AlignmentFlag align);
    const TexturePtr& getIconTexture() const { return m_iconTexture; }
    const Color& getIconColor() const { return m_iconColor; }
    const Point& getIconOffsetPoint() const { return m_iconOffset; }
    int32_t getIconOffsetX() const { return m_iconRect.left(); }
    int32_t getIconOffsetY() const { return m_iconRect.top(); }
    Point getIconOffset() const { return m_iconRect.topLeft(); }
    int32_t getIconWidth() const { return m_iconRect.width(); }
    int32_t getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    const Rect& getIconRect() const { return m_iconRect; }
    const Rect& getIconClip() const { return m_iconClip; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }

    // Borders: all four sides update the layout; one side only repaints.
    void setBorderWidth(int32_t width);
    void setBorderWidthTop(int32_t width);
    void setBorderWidthRight(int32_t width);
    void setBorderWidthBottom(int32_t width);
    void setBorderWidthLeft(int32_t width);
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    const EdgeSizes& getBorderWidth() const { return m_borderWidth; }
    // Top, right, bottom, left.
    const Color& getBorderColor(int side) const { return m_borderColor[side & 3]; }
    const Color& getBorderTopColor() const { return m_borderColor[0]; }
    const Color& getBorderRightColor() const { return m_borderColor[1]; }
    const Color& getBorderBottomColor() const { return m_borderColor[2]; }
    const Color& getBorderLeftColor() const { return m_borderColor[3]; }
    int32_t getBorderTopWidth() const { return m_borderWidth.top; }
    int32_t getBorderRightWidth() const { return m_borderWidth.right; }
    int32_t getBorderBottomWidth() const { return m_borderWidth.bottom; }
    int32_t getBorderLeftWidth() const { return m_borderWidth.left; }

    // A margin of "auto": 0 pixels, and the flag the HTML layout centres with.
    void setMarginLeftAuto(bool isAuto) { m_marginLeftAuto = isAuto; }
    void setMarginRightAuto(bool isAuto) { m_marginRightAuto = isAuto; }
    bool isMarginLeftAuto() const { return m_marginLeftAuto; }
    bool isMarginRightAuto() const { return m_marginRightAuto; }

    // Width and height as text ("12", "12px", "2em", "50%", "auto", "fit-content"): pixel
    // and em sizes resize at once (an em counts as a pixel); the other units are kept for the
    // HTML layout.
    void setWidth(std::string_view text) { setHtmlSizeText(true, text); }
    void setHeight(std::string_view text) { setHtmlSizeText(false, text); }
    void setHtmlSizeText(bool width, std::string_view text);
    void setHtmlSize(bool width, HtmlSizeUnit unit, int16_t value);
    const HtmlSizeSpec& getHtmlWidth() const { return m_htmlWidth; }
    const HtmlSizeSpec& getHtmlHeight() const { return m_htmlHeight; }

    // --- image (uiwidgetimage.cpp) --------------------------------------------------------------
    // An empty source removes the image. With `base64` the source is the base64 text of a PNG
    // or APNG file and the image source name stays as it was.
    void setImageSource(const std::string& source, bool base64 = false);
    // An image made in memory (a QR code, say); the source name stays. Null removes the image.
    // A widget without a size, or with image auto-resize, takes the texture's size.
    void setImageTexture(TexturePtr texture);
    void setImageClip(const Rect& clip);
    void setImageRect(const Rect& rect);
    void setImageColor(const Color& color);
    // The image rectangle follows the background rectangle's offset and size rules.
    void setImageOffsetX(int32_t x);
    void setImageOffsetY(int32_t y);
    void setImageOffset(const Point& offset);
    void setImageWidth(int32_t width);
    void setImageHeight(int32_t height);
    void setImageSize(const Size& size);
    // Any border width, 0 included, makes the image bordered.
    void setImageBorders(const EdgeSizes& border);
    void setImageBorder(int32_t width) { setImageBorders({width, width, width, width}); }
    void setImageBorderTop(int32_t width);
    void setImageBorderRight(int32_t width);
    void setImageBorderBottom(int32_t width);
    void setImageBorderLeft(int32_t width);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageSmooth(bool smooth) { setProp(PropImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setProp(PropImageAutoResize, autoResize); }
    const std::string& getImageSource() const { return m_imageSource; }
    const TexturePtr& getImageTexture() const { return m_imageTexture; }
    const Rect& getImageClip() const { return m_imageClip; }
    const Rect& getImageRect() const { return m_imageRect; }
    int32_t getImageOffsetX() const { return m_imageRect.left(); }
    int32_t getImageOffsetY() const { return m_imageRect.top(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int32_t getImageWidth() const { return m_imageRect.width(); }
    int32_t getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    int32_t getImageBorderTop() const { return m_imageBorder.top; }
    int32_t getImageBorderRight() const { return m_imageBorder.right; }
    int32_t getImageBorderBottom() const { return m_imageBorder.bottom; }
    int32_t getImageBorderLeft() const { return m_imageBorder.left; }
    bool isImageFixedRatio() const { return hasProp(PropImageFixedRatio); }
    bool isImageSmooth() const { return hasProp(PropImageSmooth); }
    bool isImageAutoResize() const { return hasProp(PropImageAutoResize); }
    // The loaded texture's size; 0 without an image.
    int32_t getImageTextureWidth() const;
    int32_t getImageTextureHeight() const;
    const Color& getImageColor() const { return m_imageColor; }
    const EdgeSizes& getImageBorder() const { return m_imageBorder; }
    bool isImageBordered() const { return hasProp(PropImageBorder); }
    // The image coordinates and the screen rectangle they were built for.
    const CoordsBufferPtr& getImageCoords() const { return m_imageCoords; }
    const Rect& getImageCachedScreenRect() const { return m_imageCachedScreenRect; }
    uint32_t getImageAnimationFrame() const { return m_imageAnimationFrame; }

    // --- drawing (uiwidgetdraw.cpp) -------------------------------------------------------------
    // Run on the thread that builds the foreground pool, while the logic task waits: they read
    // the tree and write only the drawing caches (coordinates, the widget's own animation frame).
    //
    // This widget and its visible children, clipped and rotated as the widget asks.
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    // The widget's own layers: background, image, icon, text and border.
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    // Each layer into the current pool; nothing outside a pool's preparation.
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);

    // --- text (uiwidgettext.cpp) ----------------------------------------------------------------
    // The text up to its first zero byte; raises "onTextChange" unless told not to. The same
    // text again changes nothing, unless coloured text was set. An HTML element whose content is
    // text alone shows it there instead (see setHtmlContentText); its own text stays.
    void setText(std::string_view text, bool dontFireLuaEvent = false);
    // "{text, colour}" groups are drawn in their colour, the rest in the widget's colour.
    void setColoredText(std::string_view coloredText, bool dontFireLuaEvent = false);
    void clearText() { setText(""); }
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawText; }
    const TextColors& getTextColors() const { return m_textColors; }
    // An unknown name gives the default font (logged); raises "onFontChange".
    void setFont(const std::string& fontName);
    std::string getFont() const;
    const BitmapFontPtr& getFontPtr() const { return m_font; }

    // Where fixed-size children sit in box layouts; the text is aligned the same way.
    void setTextAlign(Fw::AlignmentFlag align);
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    void setTextOffset(const Point& offset);
    const Point& getTextOffset() const { return m_textOffset; }
    void setTextWrap(bool wrap);
    bool isTextWrap() const { return hasProp(PropTextWrap); }
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setTextAutoResize(bool autoResize);
    void setTextOnlyUpperCase(bool upperCase);
    void setFontScale(float scale);
    float getFontScale() const { return m_fontScale; }
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(const std::string& characters);
    const Size& getTextSize() const { return m_textSize; }
    const TextWrapOptions& getTextWrapOptions() const { return m_textWrapOptions; }
    const std::vector<Point>& getGlyphsPositions() const { return m_glyphsPositions; }
    const CoordsBufferPtr& getTextCoords() const { return m_textCoordsBuffer; }
    // The font texture's atlas region the glyph coordinates were last built for; null for the
    // texture itself.
    const AtlasRegion* getTextAtlasRegion() const { return m_textAtlasRegion; }
    // Resizes to the text with its padding and offset, whatever the resize flags say.
    void resizeToText();
    // Lays the text out again: overflow cut, wrap, glyph positions and the automatic resize.
    virtual void updateText();
    virtual bool isTextEdit() const { return false; }

    // --- HTML -------------------------------------------------------------------------------
    // Set by the HTML layer for widgets of its documents; empty for every other widget.
    void setHtmlNode(HtmlNodePtr node)
    {
        m_htmlNode = std::move(node);
        setProp(PropOnHtml, m_htmlNode != nullptr);
    }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    const std::string& getHtmlId() const { return m_htmlId; }
    void setHtmlId(std::string htmlId) { m_htmlId = std::move(htmlId); }
    bool isOnHtml() const { return hasProp(PropOnHtml); }
    // The document (of g_html) the widget was built for; 0 for none.
    uint32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    void setHtmlDocumentId(uint32_t id) { m_htmlDocumentId = id; }
    // The 1-based position at which the next widget created under this one is inserted; -1
    // appends. Taken back to -1 by the widget it placed.
    int32_t getHtmlInsertPosition() const { return m_htmlInsertPosition; }
    void setHtmlInsertPosition(int32_t position) { m_htmlInsertPosition = position; }
    // The size of the whole text laid out unwrapped, kept for widgets on HTML only.
    const Size& getNaturalTextSize() const { return m_naturalTextSize; }
    // The scroll bar an overflow of scroll gave the widget (kept, hidden, while it is not scroll).
    const UIWidgetPtr& getHtmlScrollBar() const { return m_htmlScrollBar; }
    bool isInDocumentFlow() const { return m_inDocumentFlow; }
    // CSS overflow; the drawing skips the children outside a widget whose overflow is not
    // visible.
    void setOverflow(css::Overflow overflow) { m_overflow = overflow; }
    // The overflow of the style key: on HTML, scroll shows the widget's scroll bar (made on the
    // first need, inserted after the widget) and every other kind hides it.
    void setHtmlOverflow(css::Overflow overflow);
    css::Overflow getOverflow() const { return m_overflow; }
    // A new kind is stored: none hides the widget, leaving none shows it again, and the
    // alignment pass is scheduled. The same kind changes nothing.
    void setDisplay(DisplayType display);
    DisplayType getDisplay() const { return static_cast<DisplayType>(m_display); }
    // False saves the display kind and makes it none; true gives the saved kind back.
    void setConditionIf(bool condition);
    // The CSS offsets of the sides; the script setters take whole pixels (16 bits kept) and
    // schedule the layout and alignment passes.
    void setHtmlOffset(std::string_view side, std::string_view text);
    const HtmlOffset& getHtmlOffset(HtmlSide side) const { return m_htmlOffsets[static_cast<int>(side)]; }
    void setTop(int32_t value) { setHtmlOffsetPixels(HtmlSide::Top, value); }
    void setRight(int32_t value) { setHtmlOffsetPixels(HtmlSide::Right, value); }
    void setBottom(int32_t value) { setHtmlOffsetPixels(HtmlSide::Bottom, value); }
    void setLeft(int32_t value) { setHtmlOffsetPixels(HtmlSide::Left, value); }
    void setHtmlLineHeight(std::string_view text);
    const HtmlSizeSpec& getHtmlLineHeight() const { return m_htmlLineHeight; }
    // Where the HTML alignment pass places the widget (a placement word, see
    // Fw::translatePlacement).
    void setPlacement(const std::string& placement);
    Fw::AlignmentFlag getPlacement() const { return m_placement; }
    // Queues one of the two HTML passes (PropHtmlLayoutTask, PropHtmlAlignmentTask) for a widget
    // on HTML; nothing for other widgets or flags.
    void scheduleHtmlTask(FlagProp task);
    // Queues the layout pass of a flex container on HTML, which places its items from the
    // container's flex values and the items' margins and flex values; nothing for other
    // widgets. The setters of those values call it.
    void scheduleHtmlFlexLayout();
    // The parent's layout and, on a flex container on HTML, its flex pass: a margin or flex
    // value of this item changed.
    void updateParentFlexLayout();
    // The passes the task queue runs: the layout pass (sizes) and the alignment pass (anchors).
    virtual void updateHtmlLayout();
    virtual void applyHtmlAlignment();
    // Re-applies the sizes of the outermost content-sized ancestors on HTML; with the flag,
    // also queues the alignment of this widget's siblings (unless the parent is the UI root).
    void refreshFitContentAncestors(bool realignSiblings);
    // Counts the drained rounds of the task queue; a size stamped with the current value was
    // applied in this round.
    static uint32_t getHtmlLayoutGeneration();
    // Resolves automatic and percent sizes against a containing size (negative: none for that
    // axis) and hands the new size down to the children sized relative to it.
    void resolveHtmlRelativeSizes(int32_t width, int32_t height);
    // Hands a new size of this widget (negative: none for that axis) down to the children
    // sized relative to it, and queues the passes of its text, flex and table children and
    // the alignment of every child.
    void passHtmlSizeToChildren(int32_t width, int32_t height);
    void queueChildrenAlignment();
    // Adds the content's widest line and total height to the accumulators, and sizes the axes
    // of this widget that follow its content.
    void measureHtmlContent(int32_t& maxWidth, int32_t& totalHeight);
    // The nearest positioned ancestor; the UI root (or the topmost ancestor) when there is none.
    UIWidgetPtr getHtmlContainingBlock() const;
    // Sets one axis to a size the layout computed and records it as applied in this round.
    void applyHtmlLayoutSize(bool width, int32_t size);
    // A text node, or an element whose whole text became the widget's text.
    bool isHtmlTextWidget() const;
    // The place the flex layout computed for this item, relative to its container's top-left
    // corner; the alignment pass anchors the item there.
    const Point& getHtmlFlexPosition() const { return m_htmlFlexPosition; }
    void setHtmlFlexPosition(const Point& position) { m_htmlFlexPosition = position; }

    // --- CSS layout values (uiwidgetcss.cpp) ---------------------------------------------------
    // Kept for the HTML layout passes. Each setter does nothing for the stored value (floats
    // within 0.000001); a container's values update its own layout, an item's its parent's.
    void setFlexDirection(css::FlexDirection direction);
    void setFlexWrap(css::FlexWrap wrap);
    void setJustifyContent(css::JustifyContent justify);
    void setAlignItems(css::AlignItems align);
    void setAlignContent(css::AlignContent align);
    // Gaps below 1 are 0.
    void setRowGap(int32_t gap);
    void setColumnGap(int32_t gap);
    void setGap(int32_t rowGap, int32_t columnGap);
    void setOrder(int32_t order);
    // Factors not above 0 are 0.
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setAlignSelf(css::AlignSelf align);
    void setPositionType(css::Position position);
    const FlexProperties& getFlex() const { return m_flex; }
    css::Position getPositionType() const { return m_positionType; }
    css::Float getFloatType() const { return m_floatType; }
    css::JustifyItems getJustifyItems() const { return m_justifyItems; }
    // Copies what the flex layout reads into the snapshot the widget keeps.
    const FlexSnapshot& takeFlexSnapshot();

    // The widget as a node of its HTML document. A widget not built from HTML has no document:
    // the inserts return null, the selectors find nothing and remove counts 0.
    UIWidgetPtr insert(int32_t index, const std::string& html);
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr prepend(const std::string& html);
    UIWidgetPtr html(const std::string& html);
    uint64_t remove(const std::string& selector);
    std::vector<UIWidgetPtr> querySelectorAll(const std::string& selector);
    UIWidgetPtr querySelector(const std::string& selector);

    // --- input (uiwidgetinput.cpp) -------------------------------------------------------------
    // Makes this widget the UI manager's mouse or keyboard receiver (refused once destroyed);
    // an ungrab by the receiver gives the role back to the root, any other does nothing.
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    // A key event goes to the reachable focused children first, then to this widget's own
    // handler; true when some widget handled it. A repeated key press reaches the own handler
    // only from the auto-repeat delay on.
    bool propagateOnKeyText(std::string_view keyText);
    bool propagateOnKeyDown(Fw::Key keyCode, int32_t keyboardModifiers);
    bool propagateOnKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis);
    bool propagateOnKeyUp(Fw::Key keyCode, int32_t keyboardModifiers);
    // Appends the reachable widgets under the point, each after its descendants and top-most
    // siblings first; below a widget that absorbs the pointer nothing more is collected.
    // Clipping widgets hide their children outside the padding rectangle. True when the
    // pointer was absorbed.
    bool collectWidgetsAtPos(const Point& point, UIWidgetList& found, bool testOwnRect);
    // Appends every reachable widget under the point, lower siblings first, and this widget.
    bool propagateOnMouseMove(const Point& point, const Point& delta, UIWidgetList& found);
    // Neither phantom nor part of an HTML document, or draggable.
    bool absorbsPointer() const { return (!isPhantom() && !isOnHtml()) || isDraggable(); }
    bool isReachable() const { return hasProp(PropVisible) && hasProp(PropEnabled); }

    // Kept in 16 bits: 70000 is stored as 4464.
    void setAutoRepeatDelay(int32_t delay) { m_autoRepeatDelay = static_cast<uint16_t>(delay); }
    int32_t getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    // Text-event listeners (WidgetEvents bits): clicks and hovers over the text's event spans.
    // Adding bits does nothing while any of them is set; adding or removing exactly one kind
    // builds the hit areas at once, or drops them.
    void setEventListener(int32_t events);
    void removeEventListener(int32_t events);
    bool hasEventListener(int32_t events) const { return (m_eventListeners & events) != 0; }
    // The spans of the current text; a plain text gets them at its layout while a listener is
    // set (the markup then leaves the text), coloured text at once.
    const std::vector<TextEvent>& getTextEvents() const { return m_textEvents; }
    // One rectangle per line of each span, with the span's text, and the screen rectangle of
    // every byte of the drawn text (invalid for bytes not drawn). Rebuilt with each layout.
    const std::vector<std::pair<Rect, std::string>>& getTextEventAreas() const { return m_textEventAreas; }
    const std::vector<Rect>& getGlyphRects() const { return m_glyphRects; }
    // Dotted underlines of the spans, drawn with the text.
    const CoordsBufferPtr& getTextEventUnderline() const { return m_textEventUnderline; }
    // The text of the first text-event area that contains the point; null outside every area.
    const std::string* getTextEventAt(const Point& point) const;
    // The same text, "" outside every area.
    std::string getTextByPos(const Point& point) const;

    // --- event handlers -------------------------------------------------------------------
    // Each raises the script field of its name. Those with a result return the script's
    // "handled" answer; the UI stops offering an event at the first true.
    // Reads the keys of a style node; this base reads none.
    virtual void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos);
    virtual bool onKeyText(std::string_view keyText);
    virtual bool onKeyDown(Fw::Key keyCode, int32_t keyboardModifiers);
    virtual bool onKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis);
    virtual bool onKeyUp(Fw::Key keyCode, int32_t keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::WheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void onTextHoverChange(std::string_view text, bool hovered);
    virtual void onTextChange(std::string_view text, std::string_view oldText);
    virtual void onFontChange(std::string_view font);

protected:
    // The keys of a style node, in this order: the base keys, the image keys, the text keys and
    // the class's own keys. Each throws on a value that does not convert; the keys before it
    // keep their effect.
    void parseBaseStyle(const WYMLNodePtr& styleNode);
    void parseImageStyle(const WYMLNodePtr& styleNode);
    void parseTextStyle(const WYMLNodePtr& styleNode);
    virtual void parseExtraStyle(const WYMLNodePtr& styleNode);

    // The recursive part of destroy, run on every descendant.
    void internalDestroy();

    void setProp(FlagProp prop, bool on)
    {
        if (on)
            m_flags |= prop;
        else
            m_flags &= ~static_cast<uint64_t>(prop);
    }
    void setState(Fw::WidgetState state, bool on)
    {
        if (on)
            m_states |= state;
        else
            m_states &= ~state;
    }
    UIWidgetPtr selfPtr() { return static_self_cast<UIWidget>(); }

private:
    // The text edit lays its text out itself, into the widget's text fields.
    friend class UITextEdit;

    // Recomputes all state bits, lowest first.
    void updateStates();
    // Helpers of the tree operations.
    void renumberChildren(size_t from, size_t to);
    // The 0-based position of a child of this widget, -1 for any other widget.
    int64_t positionOf(const UIWidget* child) const;
    void insertChildAt(size_t position, const UIWidgetPtr& child);
    void eraseChildAt(size_t position);
    void eraseChildren(const std::vector<UIWidgetPtr>& leaving);
    void forgetRemovedChildren(std::span<const UIWidgetPtr> removed);
    void releaseFormerChildren();
    void enableByTopLock();
    bool goesQuietly();
    bool hasDestroyedAncestor() const;
    bool isAncestorOrSelf(const UIWidget* widget) const;
    bool refuseChild(const UIWidgetPtr& child, std::string_view verb);
    void placeChild(const UIWidgetPtr& child, size_t position, bool appended);
    void viaParent(void (UIWidget::*operation)(UIWidgetPtr));
    void updateHoverUnderPointer() const;
    void setParentField(const UIWidgetPtr& child);
    void clearParentField(const UIWidgetPtr& child);
    UILayoutPtr ensureLayout();
    // Helpers of the base style keys.
    void applyMarginShorthand(const std::string& value);
    void applyPaddingShorthand(const std::string& value);
    void applyLayoutKey(const WYMLNodePtr& node);
    void applyAnchorKey(const WYMLNodePtr& node);
    // The CSS keys of the base style; false for any other key.
    bool applyCssKey(const WYMLNodePtr& node);
    void applyFlexShorthand(const std::string& value);
    void applyFlexFlow(const std::string& value);
    // The geometry and move tasks of setRect and move.
    void queueGeometryEvent();
    void runGeometryEvent();
    void runMove();
    void takeFocusOnFirstStyle();
    template<typename Match>
    void collectChildrenByPos(const Point& point, const Match& match, UIWidgetList& found) const;
    static bool qualifiesForFocus(const UIWidgetPtr& child);
    void focusFirstQualifying(size_t start, size_t count, bool backwards, Fw::FocusReason reason);

    // The HTML node operations; each does nothing unless both widgets have a node.
    void htmlInsertChildNode(const UIWidgetPtr& child, size_t index);
    void htmlRemoveChildNode(const UIWidgetPtr& child);
    void htmlMoveChildNode(const UIWidgetPtr& child, size_t index);
    void htmlRebuildChildNodes();
    void setHtmlOffsetPixels(HtmlSide side, int32_t value);
    static void drainHtmlTasks();
    // The layout pass's absolutely positioned box: offsets, fitted sizes and the margins
    // that carry the offsets to the anchors.
    void layoutHtmlAbsolute(const UIWidgetPtr& containingBlock);
    void inheritElementText();
    void applyHtmlPixelSize(bool width, HtmlSizeUnit unit, int16_t value);
    // Stores a style size as setHtmlSize does, without queueing anything.
    const HtmlSizeSpec& storeHtmlSize(bool width, HtmlSizeUnit unit, int16_t value);
    // On HTML: the white-space rules of the node's "white-space" value, then the natural size.
    void applyHtmlWhiteSpace();
    // On an HTML element whose child widgets of the page are all text: the text replaces what
    // they show. False, doing nothing, on any other widget.
    bool setHtmlContentText(const std::string& text, bool dontFireLuaEvent);
    void updateNaturalTextSize();
    static bool overlaps(const Rect& a, const Rect& b)
    {
        return !(b.right() < a.left() || b.left() > a.right() || b.bottom() < a.top() || b.top() > a.bottom());
    }

    // What a layout pass reads and writes comes first, together, so that placing a widget
    // touches few cache lines.
    uint64_t m_flags = PropEnabled | PropVisible | PropFocusable | PropFirstOnStyle;
    Rect m_rect;
    EdgeSizes m_margin;
    EdgeSizes m_padding;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    Point m_virtualOffset;
    // Where this widget stands in its parent's list: its slot minus the parent's slot base. A
    // child added or removed renumbers only the shorter side of the list (the side before it
    // moves with the base), so a list filled or emptied near its ends costs little per child.
    int64_t m_childSlot = 0;
    int64_t m_childSlotBase = 0;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    UIWidgetPtr m_parent;
    UILayoutPtr m_layout;
    // While a geometry event or a move is pending: the rectangle the next event reports as old.
    Rect m_rectBeforeChange;
    // While a move is pending: the rectangle before the first move.
    Rect m_rectBeforeMove;
    int32_t m_states = 0;

    // What drawing a widget with a background, a border and a text reads comes next, together:
    // a pass over thousands of widgets misses the cache on nearly every line it touches.
    UIWidgetList m_children;
    float m_opacity = 1.f;
    float m_rotation = 0.f;
    css::Overflow m_overflow = css::Overflow::Hidden;
    uint8_t m_display = DisplayInline;
    uint8_t m_backgroundDrawOrder = 0;
    uint8_t m_imageDrawOrder = 0;
    uint8_t m_iconDrawOrder = 0;
    uint8_t m_borderDrawOrder = 0;
    uint8_t m_textDrawOrder = 0;
    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    EdgeSizes m_borderWidth;
    Color m_borderColor[4] = {Color::alpha, Color::alpha, Color::alpha, Color::alpha};
    PainterShaderProgramPtr m_shader;
    TexturePtr m_iconTexture;
    TexturePtr m_imageTexture;
    // The text's drawing cache (see the text below).
    Rect m_textCachedScreenCoords;
    const AtlasRegion* m_textAtlasRegion = nullptr;
    float m_fontScale = 1.f;
    BitmapFontPtr m_font;
    std::string m_drawText;
    TextColors m_drawTextColors;
    CoordsBufferPtr m_textCoordsBuffer;
    std::vector<std::pair<Color, CoordsBufferPtr>> m_colorCoordsBuffer;
    CoordsBufferPtr m_textEventUnderline;
    // The text-event hit areas; the underlines are drawn along some of them.
    std::vector<std::pair<Rect, std::string>> m_textEventAreas;

    std::string m_id;
    std::string m_htmlId;
    uint32_t m_htmlDocumentId = 0;
    int32_t m_htmlInsertPosition = -1;
    UIWidgetPtr m_htmlScrollBar;
    // When every child was last queued for alignment: the alignment passes run and the child
    // list changes counted then.
    uint32_t m_childrenAlignmentRuns = 0;
    uint64_t m_childrenAlignmentChanges = 0;
    Size m_naturalTextSize{-1, -1};
    HtmlNodePtr m_htmlNode;
    WYMLNodePtr m_style;
    std::string m_source;
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    bool m_inDocumentFlow = true;
    uint8_t m_savedDisplay = DisplayInline;
    Fw::AlignmentFlag m_placement = Fw::AlignNone;
    absl::flat_hash_map<std::string, UIWidgetPtr> m_childrenById;
    absl::flat_hash_map<std::string, DestroyCallback> m_destroyCallbacks;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;

    // Input: the double-click timer (stopped until the first left press) and the position of
    // the last left press; the text-event listeners.
    Timer m_clickTimer;
    Point m_lastClickPosition;
    uint16_t m_autoRepeatDelay = 500;
    int32_t m_eventListeners = 0;
    std::vector<TextEvent> m_textEvents;
    // The spans' ranges in the drawn text when the wrap moved them; empty otherwise.
    std::vector<std::pair<uint64_t, uint64_t>> m_textEventDrawRanges;
    std::vector<Rect> m_glyphRects;
    // Appearance.
    bool m_marginLeftAuto = false;
    bool m_marginRightAuto = false;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClip;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignNone;
    Point m_iconOffset;
    HtmlSizeSpec m_htmlWidth;
    HtmlSizeSpec m_htmlHeight;
    HtmlSizeSpec m_htmlLineHeight;
    HtmlOffset m_htmlOffsets[4];
    FlexProperties m_flex;
    FlexSnapshot m_flexSnapshot;
    css::Float m_floatType = css::Float::None;
    css::JustifyItems m_justifyItems = css::JustifyItems::Normal;
    css::Position m_positionType = css::Position::Static;
    Point m_htmlFlexPosition;
    // The margins of an absolutely positioned box as its style gave them, and those the layout
    // pass set from its offsets: a pass that finds its own margins starts from the style's.
    EdgeSizes m_htmlStyleMargin;
    EdgeSizes m_htmlOffsetMargin;
    bool m_htmlOffsetMarginSet = false;

    // The layers, into a pool the caller looked up once.
    void drawBackground(DrawPool& pool, const Rect& screenCoords);
    void drawBorder(DrawPool& pool, const Rect& screenCoords);
    void drawIcon(DrawPool& pool, const Rect& screenCoords);
    void drawImage(DrawPool& pool, const Rect& screenCoords);
    void drawText(DrawPool& pool, const Rect& screenCoords);

    // The image. Its coordinates are a drawing cache, rebuilt when the screen rectangle or the
    // atlas region changes; every change of an image field invalidates them.
    void invalidateImage() { m_imageCachedScreenRect = Rect(); }
    void buildImageCoords(const Rect& screenCoords);
    CoordsBufferPtr m_imageCoords;
    Rect m_imageCachedScreenRect;
    std::string m_imageSource;
    Rect m_imageClip;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    int64_t m_imageAnimationTicks = 0;
    uint32_t m_imageAnimationFrame = 0;
    EdgeSizes m_imageBorder;
    const AtlasRegion* m_imageAtlasRegion = nullptr;

    // The text. The glyph coordinates are a drawing cache like the image's.
    void applyOverflow(std::string& text) const;
    Size textBoxSize() const;
    void fillTextCoords();
    // The glyph rectangles and, from them and the spans, the hit areas and underlines. The text
    // edit, which lays its glyphs out itself, builds its areas from its own rectangles.
    void updateGlyphRects();
    void updateTextEventAreas();
    virtual void refreshTextEventAreas();
    // The spans taken out of a plain text while a text listener is set and none are taken yet;
    // true when the text lost markup.
    bool takePlainTextEvents();
    // The hit areas and underlines: ranges[k] is span k's bytes [first, second) in the drawn
    // text, glyphAt(i) the screen rectangle of drawn byte i (of glyphCount).
    void buildTextEventAreas(const std::vector<std::pair<size_t, size_t>>& ranges,
                             const std::function<Rect(size_t)>& glyphAt, size_t glyphCount);
    Size m_textSize{-1, -1};
    TextWrapOptions m_textWrapOptions;
    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Point m_textOffset;
    std::string m_textOverflowCharacter = "...";
    TextColors m_textColors;
    Color m_defaultTextColor = Color::white;
    uint16_t m_textOverflowLength = 0;

    // The keys the condition blocks contributed at the last state-style update.
    WYMLNodePtr m_stateStyle;
    // The style's condition blocks, read at the first state-style update after the style was set.
    struct StateConditions;
    static std::shared_ptr<const StateConditions> readStateConditions(const WYMLNodePtr& style);
    std::shared_ptr<const StateConditions> m_stateConditions;
};
