// The HTML layout pass: sizes of widgets on HTML from their size texts, their content and
// their containing block. Places come from the alignment pass (uiwidgethtmlalign.cpp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "html/htmlnode.h"
#include "ui/uihtmllayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Dirty and not yet applied in this round.
bool isStale(const HtmlSizeSpec& axisSize, uint32_t generation)
{
    return axisSize.dirty && axisSize.stamp != generation;
}

bool isRelative(HtmlSizeUnit unit)
{
    return unit == HtmlSizeUnit::Auto || unit == HtmlSizeUnit::Percent || unit == HtmlSizeUnit::FitContent;
}

bool isAutomatic(HtmlSizeUnit unit) { return unit == HtmlSizeUnit::Auto || unit == HtmlSizeUnit::FitContent; }

int32_t percentOf(int32_t percent, int32_t base) { return static_cast<int32_t>(std::lround(percent / 100.0 * base)); }

// An axis of a rectangle counts as laid out once it spans at least one pixel.
int32_t validWidth(const Rect& rect) { return rect.x2 >= rect.x1 ? rect.width() : -1; }

int32_t validHeight(const Rect& rect) { return rect.y2 >= rect.y1 ? rect.height() : -1; }

// Keeps a widget's pass from running again inside itself: an absolute box runs its
// containing block's pass, which runs the pass of its absolute children.
class PassGuard
{
public:
    explicit PassGuard(UIWidget* widget) : m_widget(widget)
    {
        m_entered = std::find(active().begin(), active().end(), widget) == active().end();
        if (m_entered)
            active().push_back(widget);
    }
    ~PassGuard()
    {
        if (m_entered)
            active().erase(std::find(active().begin(), active().end(), m_widget));
    }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;
    bool entered() const { return m_entered; }

private:
    static std::vector<UIWidget*>& active()
    {
        static std::vector<UIWidget*> widgets;
        return widgets;
    }
    UIWidget* m_widget;
    bool m_entered;
};

// A parent's children pushed onto a stack of held widgets, popped again when the holder goes.
struct HeldChildren
{
    HeldChildren(std::vector<UIWidgetPtr>& stack, const UIWidgetList& children) : stack(stack), first(stack.size())
    {
        stack.insert(stack.end(), children.begin(), children.end());
        end = stack.size();
    }
    ~HeldChildren() { stack.resize(first); }
    HeldChildren(const HeldChildren&) = delete;
    HeldChildren& operator=(const HeldChildren&) = delete;

    std::vector<UIWidgetPtr>& stack;
    size_t first;
    size_t end = 0;
};

} // namespace

bool UIWidget::isHtmlTextWidget() const
{
    return m_htmlNode && (m_htmlNode->type == HtmlNodeType::Text || m_htmlNode->inheritsText());
}

void UIWidget::applyHtmlLayoutSize(bool width, int32_t size)
{
    Rect rect = m_rect;
    if (width)
        rect.setWidth(size);
    else
        rect.setHeight(size);
    const bool changed = setRect(rect);
    HtmlSizeSpec& axisSize = width ? m_htmlWidth : m_htmlHeight;
    axisSize.applied = static_cast<int16_t>(std::clamp(size, -32768, 32767));
    axisSize.stamp = getHtmlLayoutGeneration();
    axisSize.dirty = false;
    // The content-sized boxes around it measure again, in the next round.
    if (changed)
        refreshFitContentAncestors(false);
}

UIWidgetPtr UIWidget::getHtmlContainingBlock() const
{
    UIWidgetPtr top;
    for (UIWidgetPtr ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor->m_positionType != css::Position::Static)
            return ancestor;
        top = ancestor;
    }
    // As the viewport is in CSS: the UI root, or the top of a tree not under it.
    const UIWidgetPtr& root = g_ui.getRootWidget();
    return root && top == root ? root : top;
}

void UIWidget::updateHtmlLayout()
{
    if (!m_inDocumentFlow || !m_parent || !m_htmlNode)
        return;
    const PassGuard guard(this);
    if (!guard.entered())
        return;
    const uint32_t generation = getHtmlLayoutGeneration();

    if (isHtmlTextWidget()) {
        const Rect before = m_rect;
        setTextVerticalAutoResize(true);
        Rect rect = m_rect;
        // A text along a flex row is an item of its natural width, as the flex pass takes it.
        const bool flexRowItem = (m_parent->m_display == DisplayFlex || m_parent->m_display == DisplayInlineFlex) &&
                                 css::isHorizontal(m_parent->m_flex.direction);
        // So does a text in a flex item of automatic width along a row: the item takes its
        // width from the text.
        const UIWidget* around = m_parent->m_parent.get();
        const bool automaticRowItem = around && html::isAutomaticSize(m_parent->m_htmlWidth) &&
                                      m_parent->m_positionType != css::Position::Absolute &&
                                      (around->m_display == DisplayFlex || around->m_display == DisplayInlineFlex) &&
                                      css::isHorizontal(around->m_flex.direction) &&
                                      m_parent->m_flex.basis.unit == FlexBasis::Unit::Auto;
        if (m_parent->m_htmlWidth.unit == HtmlSizeUnit::FitContent || flexRowItem || automaticRowItem) {
            // The text sizes its parent: it keeps its natural lines.
            setTextWrap(false);
            setTextHorizontalAutoResize(true);
            rect.setWidth(std::max(0, m_naturalTextSize.width()));
        } else {
            setTextHorizontalAutoResize(false);
            rect.setWidth(m_parent->m_rect.width());
        }
        setRect(rect);
        updateText();
        if (m_rect.size() != before.size())
            refreshFitContentAncestors(false);
        return;
    }

    const bool absolute = m_positionType == css::Position::Absolute;
    const bool resolveWidth = isStale(m_htmlWidth, generation) &&
                              (m_htmlWidth.unit == HtmlSizeUnit::Auto || m_htmlWidth.unit == HtmlSizeUnit::Percent);
    const bool resolveHeight = isStale(m_htmlHeight, generation) && m_htmlHeight.unit == HtmlSizeUnit::Percent;
    if (resolveWidth || resolveHeight) {
        const UIWidgetPtr block = absolute ? getHtmlContainingBlock() : m_parent;
        int32_t width = -1;
        int32_t height = -1;
        if (block && resolveWidth && block->m_rect.width() >= 0)
            width = block->m_rect.width() - (absolute ? 0 : block->m_padding.left + block->m_padding.right);
        if (block && resolveHeight && block->m_rect.height() >= 0)
            height = block->m_rect.height() - (absolute ? 0 : block->m_padding.top + block->m_padding.bottom);
        if (width >= 0 || height >= 0)
            resolveHtmlRelativeSizes(width, height);
    }

    if (absolute) {
        const UIWidgetPtr block = getHtmlContainingBlock();
        if (!block)
            return;
        layoutHtmlAbsolute(block);
    }

    if (!m_children.empty()) {
        if ((isStale(m_htmlWidth, generation) && m_htmlWidth.unit == HtmlSizeUnit::FitContent) ||
            (isStale(m_htmlHeight, generation) && m_htmlHeight.unit == HtmlSizeUnit::FitContent)) {
            int32_t maxWidth = 0;
            int32_t totalHeight = 0;
            measureHtmlContent(maxWidth, totalHeight);
        }
        const uint8_t display = m_display;
        if (display == DisplayFlex || display == DisplayInlineFlex) {
            html::layoutFlex(*this);
        } else if (display == DisplayTable) {
            html::layoutTable(*this);
            html::computeAndApplyTableColumns(*this);
            return;
        } else if (display > DisplayTable && display <= DisplayTableCaption) {
            // The final column widths come with every table layout, so that a part's request
            // gives the same cells as the table's own.
            for (UIWidget* ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get()) {
                if (ancestor->m_display == DisplayTable) {
                    html::layoutTable(*ancestor);
                    html::computeAndApplyTableColumns(*ancestor);
                    break;
                }
            }
            return;
        } else {
            return;
        }
    }
    m_htmlWidth.dirty = false;
    m_htmlHeight.dirty = false;
}

void UIWidget::resolveHtmlRelativeSizes(int32_t width, int32_t height)
{
    const uint32_t generation = getHtmlLayoutGeneration();
    bool changed = false;
    if (width >= 0 && isStale(m_htmlWidth, generation)) {
        int32_t newWidth = -1;
        if (m_htmlWidth.unit == HtmlSizeUnit::Percent)
            newWidth = percentOf(m_htmlWidth.value, width);
        else if (m_htmlWidth.unit == HtmlSizeUnit::Auto)
            newWidth = width;
        if (newWidth >= 0) {
            applyHtmlLayoutSize(true, newWidth);
            width = newWidth;
            changed = true;
        }
    }
    if (height >= 0 && isStale(m_htmlHeight, generation) && m_htmlHeight.unit == HtmlSizeUnit::Percent) {
        const int32_t newHeight = percentOf(m_htmlHeight.value, height);
        applyHtmlLayoutSize(false, newHeight);
        height = newHeight;
        changed = true;
    }
    if (changed)
        passHtmlSizeToChildren(width, height);
}

void UIWidget::passHtmlSizeToChildren(int32_t width, int32_t height)
{
    // Sizes relative to this one follow it, even those resolved before, against its content
    // as in the child's own pass; text takes the new width and the lines break anew. An
    // absolute box sizes itself against its containing block in its own pass.
    const int32_t contentWidth = width >= 0 ? std::max(0, width - m_padding.left - m_padding.right) : -1;
    const int32_t contentHeight = height >= 0 ? std::max(0, height - m_padding.top - m_padding.bottom) : -1;
    // Resolving a child's sizes may run scripts that change the list, so the children are held
    // first: on a stack that the thread's passes share (the pass of a child's own children
    // stacks above and leaves it as it found it), since a copy of a long list would allocate and
    // free its blocks on every pass, and freeing them makes the allocator merge every small
    // block freed so far.
    static thread_local std::vector<UIWidgetPtr> held;
    const HeldChildren children(held, m_children);
    for (size_t i = children.first; i < children.end; ++i) {
        // The held entry keeps the child alive while the stack grows above it.
        UIWidget* const child = held[i].get();
        if (child->m_positionType == css::Position::Absolute) {
            child->scheduleHtmlTask(PropHtmlLayoutTask);
            continue;
        }
        const bool relativeWidth =
            child->m_htmlWidth.unit == HtmlSizeUnit::Auto || child->m_htmlWidth.unit == HtmlSizeUnit::Percent;
        const bool relativeHeight = child->m_htmlHeight.unit == HtmlSizeUnit::Percent;
        if (relativeWidth && !child->m_htmlWidth.dirty)
            child->storeHtmlSize(true, child->m_htmlWidth.given, child->m_htmlWidth.value);
        if (relativeHeight && !child->m_htmlHeight.dirty)
            child->storeHtmlSize(false, child->m_htmlHeight.given, child->m_htmlHeight.value);
        if (relativeWidth || relativeHeight)
            child->resolveHtmlRelativeSizes(contentWidth, contentHeight);
        // Text, flex containers and tables lay their content out in their own pass.
        const uint8_t display = child->m_display;
        if (child->isHtmlTextWidget() || display == DisplayFlex || display == DisplayInlineFlex ||
            display == DisplayTable)
            child->scheduleHtmlTask(PropHtmlLayoutTask);
        child->scheduleHtmlTask(PropHtmlAlignmentTask);
    }
}

void UIWidget::measureHtmlContent(int32_t& maxWidth, int32_t& totalHeight)
{
    const uint32_t generation = getHtmlLayoutGeneration();
    // Summed in 64 bits: extreme sizes and margins cannot overflow. The results stay below
    // 2^28, so that rectangles built from them cannot overflow either.
    int64_t total = 0;
    int64_t lineWidth = 0;
    int64_t lineHeight = 0;
    int64_t widest = 0;
    const auto closeLine = [&] {
        if (lineWidth > 0 || lineHeight > 0) {
            total += lineHeight;
            widest = std::max(widest, lineWidth);
            lineWidth = lineHeight = 0;
        }
    };
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (child->m_floatType != css::Float::None || child->m_positionType == css::Position::Absolute ||
            child->m_display == DisplayNone || !child->m_inDocumentFlow)
            continue;
        if (child->m_htmlNode && child->m_htmlNode->type == HtmlNodeType::Text)
            child->updateHtmlLayout();
        const HtmlSizeSpec& childWidth = child->m_htmlWidth;
        const HtmlSizeSpec& childHeight = child->m_htmlHeight;
        const bool measure = (validWidth(child->m_rect) < 0 && childWidth.applied < 0) ||
                             (validHeight(child->m_rect) < 0 && childHeight.applied < 0) ||
                             (isStale(childWidth, generation) && isRelative(childWidth.unit)) ||
                             (isStale(childHeight, generation) && isRelative(childHeight.unit)) ||
                             (child->m_display >= DisplayInline && child->m_display <= DisplayTableCaption);
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        if (measure && !child->m_children.empty())
            child->measureHtmlContent(contentWidth, contentHeight);
        const int32_t rectWidth = validWidth(child->m_rect);
        const int32_t rectHeight = validHeight(child->m_rect);
        int32_t width = rectWidth >= 0 ? (contentWidth > rectWidth ? contentWidth : rectWidth)
                                       : (childWidth.applied >= 0 ? childWidth.applied : contentWidth);
        // A text that fills this box is as wide as this box: counted so, the box measured from it
        // would grow by its own width on every pass. It counts its lines unwrapped, as content does.
        if (child->m_htmlNode && child->m_htmlNode->type == HtmlNodeType::Text &&
            !child->hasProp(PropTextHorizontalAutoResize))
            width = std::max(0, child->m_naturalTextSize.width());
        int32_t height = rectHeight >= 0 ? (contentHeight > rectHeight ? contentHeight : rectHeight)
                                         : (childHeight.applied >= 0 ? childHeight.applied : contentHeight);
        // Margins take room in the content as they do on screen.
        const int64_t outerWidth = int64_t{std::max(0, width)} + child->m_margin.left + child->m_margin.right;
        const int64_t outerHeight = int64_t{std::max(0, height)} + child->m_margin.top + child->m_margin.bottom;
        if (html::isBlockLevel(child->m_display)) {
            closeLine();
            total += outerHeight;
            widest = std::max(widest, outerWidth);
        } else {
            lineWidth += outerWidth;
            lineHeight = std::max(lineHeight, outerHeight);
        }
    }
    closeLine();
    const auto limited = [](int64_t value) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, 0, int64_t{1} << 28));
    };
    maxWidth = std::max(maxWidth, limited(widest));
    totalHeight = limited(int64_t{totalHeight} + total);

    if (isStale(m_htmlWidth, generation) && isRelative(m_htmlWidth.unit))
        applyHtmlLayoutSize(true, limited(widest + m_padding.left + m_padding.right));
    if (isStale(m_htmlHeight, generation) && isRelative(m_htmlHeight.unit))
        applyHtmlLayoutSize(false, limited(total + m_padding.top + m_padding.bottom));
}

// Offsets in pixels from the containing block's edges become this box's margins; automatic
// sizes fill the room between two offsets or fit the content. The style's own margins are
// kept apart from those the pass sets, so that a second pass gives the same box.
void UIWidget::layoutHtmlAbsolute(const UIWidgetPtr& containingBlock)
{
    UIWidget& block = *containingBlock;
    if (&block != this && block.isOnHtml())
        block.updateHtmlLayout();
    if (!m_htmlOffsetMarginSet || !(m_margin == m_htmlOffsetMargin))
        m_htmlStyleMargin = m_margin;
    const EdgeSizes margin = m_htmlStyleMargin;

    int32_t measuredWidth = -1;
    int32_t measuredHeight = -1;
    const auto measured = [&](bool horizontal) {
        if (measuredWidth < 0) {
            int32_t width = 0;
            int32_t height = 0;
            measureHtmlContent(width, height);
            measuredWidth = std::max(0, width + m_padding.left + m_padding.right);
            measuredHeight = std::max(0, height + m_padding.top + m_padding.bottom);
        }
        return horizontal ? measuredWidth : measuredHeight;
    };

    struct AxisResult
    {
        int32_t start;
        int32_t end;
        bool startSet;
        bool endSet;
    };
    const auto layoutAxis = [&](bool horizontal) {
        const HtmlOffset& startOffset = m_htmlOffsets[static_cast<int>(horizontal ? HtmlSide::Left : HtmlSide::Top)];
        const HtmlOffset& endOffset = m_htmlOffsets[static_cast<int>(horizontal ? HtmlSide::Right : HtmlSide::Bottom)];
        const int32_t extent = std::max(0, horizontal ? block.m_rect.width() : block.m_rect.height());
        const int32_t padStart = horizontal ? block.m_padding.left : block.m_padding.top;
        const int32_t padEnd = horizontal ? block.m_padding.right : block.m_padding.bottom;
        const int32_t base = startOffset.isSet || endOffset.isSet ? extent : extent + padStart + padEnd;
        const auto offsetValue = [&](const HtmlOffset& offset, int32_t fallback) {
            if (!offset.isSet)
                return fallback;
            if (offset.unit == HtmlSizeUnit::Px || offset.unit == HtmlSizeUnit::Em)
                return static_cast<int32_t>(offset.value);
            if (offset.unit == HtmlSizeUnit::Percent)
                return percentOf(offset.value, base);
            return 0;
        };
        int32_t start = offsetValue(startOffset, padStart);
        int32_t end = offsetValue(endOffset, padEnd);
        const int32_t marginStart = horizontal ? margin.left : margin.top;
        const int32_t marginEnd = horizontal ? margin.right : margin.bottom;
        const int32_t margins = marginStart + marginEnd;
        const HtmlSizeSpec& axisSize = horizontal ? m_htmlWidth : m_htmlHeight;
        const int32_t rectSize = horizontal ? validWidth(m_rect) : validHeight(m_rect);
        int32_t size = rectSize >= 0 ? rectSize : axisSize.applied;
        const bool automatic = isAutomatic(axisSize.unit);
        if (startOffset.isSet && endOffset.isSet) {
            if (automatic) {
                size = std::max(0, extent - end - start - margins);
                applyHtmlLayoutSize(horizontal, size);
            } else {
                end = extent - size - start - margins;
            }
        } else if (startOffset.isSet || endOffset.isSet) {
            if (automatic) {
                size = measured(horizontal);
                applyHtmlLayoutSize(horizontal, size);
            }
            if (startOffset.isSet)
                end = extent - margins - size - start;
            else
                start = extent - margins - size - end;
        } else {
            if (automatic) {
                size = measured(horizontal);
                applyHtmlLayoutSize(horizontal, size);
            }
            start = padStart;
            end = extent + padStart + padEnd - size - margins - start;
        }
        const int32_t minimum = horizontal ? m_minSize.width() : m_minSize.height();
        const int32_t maximum = horizontal ? m_maxSize.width() : m_maxSize.height();
        int32_t limited = size;
        if (minimum > 0)
            limited = std::max(limited, minimum);
        if (maximum > 0)
            limited = std::min(limited, maximum);
        if (limited != size) {
            size = limited;
            applyHtmlLayoutSize(horizontal, size);
            if (startOffset.isSet)
                end = base - size - margins - start;
            else
                start = base - size - margins - end;
        }
        return AxisResult{start, end, startOffset.isSet, endOffset.isSet};
    };
    const AxisResult horizontal = layoutAxis(true);
    const AxisResult vertical = layoutAxis(false);

    EdgeSizes offsets;
    if (horizontal.startSet)
        offsets.left = std::max(0, horizontal.start);
    if (horizontal.endSet)
        offsets.right = std::max(0, horizontal.end);
    if (vertical.startSet)
        offsets.top = std::max(0, vertical.start);
    if (vertical.endSet)
        offsets.bottom = std::max(0, vertical.end);
    m_htmlOffsetMargin = offsets;
    m_htmlOffsetMarginSet = true;
    if (!(m_margin == offsets) || m_marginLeftAuto || m_marginRightAuto) {
        m_margin = offsets;
        m_marginLeftAuto = m_marginRightAuto = false;
        updateParentLayout();
    }
}
