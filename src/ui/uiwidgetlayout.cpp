#include "core/stdext/exception.h"
#include "ui/uianchorlayout.h"
#include "ui/uiwidget.h"

bool UIWidget::setRect(const Rect& rect)
{
    if (rect == m_rect)
        return false;
    m_rect = rect;
    return true;
}

void UIWidget::setLayout(UILayoutPtr layout)
{
    if (!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");

    // Both layouts stay quiet while the children move over; the new one places them at the
    // next layout update.
    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout)
        oldLayout->disableUpdates();
    layout->setParent(selfPtr());
    layout->disableUpdates();

    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    layout->enableUpdates();
    m_layout = std::move(layout);
}

void UIWidget::updateLayout()
{
    if (isDestroyed())
        return;
    if (const UILayoutPtr layout = m_layout)
        layout->update();
    if (const UIWidgetPtr parent = m_parent; parent && parent->m_layout)
        parent->m_layout->updateLater();
}

void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->updateLayout();
    else
        updateLayout();
}

UILayoutPtr UIWidget::ensureLayout()
{
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(selfPtr());
    return m_layout;
}
