// Widgets of HTML documents keep their nodes in the widget order (every node operation does
// nothing for a widget without a node); the display, offsets and placement the HTML passes read.
#include <algorithm>
#include <string>

#include "core/stdext/string.h"
#include "html/htmlnode.h"
#include "ui/uitranslator.h"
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

// --- display, offsets and placement -------------------------------------------------------------

void UIWidget::setDisplay(DisplayType display)
{
    const auto old = static_cast<DisplayType>(m_display);
    if (display == old)
        return;
    m_display = display;
    if (display == DisplayNone)
        setVisible(false);
    else if (old == DisplayNone)
        setVisible(true);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

// The saved kind is taken only from a displayed widget: a second false in a row must not save
// none over it, or the next true could never show the widget again.
void UIWidget::setConditionIf(bool condition)
{
    const auto current = static_cast<DisplayType>(m_display);
    DisplayType target = DisplayNone;
    if (condition) {
        if (current != DisplayNone)
            return;
        target = static_cast<DisplayType>(m_savedDisplay);
    } else if (current != DisplayNone) {
        m_savedDisplay = current;
    }
    if (target == current)
        return;
    m_display = target;
    if (target == DisplayNone)
        setVisible(false);
    else if (current == DisplayNone)
        setVisible(true);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

namespace {

std::string normalizedCssText(std::string_view text)
{
    std::string normalized(text);
    stdext::trim(normalized);
    stdext::tolower(normalized);
    return normalized;
}

} // namespace

void UIWidget::setHtmlOffset(std::string_view side, std::string_view text)
{
    static constexpr std::string_view sides[] = {"top", "right", "bottom", "left"};
    const auto it = std::find(std::begin(sides), std::end(sides), side);
    if (it == std::end(sides))
        return;
    const std::string normalized = normalizedCssText(text);
    const HtmlSizeUnit unit = parseHtmlSizeUnit(normalized);
    const int number = parseHtmlSizeNumber(normalized, unit);
    m_htmlOffsets[it - std::begin(sides)] = {unit, static_cast<int16_t>(number), true};
}

void UIWidget::setHtmlOffsetPixels(HtmlSide side, int32_t value)
{
    m_htmlOffsets[static_cast<int>(side)] = {HtmlSizeUnit::Px, static_cast<int16_t>(value), true};
    scheduleHtmlTask(PropHtmlLayoutTask);
    scheduleHtmlTask(PropHtmlAlignmentTask);
    updateLayout();
}

void UIWidget::setHtmlLineHeight(std::string_view text)
{
    const std::string normalized = normalizedCssText(text);
    const HtmlSizeUnit unit = parseHtmlSizeUnit(normalized);
    const auto number = static_cast<int16_t>(parseHtmlSizeNumber(normalized, unit));
    m_htmlLineHeight = {unit, number, number, 0, true};
}

void UIWidget::setPlacement(const std::string& placement)
{
    m_placement = Fw::translatePlacement(placement);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

// The queue that runs the passes comes with the HTML layer; until then a widget on HTML only
// remembers what is pending.
void UIWidget::scheduleHtmlTask(FlagProp task)
{
    if (!isOnHtml() || (task != PropHtmlLayoutTask && task != PropHtmlAlignmentTask))
        return;
    setProp(task, true);
}

// --- the document helpers -----------------------------------------------------------------------
// Only widgets built from HTML belong to a document; building from HTML comes with the HTML
// layer, so for every other widget these find nothing and insert nothing.

UIWidgetPtr UIWidget::insert(int32_t, const std::string&)
{
    return nullptr;
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    return insert(-1, html);
}

UIWidgetPtr UIWidget::prepend(const std::string& html)
{
    return insert(1, html);
}

// Without a document there is nothing to replace the children with, so they stay.
UIWidgetPtr UIWidget::html(const std::string& html)
{
    if (!isOnHtml())
        return nullptr;
    destroyChildren();
    return append(html);
}

uint64_t UIWidget::remove(const std::string& selector)
{
    uint64_t count = 0;
    for (const UIWidgetPtr& widget : querySelectorAll(selector)) {
        widget->destroy();
        ++count;
    }
    return count;
}

std::vector<UIWidgetPtr> UIWidget::querySelectorAll(const std::string&)
{
    return {};
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector)
{
    std::vector<UIWidgetPtr> found = querySelectorAll(selector);
    return found.empty() ? nullptr : found.front();
}
