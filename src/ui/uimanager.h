#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/geometry.h"
#include "platform/inputevent.h"
#include "ui/uideclarations.h"

class ScheduledEvent;

// The widget tree's owner: holds the root, routes input events to the widgets, keeps the style
// registry and builds widgets from style and layout files. Everything runs on the script thread.
//
// The code is split by concern: uimanager.cpp (life cycle, receivers, destruction),
// uimanagerinput.cpp (input routing, hover, press and drag), uimanagerstyles.cpp (the style
// registry and the wyui loaders).
class UIManager
{
public:
    // Makes the root widget ("root"), the receiver of all input, and lets the statistics report
    // the tree.
    void init();
    // Destroys the whole tree and forgets every widget and style.
    void terminate();

    // Fills the foreground pool with the widget tree's drawing (logic side).
    void render();

    // --- input -------------------------------------------------------------------------------
    // Routes one event: keys down the keyboard receiver's focus chain, the mouse to the widgets
    // under the pointer inside the mouse receiver. Unknown types are ignored.
    void inputEvent(const InputEvent& event);
    // Replaces the pressed widget; the old one is clicked when clicks are allowed, it is enabled
    // and the point lies inside it.
    void updatePressedWidget(const UIWidgetPtr& newPressed, const Point& clickedPos, bool allowClicks);
    // The same for widgets of HTML documents, pressed together; the old ones are clicked from
    // the last to the first.
    void updatePressedWidgets(const UIWidgetList& newPressed, const Point& clickedPos, bool allowClicks);
    // Ends the current drag, offering the drop to the widgets under the point (none at (0, 0)),
    // then tries to start dragging the given widget. True when the drop was accepted or a new
    // drag started.
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos);
    // Re-evaluate the hovered widget and the hovered text span, at once or once on a later pass.
    void updateHoveredWidget(bool now = false);
    void updateHoveredText(bool now = false);
    void refreshHoveredWidget();
    void refreshHoveredText();

    // The pointer position that routing and widgets compare with rectangles: the window's
    // current input record, unless a reader was set (tests set one to run without a window).
    Point getPointerPosition() const;
    void setPointerPositionReader(std::function<Point()> reader) { m_pointerPositionReader = std::move(reader); }

    // Whether destroyed widgets are checked for leftover references: while module auto-reload
    // is on, unless a query was set (tests set one, since auto-reload cannot be switched off).
    void setReferenceCheckQuery(std::function<bool()> query) { m_referenceCheckQuery = std::move(query); }

    // Set by the grab operations of the widgets; null gives the role back to the root.
    void setMouseReceiver(const UIWidgetPtr& widget);
    void setKeyboardReceiver(const UIWidgetPtr& widget);

    // --- styles and layout files ----------------------------------------------------------
    // "wyui" files hold "Name < Base" style declarations ("#Name" for a unique style) and, in a
    // layout file, one main widget. They are code-bearing: "!", "@" and "&" keys run Lua, so
    // they must never be built from outside text.
    //
    // Reads the style declarations of a file; with variants, then those of
    // "<device>.<base name>.wyui" and "<os>.<base name>.wyui". False (with the error logged)
    // when the file fails; the styles before the failing one stay registered.
    bool importStyle(const std::string& fileName, bool variants = false);
    // Registers one "Name < Base" declaration; throws on a bad tag or an undefined base, and
    // then registers nothing.
    void importStyleFromWYML(const WYMLNodePtr& styleNode);
    // The style registered under the exact name or its all-lower-case form; a name beginning
    // with "UI" that is not registered becomes a style of the script class of that name.
    WYMLNodePtr getStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);
    void clearStyles() { m_styles.clear(); }
    // Builds the main widget of a layout file (replaced by the one of the device's and then
    // the operating system's variant file, when those exist) under the parent; null, with the
    // error logged, when the file fails or has no main widget.
    UIWidgetPtr loadUI(const std::string& fileName, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(std::string_view text, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& fileName) { return loadUI(fileName, m_rootWidget); }
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Creates the widget of a declaration and its children; throws on errors, leaving the
    // widgets already attached where they are. A style may name itself among its children, so
    // declarations nest at most MAX_WIDGET_NESTING deep.
    static constexpr int MAX_WIDGET_NESTING = 100;
    UIWidgetPtr createWidgetFromWYML(const WYMLNodePtr& widgetNode, const UIWidgetPtr& parent);

    // --- widgets ------------------------------------------------------------------------------
    // Told by every widget at the end of its destruction.
    void onWidgetDestroy(const UIWidgetPtr& widget);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    const UIWidgetList& getHoveredWidgets() const { return m_hoveredWidgets; }
    const UIWidgetList& getPressedWidgets() const { return m_pressedWidgets; }
    const std::string& getHoveredText() const { return m_hoveredText; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

private:
    void scheduleReferenceCheck();
    void registerStyle(const std::string& name, const WYMLNodePtr& style);
    // Imports the style declarations of a document in order and hands its main widget
    // declaration over when it comes; throws for a second one.
    void readLayout(const WYMLNodePtr& document, const std::function<void(const WYMLNodePtr&)>& onMainWidget);
    // The main widget declaration of a document (null without one), its styles imported.
    WYMLNodePtr readMainWidget(const WYMLNodePtr& document);
    // The main widget of a layout's variant file, or null; a missing or broken file is logged
    // at fine level.
    WYMLNodePtr readVariant(const std::string& fileName, const std::string& shortName, bool device);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    UIWidgetList m_hoveredWidgets;
    UIWidgetList m_pressedWidgets;
    bool m_hoverUpdateScheduled = false;
    // Hover under a pointer that stands still (uimanagerinput.cpp): the rectangle each hovered
    // widget had when it took the hover, and the widgets that then lost it by moving or
    // resizing away from the pointer. Those are not hovered again until the pointer moves or
    // other input comes, so that a hover style that moves its widget away settles.
    struct HoverRecord
    {
        std::weak_ptr<UIWidget> widget;
        Rect rect;
    };
    std::vector<HoverRecord> m_hoverRects;
    std::vector<std::weak_ptr<UIWidget>> m_movedAwayWidgets;
    Point m_stillPointer;
    bool m_drawDebugBoxes = false;
    int m_widgetNesting = 0;
    bool m_textHoverUpdateScheduled = false;
    absl::flat_hash_map<std::string, WYMLNodePtr> m_styles;
    std::string m_hoveredText;
    UIWidgetList m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
    std::function<Point()> m_pointerPositionReader;
    std::function<bool()> m_referenceCheckQuery;
};

extern UIManager g_ui;
