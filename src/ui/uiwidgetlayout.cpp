#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "script/luavaluecasts.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// A size within the limits: at least the minimum (never below 0), at most the maximum (none
// when negative). A minimum above the maximum gives the maximum.
int64_t limitSize(int64_t size, int32_t minimum, int32_t maximum)
{
    size = std::max<int64_t>(size, std::max(minimum, 0));
    return maximum < 0 ? size : std::min<int64_t>(size, maximum);
}

} // namespace

// --- rectangle ----------------------------------------------------------------------------------

bool UIWidget::setRect(const Rect& rect)
{
    Rect limited = rect;
    if (m_minSize != Size(-1, -1) || m_maxSize != Size(-1, -1)) {
        // Sizes are taken in 64 bits, so that extreme edges cannot overflow; the edges wrap to
        // 32 bits as the rest of the geometry does.
        const int64_t width = limitSize(int64_t{rect.x2} - rect.x1 + 1, m_minSize.width(), m_maxSize.width());
        const int64_t height = limitSize(int64_t{rect.y2} - rect.y1 + 1, m_minSize.height(), m_maxSize.height());
        limited.x2 = static_cast<int32_t>(rect.x1 + width - 1);
        limited.y2 = static_cast<int32_t>(rect.y1 + height - 1);
    }
    if (limited == m_rect)
        return false;

    if (!hasProp(PropGeometryEventPending) && !hasProp(PropMovePending))
        m_rectBeforeChange = m_rect;
    const bool resized = limited.width() != m_rect.width() || limited.height() != m_rect.height();
    m_rect = limited;
    updateLayout();
    // The top elements of a page in a widget outside HTML are sized against it as elements are
    // against the element that holds them: a page in a resized panel reflows.
    if (resized && !isOnHtml() &&
        std::any_of(m_children.begin(), m_children.end(), [](const UIWidgetPtr& child) { return child->isOnHtml(); }))
        passHtmlSizeToChildren(m_rect.width(), m_rect.height());
    queueGeometryEvent();
    return true;
}

void UIWidget::queueGeometryEvent()
{
    if (hasProp(PropGeometryEventPending))
        return;
    setProp(PropGeometryEventPending, true);
    g_dispatcher.deferEvent([self = selfPtr()] { self->runGeometryEvent(); });
}

void UIWidget::runGeometryEvent()
{
    setProp(PropGeometryEventPending, false);
    const Rect oldRect = m_rectBeforeChange;
    // A move still pending reports later, from what this event reports now.
    if (hasProp(PropMovePending))
        m_rectBeforeChange = m_rect;
    const Rect newRect = m_rect;
    if (newRect == oldRect)
        return;

    if (newRect.contains(g_ui.getPointerPosition()))
        g_ui.updateHoveredWidget(false);
    static const HotField widthChange("onWidthChange"), heightChange("onHeightChange"), resize("onResize");
    if (newRect.width() != oldRect.width() && !isKnownMissing(widthChange))
        invokeLuaField(widthChange.view(), newRect.width(), oldRect.width());
    if (newRect.height() != oldRect.height() && !isKnownMissing(heightChange))
        invokeLuaField(heightChange.view(), newRect.height(), oldRect.height());
    if (!isKnownMissing(resize))
        invokeLuaField(resize.view(), oldRect, newRect);
    // A flex container on HTML places its items, and a text takes its parent's width, in their
    // own passes, which a size set outside the passes (a size limit, a style) does not queue.
    if (m_htmlNode && newRect.size() != oldRect.size()) {
        scheduleHtmlFlexLayout();
        // Scheduling runs no script and changes no list: no copy of the list needed.
        for (const UIWidgetPtr& child : m_children) {
            if (child->isHtmlTextWidget()) {
                child->scheduleHtmlTask(PropHtmlLayoutTask);
                child->scheduleHtmlTask(PropHtmlAlignmentTask);
            }
        }
    }
    onGeometryChange(oldRect, newRect);
}

void UIWidget::resize(int32_t width, int32_t height) { setRect(Rect(m_rect.topLeft(), Size(width, height))); }

void UIWidget::move(int32_t x, int32_t y)
{
    if (Point(x, y) == m_rect.topLeft())
        return;
    if (!hasProp(PropMovePending)) {
        if (!hasProp(PropGeometryEventPending))
            m_rectBeforeChange = m_rect;
        m_rectBeforeMove = m_rect;
        setProp(PropMovePending, true);
        g_dispatcher.deferEvent([self = selfPtr()] { self->runMove(); });
    }
    m_rect.moveTo(x, y);
}

// The layouts and the geometry event of all moves since the task was queued, as one change.
// Moving there and back does nothing.
void UIWidget::runMove()
{
    setProp(PropMovePending, false);
    if (m_rect == m_rectBeforeMove)
        return;
    updateLayout();
    queueGeometryEvent();
}

void UIWidget::bindRectToParent()
{
    if (isDestroyed())
        return;
    Rect rect = m_rect;
    if (const UIWidgetPtr parent = m_parent) {
        const Rect bounds = parent->getPaddingRect();
        if (!rect.isNull() && !bounds.isNull()) {
            if (rect.right() > bounds.right())
                rect.translate(bounds.right() - rect.right(), 0);
            if (rect.bottom() > bounds.bottom())
                rect.translate(0, bounds.bottom() - rect.bottom());
            if (rect.left() < bounds.left())
                rect.translate(bounds.left() - rect.left(), 0);
            if (rect.top() < bounds.top())
                rect.translate(0, bounds.top() - rect.top());
        }
    }
    setRect(rect);
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (const UILayoutPtr layout = m_layout)
        layout->update();
}

// --- size limits --------------------------------------------------------------------------------

void UIWidget::setMinWidth(int32_t width)
{
    m_minSize.setWidth(width);
    setRect(m_rect);
}

void UIWidget::setMaxWidth(int32_t width)
{
    m_maxSize.setWidth(width);
    setRect(m_rect);
}

void UIWidget::setMinHeight(int32_t height)
{
    m_minSize.setHeight(height);
    setRect(m_rect);
}

void UIWidget::setMaxHeight(int32_t height)
{
    m_maxSize.setHeight(height);
    setRect(m_rect);
}

void UIWidget::setMinSize(const Size& size)
{
    m_minSize = size;
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& size)
{
    m_maxSize = size;
    setRect(m_rect);
}

// --- margins and paddings -------------------------------------------------------------------------
// Every setter updates, even when the value stays: scripts use them to relayout. A margin set
// in pixels is no longer automatic.

void UIWidget::setMargin(int32_t margin)
{
    m_margin = {margin, margin, margin, margin};
    m_marginLeftAuto = m_marginRightAuto = false;
    updateParentFlexLayout();
}

void UIWidget::setMarginHorizontal(int32_t margin)
{
    m_margin.right = m_margin.left = margin;
    m_marginLeftAuto = m_marginRightAuto = false;
    updateParentFlexLayout();
}

void UIWidget::setMarginVertical(int32_t margin)
{
    m_margin.top = m_margin.bottom = margin;
    updateParentFlexLayout();
}

void UIWidget::setMarginTop(int32_t margin)
{
    m_margin.top = margin;
    updateParentFlexLayout();
}

void UIWidget::setMarginRight(int32_t margin)
{
    m_margin.right = margin;
    m_marginRightAuto = false;
    updateParentFlexLayout();
}

void UIWidget::setMarginBottom(int32_t margin)
{
    m_margin.bottom = margin;
    updateParentFlexLayout();
}

void UIWidget::setMarginLeft(int32_t margin)
{
    m_margin.left = margin;
    m_marginLeftAuto = false;
    updateParentFlexLayout();
}

void UIWidget::setPadding(int32_t padding)
{
    m_padding = {padding, padding, padding, padding};
    updateLayout();
}

void UIWidget::setPaddingHorizontal(int32_t padding)
{
    m_padding.right = m_padding.left = padding;
    updateLayout();
}

void UIWidget::setPaddingVertical(int32_t padding)
{
    m_padding.top = m_padding.bottom = padding;
    updateLayout();
}

void UIWidget::setPaddingTop(int32_t padding)
{
    m_padding.top = padding;
    updateLayout();
}

void UIWidget::setPaddingRight(int32_t padding)
{
    m_padding.right = padding;
    updateLayout();
}

void UIWidget::setPaddingBottom(int32_t padding)
{
    m_padding.bottom = padding;
    updateLayout();
}

void UIWidget::setPaddingLeft(int32_t padding)
{
    m_padding.left = padding;
    updateLayout();
}

// --- derived rectangles ---------------------------------------------------------------------------

Rect UIWidget::getPaddingRect() const
{
    return Rect::fromEdges(m_rect.x1 + m_padding.left, m_rect.y1 + m_padding.top, m_rect.x2 - m_padding.right,
                           m_rect.y2 - m_padding.bottom);
}

Rect UIWidget::getMarginRect() const
{
    return Rect::fromEdges(m_rect.x1 - m_margin.left, m_rect.y1 - m_margin.top, m_rect.x2 + m_margin.right,
                           m_rect.y2 + m_margin.bottom);
}

Rect UIWidget::getChildrenRect() const
{
    Rect united;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->hasProp(PropVisible) || !child->m_rect.isValid())
            continue;
        const Rect margins = child->getMarginRect();
        united = united.isValid() ? Rect::fromEdges(std::min(united.x1, margins.x1), std::min(united.y1, margins.y1),
                                                    std::max(united.x2, margins.x2), std::max(united.y2, margins.y2))
                                  : margins;
    }
    const Rect padding = getPaddingRect();
    if (!united.isValid())
        return padding;
    united.setWidth(std::max(united.width(), padding.width()));
    united.setHeight(std::max(united.height(), padding.height()));
    return united;
}

// --- layout ---------------------------------------------------------------------------------------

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
    // A rectangle that the parent's layout is setting in its pass asks that layout for nothing
    // more: the pass already takes it into account. Any other change (made by scripts the
    // pass runs too) asks for one deferred pass.
    // No references are taken here: the layout holds itself and its widget while it updates,
    // and the parent is read again afterwards, since the update may have moved this widget.
    const bool placedByParent = m_parent && m_parent->m_layout && m_parent->m_layout->takePlacedChild(this);
    if (m_layout)
        m_layout->update();
    if (!placedByParent && m_parent && m_parent->m_layout)
        m_parent->m_layout->updateLater();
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

// --- anchors --------------------------------------------------------------------------------------

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent)
        return nullptr;
    const UILayoutPtr& layout = m_parent->m_layout;
    if (!layout || !layout->isUIAnchorLayout())
        return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(layout);
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(selfPtr(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge) { addAnchor(anchoredEdge, "none", Fw::AnchorNone); }

void UIWidget::centerIn(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->centerIn(selfPtr(), hookedWidgetId);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::fill(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->fill(selfPtr(), hookedWidgetId);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->removeAnchors(selfPtr());
}

void UIWidget::updateAnchoredLayout()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->clearAnchors(selfPtr());
}

// Asked of every child on each geometry change of its parent: the layout is read in place.
bool UIWidget::isAnchored() const
{
    const UILayout* layout = m_parent ? m_parent->m_layout.get() : nullptr;
    return layout && layout->isUIAnchorLayout() && static_cast<const UIAnchorLayout*>(layout)->hasAnchors(this);
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const
{
    std::vector<Fw::AnchorEdge> edges;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        if (const UIAnchorGroupPtr group = layout->getAnchorGroup(this))
            for (const UIAnchorPtr& anchor : group->getAnchors())
                edges.push_back(anchor->getAnchoredEdge());
    return edges;
}

Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchoredEdge) const
{
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        if (const UIAnchorGroupPtr group = layout->getAnchorGroup(this))
            for (const UIAnchorPtr& anchor : group->getAnchors())
                if (anchor->getAnchoredEdge() == anchoredEdge)
                    return anchor->getHookedEdge();
    return Fw::AnchorNone;
}
