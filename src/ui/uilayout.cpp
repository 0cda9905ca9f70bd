/*
 * Places one widget's children through the subclass's internalUpdate, then calls the parent's
 * onLayoutUpdate handler. An update asked for during a running pass becomes one deferred run, and
 * the suspension counter blocks both the immediate and the deferred path. placeChild marks the
 * child being placed, so that the child's own handling can tell through takePlacedChild that the
 * change came from this pass.
 */
#include "ui/uilayout.h"

#include <limits>

#include "core/eventdispatcher.h"
#include "ui/uiwidget.h"

UILayout::UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) { }

UILayout::~UILayout() = default;

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled > 0)
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    // The parent may drop this layout from its handler: hold both until the update ends.
    const UILayoutPtr self = static_self_cast<UILayout>();
    const UIWidgetPtr parent = m_parentWidget;
    m_updating = true;
    internalUpdate();
    parent->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if (m_updateDisabled > 0 || m_updateScheduled || !m_parentWidget)
        return;
    g_dispatcher.deferEvent([self = static_self_cast<UILayout>()] {
        // The flag is cleared before the update runs, so that handlers inside the update can queue
        // another deferred run.
        self->m_updateScheduled = false;
        self->update();
    });
    m_updateScheduled = true;
}

bool UILayout::placeChild(UIWidget& child, const Rect& rect)
{
    // The mark lasts only for the setRect call and is cleared afterwards, whether or not the child
    // took it.
    m_placedChild = &child;
    const bool changed = child.setRect(rect);
    m_placedChild = nullptr;
    return changed;
}

void UILayout::fitParentLater(int32_t length, bool vertical)
{
    const UIWidgetPtr& parent = m_parentWidget;
    if (!parent || length == (vertical ? parent->getHeight() : parent->getWidth()))
        return;
    // The lambda holds its own pointer to the parent, which keeps it alive until the event runs.
    // The new size is laid on the rectangle the parent has at that time, keeping its top-left
    // corner.
    g_dispatcher.deferEvent([parent = parent, length, vertical] {
        const Rect rect = parent->getRect();
        parent->setRect(vertical ? Rect(rect.topLeft(), Size(rect.width(), length))
                                 : Rect(rect.topLeft(), Size(length, rect.height())));
    });
}

void UILayout::applyStyle(const WYMLNodePtr&) { }

void UILayout::addWidget(const UIWidgetPtr&) { }

void UILayout::removeWidget(const UIWidgetPtr&) { }

void UILayout::disableUpdates()
{
    // Stops at the top instead of wrapping to "enabled".
    if (m_updateDisabled < std::numeric_limits<uint8_t>::max())
        ++m_updateDisabled;
}

void UILayout::enableUpdates()
{
    if (m_updateDisabled > 0)
        --m_updateDisabled;
}

void UILayout::setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
