/*
 * Style keys and setters store a box layout's spacing, fit-children and align-end switches and
 * call update after each change; the vertical and horizontal layouts read the base keys and then
 * their own align-end key. placeChildren does the placing for both orientations. AxisView maps
 * main and cross extents to height and width, or width and height, so one loop serves both. A
 * cursor moves along the main axis child by child, and each visible child gets its rectangle
 * through placeChild. The pass also sums a preferred length, which goes to fitParentLater when
 * fit-children is on, and reports whether any placement changed.
 */
#include "ui/uiboxlayout.h"

#include <algorithm>

#include "core/wyml/wymlnode.h"
#include "ui/uiwidget.h"

// --- style and settings ---------------------------------------------------------------------------

void UIBoxLayout::applyStyle(const WYMLNodePtr& styleNode)
{
    // Each recognised key calls update at once, so a node holding both keys updates twice; other
    // tags are ignored.
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing") {
            m_spacing = static_cast<int8_t>(node->value<int>());
            update();
        } else if (node->tag() == "fit-children") {
            m_fitChildren = node->value<bool>();
            update();
        }
    }
}

// The widget itself is not read: adding or removing a child only calls update, and placeChildren
// reads the children from the parent again.
void UIBoxLayout::addWidget(const UIWidgetPtr&) { update(); }

void UIBoxLayout::removeWidget(const UIWidgetPtr&) { update(); }

void UIBoxLayout::setSpacing(int8_t spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

// Every child node is scanned, so if the key repeats the last value wins, each occurrence calling
// update.
void UIBoxLayout::applyAlignEndStyle(const WYMLNodePtr& styleNode, std::string_view key)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (node->tag() == key) {
            m_alignEnd = node->value<bool>();
            update();
        }
    }
}

void UIBoxLayout::setAlignEnd(bool alignEnd)
{
    m_alignEnd = alignEnd;
    update();
}

void UIVerticalLayout::applyStyle(const WYMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    applyAlignEndStyle(styleNode, "align-bottom");
}

void UIHorizontalLayout::applyStyle(const WYMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    applyAlignEndStyle(styleNode, "align-right");
}

// --- placement ------------------------------------------------------------------------------------

namespace {

// A widget's extents along the layout's axis ("main") and across it ("cross").
struct AxisView
{
    // True maps the main axis to height and top/bottom margins, false to width and left/right
    // margins.
    bool vertical;

    int32_t mainSize(const Rect& r) const { return vertical ? r.height() : r.width(); }
    int32_t crossSize(const Rect& r) const { return vertical ? r.width() : r.height(); }
    int32_t mainMarginBefore(const UIWidget& w) const { return vertical ? w.getMarginTop() : w.getMarginLeft(); }
    int32_t mainMarginAfter(const UIWidget& w) const { return vertical ? w.getMarginBottom() : w.getMarginRight(); }
    int32_t crossMarginBefore(const UIWidget& w) const { return vertical ? w.getMarginLeft() : w.getMarginTop(); }
    int32_t crossMarginAfter(const UIWidget& w) const { return vertical ? w.getMarginRight() : w.getMarginBottom(); }
    // A fixed-size child keeps to the start of the cross axis for this text alignment bit,
    // and to its end for the other one; horizontal stacks honour only the left bit.
    Fw::AlignmentFlag crossStartBit() const { return vertical ? Fw::AlignLeft : Fw::AlignTop; }
    Fw::AlignmentFlag crossEndBit() const { return vertical ? Fw::AlignNone : Fw::AlignBottom; }
    // Takes main and cross coordinates and lengths and puts them back in x, y, width, height
    // order.
    Rect rect(int32_t main, int32_t cross, int32_t mainLength, int32_t crossLength) const
    {
        return vertical ? Rect(cross, main, crossLength, mainLength) : Rect(main, cross, mainLength, crossLength);
    }
};

} // namespace

bool UIBoxLayout::placeChildren(bool vertical)
{
    const bool fromEnd = m_alignEnd;
    // Held as a shared pointer for the whole pass, so the parent outlives any child layout or
    // script run during placement.
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    const AxisView axis{vertical};
    const Rect client = parent->getPaddingRect();
    const int32_t mainStart = vertical ? client.top() : client.left();
    const int32_t mainEnd = vertical ? client.bottom() : client.right();
    const int32_t crossStart = vertical ? client.left() : client.top();
    const int32_t crossEnd = vertical ? client.right() : client.bottom();
    const int32_t crossLength = axis.crossSize(client);
    const Point offset = parent->getVirtualOffset();
    const int32_t mainOffset = vertical ? offset.y : offset.x;
    const int32_t crossOffset = vertical ? offset.x : offset.y;

    // Stacking from the end starts the cursor at the client area's last row or column and moves it
    // backwards.
    int32_t cursor = fromEnd ? mainEnd : mainStart;
    int32_t preferred = 0;
    bool changed = false;

    // Placing a child runs its layout and scripts, which may change the children: the list is
    // read by position, each child held while it is placed.
    const UIWidgetList& children = parent->getChildren();
    for (size_t visited = 0; visited < children.size(); ++visited) {
        // With fromEnd the index counts down from the last child, so the end of the list sits at
        // the end of the axis.
        const UIWidgetPtr child = children[fromEnd ? children.size() - 1 - visited : visited];
        // Placing a child reads its fields, its layout and its own children: each is fetched
        // a step before it is read, from what the step before fetched, while this child is
        // placed (a widget three ahead, the layout two ahead, that layout's children next).
        const auto ahead = [&](size_t steps) -> const UIWidget* {
            if (visited + steps >= children.size())
                return nullptr;
            return children[fromEnd ? children.size() - 1 - visited - steps : visited + steps].get();
        };
        // ahead gives null past the end of the list, so the last few children fetch less.
        if (const UIWidget* widget = ahead(3)) {
            __builtin_prefetch(widget);
            __builtin_prefetch(reinterpret_cast<const char*>(widget) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(widget) + 128);
            __builtin_prefetch(&widget->getLayout());
            __builtin_prefetch(&widget->getChildren());
        }
        if (const UIWidget* widget = ahead(2); widget && widget->getLayout())
            widget->getLayout()->prefetch();
        if (const UIWidget* widget = ahead(1); widget && widget->getLayout())
            widget->getLayout()->prefetchChildren();
        // Hidden children take no space and add nothing to the preferred length, not even spacing.
        if (!child->isExplicitlyVisible())
            continue;
        const Rect current = child->getRect();
        const int32_t before = axis.mainMarginBefore(*child);
        const int32_t after = axis.mainMarginAfter(*child);
        const int32_t crossBefore = axis.crossMarginBefore(*child);
        const int32_t crossAfter = axis.crossMarginAfter(*child);

        // Forward, the cursor skips the leading margin. Backward, it steps over the child's
        // current length and trailing margin: a 20-pixel child with no margin, placed from a
        // bottom of 99, starts at 79 and ends on row 98.
        cursor += fromEnd ? -(axis.mainSize(current) + after) : before;

        int32_t cross = 0;
        int32_t crossSize = axis.crossSize(current);
        if (child->isFixedSize()) {
            const Fw::AlignmentFlag align = child->getTextAlign();
            // A fixed-size child keeps its cross size. Start puts it after its leading margin; end
            // puts it against the far edge less its trailing margin, but never before the start.
            // Otherwise it is centred: 40 wide in 100 with no margins starts 30 in.
            if (align & axis.crossStartBit()) {
                cross = crossStart + crossBefore;
            } else if (align & axis.crossEndBit()) {
                cross = std::max(crossEnd - crossSize - crossAfter, crossStart);
            } else {
                cross = std::max(crossStart + (crossLength - crossSize - crossAfter - crossBefore) / 2, crossStart);
            }
        } else {
            // Other children stretch across, less both margins, and the start moves by half the
            // two margins: margins 4 and 10 in 100 give a size of 86 starting 7 in.
            crossSize = crossLength - crossBefore - crossAfter;
            cross = crossStart + (crossLength - crossSize) / 2;
        }

        // changed accumulates placeChild's result for every child. The advance below reads the
        // child's rectangle after placement, not the length passed here.
        changed |=
            placeChild(*child, axis.rect(cursor - mainOffset, cross - crossOffset, axis.mainSize(current), crossSize));

        const int32_t placedLength = axis.mainSize(child->getRect());
        // Backward, the current length was already stepped over, so only the leading margin and
        // the spacing remain.
        cursor += fromEnd ? -before - m_spacing : placedLength + after + m_spacing;
        preferred += before + placedLength + after + m_spacing;
    }

    // Each visible child added one spacing, and dropping one leaves spacing only between children:
    // two 20-pixel children, spacing 5 and padding 4 on each side give 20+5+20+5-5+8 = 53.
    preferred -= m_spacing;
    preferred += vertical ? parent->getPaddingTop() + parent->getPaddingBottom()
                          : parent->getPaddingLeft() + parent->getPaddingRight();
    // The length is fitted along the stacking axis only.
    if (m_fitChildren)
        fitParentLater(preferred, vertical);
    return changed;
}
