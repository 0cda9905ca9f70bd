// Widgets of HTML documents keep their nodes in the widget order. Every operation here does
// nothing for a widget without a node.
#include <algorithm>

#include "html/htmlnode.h"
#include "ui/uiwidget.h"

void UIWidget::htmlInsertChildNode(const UIWidgetPtr& child, size_t index)
{
    if (m_htmlNode && child->m_htmlNode)
        m_htmlNode->insertChild(child->m_htmlNode, std::min(index, m_htmlNode->getChildren().size()));
}

void UIWidget::htmlRemoveChildNode(const UIWidgetPtr& child)
{
    if (m_htmlNode && child->m_htmlNode)
        m_htmlNode->removeChild(child->m_htmlNode);
}

void UIWidget::htmlMoveChildNode(const UIWidgetPtr& child, size_t index)
{
    htmlRemoveChildNode(child);
    htmlInsertChildNode(child, index);
}

void UIWidget::htmlRebuildChildNodes()
{
    if (!m_htmlNode)
        return;
    m_htmlNode->clearChildren();
    for (const UIWidgetPtr& child : m_children)
        if (child->m_htmlNode)
            m_htmlNode->insertChild(child->m_htmlNode, m_htmlNode->getChildren().size());
}

// Re-fits the content-sized ancestors once CSS sizes are read; nothing to do before that.
void UIWidget::updateHtmlAncestors(bool)
{
}
