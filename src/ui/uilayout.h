#pragma once

#include <cstddef>
#include <cstdint>

#include "core/geometry.h"
#include "script/luaobject.h"
#include "ui/uideclarations.h"

// The base of every layout: places the children of one widget, its parent widget. It owns the
// update protocol: an update runs at once unless updates are suspended, and an update asked
// for while one runs becomes one deferred update.
//
// The layout holds its parent widget and the widget holds its layout; the widget's destroy
// (or the replacement of the layout) breaks the cycle by clearing the parent widget.
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget);
    ~UILayout() override;

    // Places the children now (skipped while suspended, deferred while an update runs).
    void update();
    // Places the children on the next dispatcher pass; at most one such update is queued.
    void updateLater();

    // Reads the layout's style keys.
    virtual void applyStyle(const WYMLNodePtr& styleNode);
    // A child was added to or removed from the parent widget.
    virtual void addWidget(const UIWidgetPtr& widget);
    virtual void removeWidget(const UIWidgetPtr& widget);
    // Whether removeWidget places the children at once (running the parent's handlers), rather
    // than later or not at all.
    virtual bool placesOnRemoval() const { return false; }

    // Suspends updates; calls nest, up to 255 outstanding.
    void disableUpdates();
    // Ends one suspension; never below none. Nothing is replayed.
    void enableUpdates();

    void setParent(UIWidgetPtr parentWidget);
    // True, once, when the child's rectangle is being set by this layout's own pass: the
    // change needs no further pass of this layout.
    bool takePlacedChild(const UIWidget* child)
    {
        if (m_placedChild != child)
            return false;
        m_placedChild = nullptr;
        return true;
    }
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }
    // Asks for the first lines of the layout, which an update reads first, ahead of a pass
    // over many widgets that each update their own layout.
    void prefetch() const
    {
        for (size_t offset = 0; offset < PREFETCHED; offset += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(this) + offset);
    }
    // Asks for the fields of the children an update places first, once the layout itself has
    // been fetched.
    virtual void prefetchChildren() const { }

    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }

    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

protected:
    // The bytes prefetch() asks for: the update protocol's fields and the first fields of the
    // anchor layout, the default one.
    static constexpr size_t PREFETCHED = 320;

    // Places the children; true when at least one child's rectangle changed.
    virtual bool internalUpdate() = 0;
    // Gives a child its rectangle; true when it changed.
    bool placeChild(UIWidget& child, const Rect& rect);
    // Gives the parent widget this height (or width), on the next dispatcher pass, when it has
    // another one now.
    void fitParentLater(int32_t length, bool vertical);

    uint8_t m_updateDisabled = 0;
    bool m_updating = false;
    bool m_updateScheduled = false;
    UIWidgetPtr m_parentWidget;
    // The child whose rectangle a pass is setting, until the child's layout update takes it.
    const UIWidget* m_placedChild = nullptr;
};
