// Flex layout of widgets on HTML: items ordered, broken into lines, grown or shrunk into the
// free space, and placed by justify-content, align-content and align-items. The places are
// kept on the items; the alignment pass anchors each item there. All arithmetic is in double
// precision; values are rounded only when rectangles are written.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ui/uihtmllayout.h"
#include "ui/uiwidget.h"

namespace html {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double minimumOf(int32_t limit) { return limit > 0 ? limit : 0.0; }

double maximumOf(int32_t limit) { return limit > 0 ? limit : kInfinity; }

// A style size in pixels along one axis, against the container's size on that axis.
double specifiedSize(const HtmlSizeSpec& axisSize, double containerSize, int32_t extent)
{
    if (axisSize.unit == HtmlSizeUnit::Px || axisSize.unit == HtmlSizeUnit::Em)
        return axisSize.value;
    if (axisSize.unit == HtmlSizeUnit::Percent)
        return containerSize > 0 ? axisSize.value * containerSize / 100.0 : 0.0;
    return extent;
}

// An automatic size, or one given as fit-content.
bool followsContent(const HtmlSizeSpec& axisSize)
{
    return isAutomaticSize(axisSize) || axisSize.unit == HtmlSizeUnit::FitContent;
}

// The flex container that lays this box out as one of its items, or none.
const UIWidget* flexContainerAround(const UIWidget& box)
{
    const UIWidgetPtr& parent = box.getParent();
    if (!parent || (parent->getDisplay() != DisplayFlex && parent->getDisplay() != DisplayInlineFlex) ||
        box.getPositionType() == css::Position::Absolute)
        return nullptr;
    return parent.get();
}

// An automatic cross size fits the lines on every pass, as it does for a container that is
// not a flex item. A flex container around this one sets that size itself when it stretches its
// items across, or when that axis is its own main axis: then the size fits the lines only when
// it was given or resolved in this round, and later passes keep the size the container around
// wrote. An item it aligns to the start, end or centre keeps the size its lines give.
bool isAutomatic(const UIWidget& container, const FlexSnapshot& style, bool horizontal)
{
    const HtmlSizeSpec& axisSize = horizontal ? style.height : style.width;
    if (axisSize.unit != HtmlSizeUnit::Auto && axisSize.unit != HtmlSizeUnit::FitContent && !isAutomaticSize(axisSize))
        return false;
    const UIWidget* parent = flexContainerAround(container);
    if (!parent)
        return true;
    const FlexProperties& around = parent->getFlex();
    const bool aroundHorizontal = css::isHorizontal(around.direction);
    // As the items are aligned across.
    const bool stretched = css::resolveAlignSelf(style.flex.alignSelf, around.alignItems) == css::AlignItems::Stretch;
    if (aroundHorizontal == horizontal && !stretched)
        return true;
    return axisSize.dirty || axisSize.stamp == UIWidget::getHtmlLayoutGeneration();
}

void layoutAbsoluteChildren(UIWidget& container)
{
    const UIWidgetList children = container.getChildren();
    for (const UIWidgetPtr& child : children)
        if (child->getPositionType() == css::Position::Absolute)
            child->updateHtmlLayout();
}

// The container's extent on one axis within its minimum and maximum, where those are set.
int32_t limitedExtent(int32_t extent, int32_t minimum, int32_t maximum)
{
    if (minimum >= 0)
        extent = std::max(extent, minimum);
    if (maximum >= 0)
        extent = std::min(extent, maximum);
    return extent;
}

// Sets the container's width (or height) when it differs; boxes sized by their content
// around it measure again.
void resizeContainer(UIWidget& container, bool width, int32_t extent)
{
    Rect resized = container.getRect();
    if (width)
        resized.setWidth(extent);
    else
        resized.setHeight(extent);
    if (resized != container.getRect() && container.setRect(resized))
        container.refreshFitContentAncestors(false);
}

double clampSize(double value, double minimum, double maximum) { return std::min(maximum, std::max(minimum, value)); }

} // namespace

void distributeFlexGrow(std::vector<FlexItem*>& items, double& freeSpace)
{
    if (freeSpace <= 0)
        return;
    std::vector<bool> frozen(items.size(), false);
    while (freeSpace > 0.1) {
        double growSum = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (!frozen[i])
                growSum += items[i]->grow;
        if (growSum <= 0)
            break;
        const double roundFree = freeSpace;
        bool froze = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (frozen[i])
                continue;
            FlexItem& item = *items[i];
            double share = item.grow * (roundFree / growSum);
            double target = item.targetMain + share;
            if (target > item.maxMain) {
                target = item.maxMain;
                share = item.maxMain - item.targetMain;
                frozen[i] = true;
                froze = true;
            }
            item.targetMain = target;
            freeSpace -= share;
            if (freeSpace <= 0.1)
                break;
        }
        if (!froze)
            break;
    }
    freeSpace = std::max(0.0, freeSpace);
}

void distributeFlexShrink(std::vector<FlexItem*>& items, double& freeSpace)
{
    if (freeSpace >= 0)
        return;
    double overflow = -freeSpace;
    std::vector<bool> frozen(items.size(), false);
    while (overflow > 0.1) {
        double weightSum = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (!frozen[i])
                weightSum += items[i]->shrink * items[i]->baseSize;
        if (weightSum <= 0)
            break;
        double remaining = overflow;
        bool froze = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (frozen[i])
                continue;
            FlexItem& item = *items[i];
            double cut = item.shrink * item.baseSize * (overflow / weightSum);
            double target = item.targetMain - cut;
            if (target < item.minMain) {
                target = item.minMain;
                cut = item.targetMain - item.minMain;
                frozen[i] = true;
                froze = true;
            }
            item.targetMain = target;
            remaining -= cut;
            if (remaining <= 0.1)
                break;
        }
        overflow = remaining;
        if (!froze)
            break;
    }
    freeSpace = std::fabs(overflow) < 0.1 ? 0.0 : -overflow;
}

namespace {

// The container's axes, its paddings along them, and the room its content box gives.
struct FlexFrame
{
    bool horizontal = true;
    bool reversed = false;
    double mainGap = 0;
    double crossGap = 0;
    int32_t paddingMainStart = 0;
    int32_t paddingMainEnd = 0;
    int32_t paddingCrossStart = 0;
    int32_t paddingCrossEnd = 0;
    // The main size follows the items on one line.
    bool contentMain = false;
    double mainSize = 0;
    double crossSize = 0;
};

FlexFrame frameOf(const UIWidget& container, const FlexSnapshot& style)
{
    const FlexProperties& flex = style.flex;
    FlexFrame frame;
    frame.horizontal = css::isHorizontal(flex.direction);
    frame.reversed = css::isReversed(flex.direction);
    const bool horizontal = frame.horizontal;
    frame.mainGap = horizontal ? flex.columnGap : flex.rowGap;
    frame.crossGap = horizontal ? flex.rowGap : flex.columnGap;
    const Rect& rect = container.getRect();
    frame.paddingMainStart = horizontal ? container.getPaddingLeft() : container.getPaddingTop();
    frame.paddingMainEnd = horizontal ? container.getPaddingRight() : container.getPaddingBottom();
    frame.paddingCrossStart = horizontal ? container.getPaddingTop() : container.getPaddingLeft();
    frame.paddingCrossEnd = horizontal ? container.getPaddingBottom() : container.getPaddingRight();
    // A main size that fits the content is what the items take on one line, as CSS measures an
    // indefinite main size: taken from the items on every pass, never from the rectangle this
    // pass wrote, so that laying out again gives the same lines. Percentages of it count as 0.
    const HtmlSizeSpec& containerMainSpec = horizontal ? style.width : style.height;
    // A height not given is automatic too. An automatic width fills the block around, but on
    // the main axis of a flex container around it is the base size that container flexes: the
    // items' extent, as CSS takes it. Filled instead, the base was the width the container
    // around wrote last time, and each drain flexed it again from there.
    const UIWidget* around = flexContainerAround(container);
    const bool flexedAlongMain = around && containerMainSpec.unit == HtmlSizeUnit::Auto &&
                                 css::isHorizontal(around->getFlex().direction) == horizontal;
    frame.contentMain = containerMainSpec.unit == HtmlSizeUnit::FitContent ||
                        (!horizontal && isAutomaticSize(containerMainSpec)) || flexedAlongMain;
    frame.mainSize =
        frame.contentMain
            ? 0.0
            : std::max(0, (horizontal ? rect.width() : rect.height()) - frame.paddingMainStart - frame.paddingMainEnd);
    frame.crossSize =
        std::max(0, (horizontal ? rect.height() : rect.width()) - frame.paddingCrossStart - frame.paddingCrossEnd);
    return frame;
}

// One child as an item: its base and cross sizes, their limits and its margins along the axes.
FlexItem itemOf(UIWidget& child, uint32_t index, const FlexFrame& frame)
{
    const bool horizontal = frame.horizontal;
    const FlexSnapshot& itemStyle = child.takeFlexSnapshot();
    FlexItem item;
    item.widget = &child;
    item.index = index;
    item.order = itemStyle.flex.order;
    item.grow = std::max(0.0f, itemStyle.flex.grow);
    item.shrink = std::max(0.0f, itemStyle.flex.shrink);
    item.alignSelf = itemStyle.flex.alignSelf;
    const Rect& itemRect = child.getRect();
    // A text has no size in the style: it is an item of the size its own pass gave it just
    // now, as the measure of a container sized by its content counts it. Taken as none, it
    // was written 0 by 0 here and sized again by its pass, each change queueing the
    // containers around it again.
    static const HtmlSizeSpec contentSized{HtmlSizeUnit::Auto};
    const bool text = child.isHtmlTextWidget();
    const HtmlSizeSpec& mainSpec = text ? contentSized : horizontal ? itemStyle.width : itemStyle.height;
    const HtmlSizeSpec& crossSpec = text ? contentSized : horizontal ? itemStyle.height : itemStyle.width;
    item.baseSize = specifiedSize(mainSpec, frame.mainSize, horizontal ? itemRect.width() : itemRect.height());
    item.crossSize = specifiedSize(crossSpec, frame.crossSize, horizontal ? itemRect.height() : itemRect.width());
    // An item without a size of its own takes its content's size, as a box sized by its
    // content does: measured from the content on every pass, never from the rectangle this
    // pass wrote. Stretched across, the line gives it the size later.
    // A flex container or a table sizes itself by its own pass, which ran just now; an empty
    // one has no pass and is measured as any box.
    const uint8_t display = child.getDisplay();
    const bool sizesItself = (display == DisplayFlex || display == DisplayInlineFlex || display == DisplayTable) &&
                             !child.getChildren().empty();
    const bool measured = !text && !sizesItself;
    // An empty one has its paddings: its rectangle is what this pass wrote last time, and
    // a grown item taken at that size no longer fits the line it grew on.
    const bool automaticMain =
        measured && followsContent(mainSpec) && itemStyle.flex.basis.unit == FlexBasis::Unit::Auto;
    const bool automaticCross = measured && followsContent(crossSpec);
    if (automaticMain || automaticCross) {
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        if (!child.getChildren().empty())
            child.measureHtmlContent(contentWidth, contentHeight);
        const double measuredWidth = contentWidth + child.getPaddingLeft() + child.getPaddingRight();
        const double measuredHeight = contentHeight + child.getPaddingTop() + child.getPaddingBottom();
        if (automaticMain)
            item.baseSize = horizontal ? measuredWidth : measuredHeight;
        if (automaticCross)
            item.crossSize = horizontal ? measuredHeight : measuredWidth;
    }
    if (itemStyle.flex.basis.unit == FlexBasis::Unit::Pixels)
        item.baseSize = itemStyle.flex.basis.value;
    else if (itemStyle.flex.basis.unit == FlexBasis::Unit::Percent)
        item.baseSize = frame.mainSize > 0 ? itemStyle.flex.basis.value * frame.mainSize / 100.0 : 0.0;
    // A text does not shrink below its own lines.
    item.minMain =
        text ? item.baseSize : minimumOf(horizontal ? itemStyle.minSize.width() : itemStyle.minSize.height());
    item.maxMain = maximumOf(horizontal ? itemStyle.maxSize.width() : itemStyle.maxSize.height());
    item.targetMain = clampSize(item.baseSize, item.minMain, item.maxMain);
    item.minCross = minimumOf(horizontal ? itemStyle.minSize.height() : itemStyle.minSize.width());
    item.maxCross = maximumOf(horizontal ? itemStyle.maxSize.height() : itemStyle.maxSize.width());
    item.targetCross = clampSize(item.crossSize, item.minCross, item.maxCross);
    if (horizontal) {
        item.marginMainStart = child.getMarginLeft();
        item.marginMainEnd = child.getMarginRight();
        item.marginCrossStart = child.getMarginTop();
        item.marginCrossEnd = child.getMarginBottom();
        item.autoMainStart = itemStyle.marginLeftAuto;
        item.autoMainEnd = itemStyle.marginRightAuto;
    } else {
        item.marginMainStart = child.getMarginTop();
        item.marginMainEnd = child.getMarginBottom();
        item.marginCrossStart = child.getMarginLeft();
        item.marginCrossEnd = child.getMarginRight();
    }
    if (frame.reversed) {
        std::swap(item.marginMainStart, item.marginMainEnd);
        std::swap(item.autoMainStart, item.autoMainEnd);
    }
    return item;
}

// The children in the flow, each laid out by its own pass first.
std::vector<FlexItem> collectItems(UIWidget& container, const FlexFrame& frame)
{
    std::vector<FlexItem> items;
    const UIWidgetList children = container.getChildren();
    items.reserve(children.size());
    for (const UIWidgetPtr& child : children) {
        if (!child || child->getDisplay() == DisplayNone || child->getPositionType() == css::Position::Absolute ||
            !child->isInDocumentFlow())
            continue;
        child->updateHtmlLayout();
        items.push_back(itemOf(*child, static_cast<uint32_t>(items.size()), frame));
    }
    return items;
}

double outerMain(const FlexItem& item) { return item.marginMainStart + item.targetMain + item.marginMainEnd; }

// A main size that follows the content takes the items on one line, within the container's
// limits.
void fitMainToContent(UIWidget& container, const FlexSnapshot& style, const std::vector<FlexItem>& items,
                      FlexFrame& frame)
{
    const bool horizontal = frame.horizontal;
    double content = 0;
    for (const FlexItem& item : items)
        content += outerMain(item);
    if (!items.empty())
        content += frame.mainGap * static_cast<double>(items.size() - 1);
    int32_t extent =
        std::max(0, static_cast<int32_t>(std::lround(content + frame.paddingMainStart + frame.paddingMainEnd)));
    extent = limitedExtent(extent, horizontal ? style.minSize.width() : style.minSize.height(),
                           horizontal ? style.maxSize.width() : style.maxSize.height());
    frame.mainSize = std::max(0, extent - frame.paddingMainStart - frame.paddingMainEnd);
    resizeContainer(container, horizontal, extent);
}

// The items in a stable order, broken into lines where wrapping allows.
std::vector<FlexLine> buildLines(const std::vector<FlexItem>& items, css::FlexWrap wrap, const FlexFrame& frame)
{
    std::vector<uint32_t> ordered(items.size());
    for (uint32_t i = 0; i < ordered.size(); ++i)
        ordered[i] = i;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](uint32_t a, uint32_t b) { return items[a].order < items[b].order; });

    const bool wrapping = wrap != css::FlexWrap::NoWrap;
    std::vector<FlexLine> lines(1);
    double used = 0;
    for (const uint32_t index : ordered) {
        const FlexItem& item = items[index];
        if (wrapping && !lines.back().items.empty() && frame.mainSize > 0) {
            used += frame.mainGap;
            if (used + outerMain(item) > frame.mainSize + 0.5) {
                lines.emplace_back();
                used = 0;
            }
        }
        lines.back().items.push_back(index);
        used += outerMain(item);
    }
    return lines;
}

// Each line as thick as its thickest item; returns the lines' extent with the gaps.
double sizeLinesAcross(std::vector<FlexLine>& lines, const std::vector<FlexItem>& items, double crossGap)
{
    double linesExtent = 0;
    for (FlexLine& line : lines) {
        for (const uint32_t index : line.items) {
            const FlexItem& item = items[index];
            line.crossSize = std::max(line.crossSize, item.targetCross + item.marginCrossStart + item.marginCrossEnd);
        }
        linesExtent += line.crossSize;
    }
    return linesExtent + static_cast<double>(lines.size() - 1) * crossGap;
}

double usedLength(const std::vector<FlexItem*>& lineItems, double mainGap)
{
    double length = 0;
    for (const FlexItem* item : lineItems)
        length += outerMain(*item);
    return length + mainGap * static_cast<double>(lineItems.size() - 1);
}

// Free space goes to automatic margins first, else to growing items; missing space is taken
// by shrinking them.
void resolveMainSizes(std::vector<FlexItem*>& lineItems, const FlexFrame& frame)
{
    double freeSpace = frame.mainSize - usedLength(lineItems, frame.mainGap);
    int32_t autoMargins = 0;
    for (const FlexItem* item : lineItems)
        autoMargins += (item->autoMainStart ? 1 : 0) + (item->autoMainEnd ? 1 : 0);
    if (autoMargins > 0 && freeSpace > 0) {
        const double share = freeSpace / autoMargins;
        for (FlexItem* item : lineItems) {
            if (item->autoMainStart)
                item->marginMainStart = share;
            if (item->autoMainEnd)
                item->marginMainEnd = share;
        }
    } else if (freeSpace > 0) {
        distributeFlexGrow(lineItems, freeSpace);
    } else if (freeSpace < 0) {
        distributeFlexShrink(lineItems, freeSpace);
    }
}

// Places one line's items along the main axis by justify-content.
void justifyLine(FlexLine& line, std::vector<FlexItem*>& lineItems, css::JustifyContent justify, const FlexFrame& frame)
{
    const double mainGap = frame.mainGap;
    line.usedMain = usedLength(lineItems, mainGap);
    const double remaining = frame.mainSize - line.usedMain;
    const double positive = std::max(0.0, remaining);
    const auto count = static_cast<double>(lineItems.size());
    double offset = 0;
    double spacing = mainGap;
    switch (justify) {
    case css::JustifyContent::FlexEnd: offset = remaining; break;
    case css::JustifyContent::Center: offset = remaining * 0.5; break;
    case css::JustifyContent::SpaceBetween:
        if (lineItems.size() > 1)
            spacing = positive / (count - 1) + mainGap;
        break;
    // The edges take their share of the free space, without a gap.
    case css::JustifyContent::SpaceAround:
        spacing = positive / count + mainGap;
        offset = positive / count * 0.5;
        break;
    case css::JustifyContent::SpaceEvenly:
        spacing = positive / (count + 1) + mainGap;
        offset = positive / (count + 1);
        break;
    case css::JustifyContent::FlexStart: break;
    }
    // Reversed lines run from the end edge, the first item nearest to it.
    const bool reversed = frame.reversed;
    double cursor = reversed ? frame.mainSize - offset : offset;
    for (size_t i = 0; i < lineItems.size(); ++i) {
        FlexItem& item = *lineItems[i];
        const bool last = i + 1 == lineItems.size();
        if (!reversed) {
            cursor += item.marginMainStart;
            item.mainPosition = cursor;
            cursor += item.targetMain + item.marginMainEnd + (last ? 0 : spacing);
        } else {
            item.mainPosition = cursor - item.marginMainStart - item.targetMain;
            cursor = item.mainPosition - item.marginMainEnd - (last ? 0 : spacing);
        }
    }
}

void placeAlongMain(std::vector<FlexLine>& lines, std::vector<FlexItem>& items, css::JustifyContent justify,
                    const FlexFrame& frame)
{
    std::vector<FlexItem*> lineItems;
    for (FlexLine& line : lines) {
        lineItems.clear();
        for (const uint32_t index : line.items)
            lineItems.push_back(&items[index]);
        resolveMainSizes(lineItems, frame);
        justifyLine(line, lineItems, justify, frame);
    }
}

// The lines' places across the container by align-content (stretch thickens the lines);
// wrap-reverse stacks them from the end.
std::vector<double> placeLines(std::vector<FlexLine>& lines, const FlexProperties& flex, double crossSize,
                               double linesExtent, double crossGap)
{
    const double crossFree = crossSize - linesExtent;
    const double crossPositive = std::max(0.0, crossFree);
    const auto lineCount = static_cast<double>(lines.size());
    double crossOffset = 0;
    double crossSpacing = crossGap;
    switch (flex.alignContent) {
    case css::AlignContent::Stretch:
        if (crossPositive > 0)
            for (FlexLine& line : lines)
                line.crossSize += crossPositive / lineCount;
        break;
    case css::AlignContent::FlexEnd: crossOffset = crossFree; break;
    case css::AlignContent::Center: crossOffset = crossFree * 0.5; break;
    case css::AlignContent::SpaceBetween:
        if (lines.size() > 1)
            crossSpacing = crossGap + crossPositive / (lineCount - 1);
        break;
    case css::AlignContent::SpaceAround:
        crossSpacing = crossPositive / lineCount + crossGap;
        crossOffset = crossPositive / lineCount * 0.5;
        break;
    case css::AlignContent::SpaceEvenly:
        crossSpacing = crossPositive / (lineCount + 1) + crossGap;
        crossOffset = crossPositive / (lineCount + 1);
        break;
    case css::AlignContent::FlexStart: break;
    }
    std::vector<double> linePositions(lines.size(), 0);
    double crossCursor = crossOffset;
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t l = flex.wrap == css::FlexWrap::WrapReverse ? lines.size() - 1 - n : n;
        linePositions[l] = crossCursor;
        crossCursor += lines[l].crossSize + (n + 1 == lines.size() ? 0 : crossSpacing);
    }
    return linePositions;
}

// Sizes and places each item across its line by its align-self.
void alignAcross(const std::vector<FlexLine>& lines, const std::vector<double>& linePositions,
                 std::vector<FlexItem>& items, css::AlignItems alignItems)
{
    for (size_t l = 0; l < lines.size(); ++l) {
        const FlexLine& line = lines[l];
        for (const uint32_t index : line.items) {
            FlexItem& item = items[index];
            css::AlignItems align = css::resolveAlignSelf(item.alignSelf, alignItems);
            const double available = std::max(0.0, line.crossSize - item.marginCrossStart - item.marginCrossEnd);
            // A text keeps the size of its lines across too.
            if (align == css::AlignItems::Stretch && item.widget->isHtmlTextWidget())
                align = css::AlignItems::FlexStart;
            if (align == css::AlignItems::Stretch)
                item.targetCross = clampSize(available, item.minCross, item.maxCross);
            else
                item.targetCross = std::min(available, clampSize(item.targetCross, item.minCross, item.maxCross));
            if (align == css::AlignItems::FlexEnd)
                item.crossPosition = linePositions[l] + line.crossSize - item.marginCrossEnd - item.targetCross;
            else if (align == css::AlignItems::Center)
                item.crossPosition =
                    linePositions[l] + item.marginCrossStart +
                    (line.crossSize - item.targetCross - item.marginCrossStart - item.marginCrossEnd) * 0.5;
            else
                item.crossPosition = linePositions[l] + item.marginCrossStart;
        }
    }
}

// Rectangles, relative to the container: the places go to the items, the sizes to their
// rectangles.
void applyItemRects(const UIWidget& container, const std::vector<FlexItem>& items, bool horizontal)
{
    for (const FlexItem& item : items) {
        UIWidget& widget = *item.widget;
        const auto left = static_cast<int32_t>(
            std::lround((horizontal ? item.mainPosition : item.crossPosition) + container.getPaddingLeft()));
        const auto top = static_cast<int32_t>(
            std::lround((horizontal ? item.crossPosition : item.mainPosition) + container.getPaddingTop()));
        const auto width =
            static_cast<int32_t>(std::lround(std::max(0.0, horizontal ? item.targetMain : item.targetCross)));
        const auto height =
            static_cast<int32_t>(std::lround(std::max(0.0, horizontal ? item.targetCross : item.targetMain)));
        widget.setHtmlFlexPosition(Point(left, top));
        const Rect& current = widget.getRect();
        if (widget.setRect(Rect(current.left(), current.top(), width, height))) {
            // What the item holds follows its new size, as when its own pass resolves it: a
            // text would otherwise keep the lines and the place of the size before.
            widget.passHtmlSizeToChildren(widget.getWidth(), widget.getHeight());
        } else {
            // A text in the item keeps its lines or takes the item's width by the item's size,
            // basis and this direction, which change without moving the item.
            for (const UIWidgetPtr& child : widget.getChildren())
                if (child->isHtmlTextWidget())
                    child->scheduleHtmlTask(PropHtmlLayoutTask);
        }
    }
}

} // namespace

void layoutFlex(UIWidget& container)
{
    const FlexSnapshot& style = container.takeFlexSnapshot();
    const FlexProperties& flex = style.flex;
    FlexFrame frame = frameOf(container, style);

    std::vector<FlexItem> items = collectItems(container, frame);
    // A main size that fits the items is the paddings when there are none.
    if (frame.contentMain)
        fitMainToContent(container, style, items, frame);
    // Nothing to lay out but absolute boxes.
    if (items.empty()) {
        layoutAbsoluteChildren(container);
        return;
    }

    std::vector<FlexLine> lines = buildLines(items, flex.wrap, frame);
    const double linesExtent = sizeLinesAcross(lines, items, frame.crossGap);
    const bool automaticCross = isAutomatic(container, style, frame.horizontal);
    if (automaticCross)
        frame.crossSize = linesExtent;

    placeAlongMain(lines, items, flex.justifyContent, frame);
    const std::vector<double> linePositions = placeLines(lines, flex, frame.crossSize, linesExtent, frame.crossGap);
    alignAcross(lines, linePositions, items, flex.alignItems);
    applyItemRects(container, items, frame.horizontal);

    // An automatic cross size fits the lines.
    if (automaticCross) {
        const bool horizontal = frame.horizontal;
        const int32_t extent = std::max(
            0, static_cast<int32_t>(std::lround(linesExtent + frame.paddingCrossStart + frame.paddingCrossEnd)));
        resizeContainer(container, !horizontal,
                        limitedExtent(extent, horizontal ? style.minSize.height() : style.minSize.width(),
                                      horizontal ? style.maxSize.height() : style.maxSize.width()));
    }

    layoutAbsoluteChildren(container);
    container.updateLayout();
}

} // namespace html
