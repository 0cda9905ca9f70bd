#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/const.h"
#include "core/geometry.h"
#include "core/timer.h"
#include "platform/inputevent.h"
#include "script/luaobject.h"
#include "ui/uiconst.h"
#include "ui/uideclarations.h"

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
    PropGameWidget = 1ULL << 28
};

// Top, right, bottom and left widths of a margin or padding, in pixels.
struct EdgeSizes
{
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t left = 0;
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
// uiwidgethtml.cpp (the HTML node).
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
    int32_t getChildCount() const { return static_cast<int32_t>(m_children.size()); }
    // This widget's position among its siblings (1-based), -1 without a parent.
    int32_t getChildIndex() const { return m_childIndex; }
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
    bool isExplicitlyEnabled() const { return hasProp(PropEnabled); }
    bool isExplicitlyVisible() const { return hasProp(PropVisible); }
    bool isFocusable() const { return hasProp(PropFocusable); }
    bool isPhantom() const { return hasProp(PropPhantom); }
    bool isDraggable() const { return hasProp(PropDraggable); }
    void setGameWidget(bool game) { setProp(PropGameWidget, game); }
    bool isGameWidget() const { return hasProp(PropGameWidget); }
    bool isFixedSize() const { return hasProp(PropFixedSize); }
    bool isFirstOnStyle() const { return hasProp(PropFirstOnStyle); }
    bool isClipping() const { return hasProp(PropClipping); }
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

    const Rect& getRect() const { return m_rect; }
    Point getPosition() const { return m_rect.topLeft(); }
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

    // Where fixed-size children sit in box layouts; the text is aligned the same way.
    void setTextAlign(Fw::AlignmentFlag align) { m_textAlign = align; }
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }

    // --- HTML -------------------------------------------------------------------------------
    // Set by the HTML layer for widgets of its documents; empty for every other widget.
    void setHtmlNode(HtmlNodePtr node) { m_htmlNode = std::move(node); }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    const std::string& getHtmlId() const { return m_htmlId; }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    bool isInDocumentFlow() const { return m_inDocumentFlow; }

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

    void setAutoRepeatDelay(int32_t delay) { m_autoRepeatDelay = delay; }
    int32_t getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    // Text-event listeners (WidgetEvents bits): clicks and hovers over the text's event spans.
    void setEventListener(int32_t events) { m_eventListeners |= events; }
    void removeEventListener(int32_t events) { m_eventListeners &= ~events; }
    bool hasEventListener(int32_t events) const { return (m_eventListeners & events) != 0; }
    // The text of the first text-event area that contains the point; null outside every area.
    const std::string* getTextEventAt(const Point& point) const;

    // --- event handlers -------------------------------------------------------------------
    // Each raises the script field of its name. Those with a result return the script's
    // "handled" answer; the UI stops offering an event at the first true.
    // Reads the keys of a style node; this base reads none.
    virtual void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason);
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

protected:
    // The keys of a style node that the widget's own class reads, after the common ones.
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
    // Recomputes all state bits, lowest first.
    void updateStates();
    // Helpers of the tree operations.
    void renumberChildren(size_t from, size_t to);
    bool isAncestorOrSelf(const UIWidget* widget) const;
    bool refuseChild(const UIWidgetPtr& child, std::string_view verb);
    void placeChild(const UIWidgetPtr& child, size_t position, bool appended);
    void viaParent(void (UIWidget::*operation)(UIWidgetPtr));
    void updateHoverUnderPointer() const;
    void setParentField(const UIWidgetPtr& child);
    void clearParentField(const UIWidgetPtr& child);
    UILayoutPtr ensureLayout();
    // The geometry and move tasks of setRect and move.
    void queueGeometryEvent();
    void runGeometryEvent();
    void runMove();
    void takeFocusOnFirstStyle();
    template<typename Match>
    void collectChildrenByPos(const Point& point, const Match& match, UIWidgetList& found) const;
    static bool qualifiesForFocus(const UIWidgetPtr& child);
    void focusFirstQualifying(const std::vector<UIWidgetPtr>& candidates, Fw::FocusReason reason);

    // The HTML node operations; each does nothing unless both widgets have a node.
    void htmlInsertChildNode(const UIWidgetPtr& child, size_t index);
    void htmlRemoveChildNode(const UIWidgetPtr& child);
    void htmlMoveChildNode(const UIWidgetPtr& child, size_t index);
    void htmlRebuildChildNodes();
    void updateHtmlAncestors(bool scheduleAlignment);

    // What a layout pass reads and writes comes first, together, so that placing a widget
    // touches few cache lines.
    uint64_t m_flags = PropEnabled | PropVisible | PropFocusable | PropFirstOnStyle;
    Rect m_rect;
    EdgeSizes m_margin;
    EdgeSizes m_padding;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    Point m_virtualOffset;
    // 32 bits, so that positions stay right past 32767 children.
    int32_t m_childIndex = -1;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    UIWidgetPtr m_parent;
    UILayoutPtr m_layout;
    // While a geometry event or a move is pending: the rectangle the next event reports as old.
    Rect m_rectBeforeChange;
    // While a move is pending: the rectangle before the first move.
    Rect m_rectBeforeMove;
    int32_t m_states = 0;

    std::string m_id;
    std::string m_htmlId;
    UIWidgetList m_children;
    HtmlNodePtr m_htmlNode;
    WYMLNodePtr m_style;
    std::string m_source;
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    bool m_inDocumentFlow = true;
    absl::flat_hash_map<std::string, UIWidgetPtr> m_childrenById;
    absl::flat_hash_map<std::string, DestroyCallback> m_destroyCallbacks;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    PainterShaderProgramPtr m_shader;

    // Input: the double-click timer (stopped until the first left press) and the position of
    // the last left press; the text-event listeners and their hit areas.
    Timer m_clickTimer;
    Point m_lastClickPosition;
    int32_t m_autoRepeatDelay = 500;
    int32_t m_eventListeners = 0;
    std::vector<std::pair<Rect, std::string>> m_textEventAreas;
    // The keys the condition blocks contributed at the last state-style update.
    WYMLNodePtr m_stateStyle;
    // The style's condition blocks, read at the first state-style update after the style was set.
    struct StateConditions;
    static std::shared_ptr<const StateConditions> readStateConditions(const WYMLNodePtr& style);
    std::shared_ptr<const StateConditions> m_stateConditions;
};
