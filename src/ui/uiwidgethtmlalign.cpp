// The HTML alignment pass: block and inline flow, floats, table parts, flex and grid items,
// absolutely positioned boxes and placements become anchors, which the parent's anchor
// layout resolves with the CSS rules of widgets on HTML.
#include <typeinfo>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "html/htmlnode.h"
#include "ui/uianchorlayout.h"
#include "ui/uihtmllayout.h"
#include "ui/uisiblingwork.h"
#include "ui/uiwidget.h"

namespace {

using html::isInlineKind;

// Which side a float keeps to. InlineStart counts as Left and InlineEnd as Right, with no regard
// to writing direction.
enum class FloatSide : uint8_t
{
    None,
    Left,
    Right
};

// Left and InlineStart give Left, Right and InlineEnd give Right, and None or any value the switch
// does not list gives None.
FloatSide floatSideOf(css::Float floatType)
{
    switch (floatType) {
    case css::Float::Left:
    case css::Float::InlineStart: return FloatSide::Left;
    case css::Float::Right:
    case css::Float::InlineEnd: return FloatSide::Right;
    case css::Float::None: break;
    }
    return FloatSide::None;
}

// What the earlier siblings of a widget leave for it.
struct HtmlFlowContext
{
    // The last sibling in flow that is neither a float nor absolutely positioned. Each pointer has
    // an index beside it (-1 when none) so that a stored scan can be checked against the current
    // child list.
    UIWidget* prev = nullptr;
    UIWidget* leftFloat = nullptr;
    UIWidget* rightFloat = nullptr;
    // Set only by gatherHtmlFlowContext, to the last float on the side the widget itself floats
    // to; null for a widget that does not float.
    UIWidget* sameFloat = nullptr;
    int64_t prevIndex = -1;
    int64_t leftFloatIndex = -1;
    int64_t rightFloatIndex = -1;
    bool hasLeftFloat = false;
    bool hasRightFloat = false;
    // The summed outer widths of the inline siblings on the open line. It is zeroed when a block
    // ends the line or an item lies below the line's top, so items of 40 and 60 on one line give
    // 100.
    int64_t lineWidth = 0;
    UIWidget* tallest = nullptr;
};

// Summed in 64 bits, as the sums over a line are: extreme margins and paddings cannot overflow.
int64_t outerWidth(const UIWidget& widget)
{
    // Width plus both paddings and both margins. For example, width 100, paddings 5 and 5, and
    // margins 10 and 10 give 130.
    return int64_t{widget.getWidth()} + widget.getPaddingLeft() + widget.getPaddingRight() + widget.getMarginLeft() +
           widget.getMarginRight();
}

int64_t outerHeight(const UIWidget& widget)
{
    return int64_t{widget.getHeight()} + widget.getPaddingTop() + widget.getPaddingBottom() + widget.getMarginTop() +
           widget.getMarginBottom();
}

// The walk over a widget's earlier siblings, which the next sibling can continue.
struct FlowScan
{
    // The sibling-walk state that is not passed on to the widget. lineTop is the Y of the first
    // item of the open line, and lineOpen is false at the start and after any block.
    HtmlFlowContext context;
    int64_t tallestIndex = -1;
    int32_t lineTop = 0;
    int64_t tallestHeight = 0;
    bool lineOpen = false;

    // Hidden, out-of-flow and absolute siblings leave the scan untouched. A float only updates its
    // side's slot; it neither ends the line nor becomes prev.
    void add(UIWidget& sibling, int64_t index)
    {
        if (sibling.getDisplay() == DisplayNone || !sibling.isInDocumentFlow() ||
            sibling.getPositionType() == css::Position::Absolute)
            return;
        const FloatSide side = floatSideOf(sibling.getFloatType());
        if (side == FloatSide::Left) {
            context.leftFloat = &sibling;
            context.leftFloatIndex = index;
            context.hasLeftFloat = true;
            return;
        }
        if (side == FloatSide::Right) {
            context.rightFloat = &sibling;
            context.rightFloatIndex = index;
            context.hasRightFloat = true;
            return;
        }
        context.prev = &sibling;
        context.prevIndex = index;
        if (!isInlineKind(sibling.getDisplay())) {
            lineOpen = false;
            context.lineWidth = 0;
            context.tallest = nullptr;
            tallestIndex = -1;
            tallestHeight = 0;
            return;
        }
        // An item below the line's top starts a new line.
        if (!lineOpen || sibling.getY() > lineTop) {
            lineOpen = true;
            lineTop = sibling.getY();
            context.lineWidth = 0;
            context.tallest = nullptr;
            tallestIndex = -1;
            tallestHeight = 0;
        }
        context.lineWidth += outerWidth(sibling);
        const int64_t height = outerHeight(sibling);
        // Only a strictly greater height replaces the tallest, so on a tie the earlier item stays.
        if (!context.tallest || height > tallestHeight) {
            context.tallest = &sibling;
            tallestIndex = index;
            tallestHeight = height;
        }
    }

    // Every widget the scan refers to still stands where it was met.
    bool isCurrent(const UIWidgetList& siblings) const
    {
        // A null pointer always passes. Otherwise the index must lie inside the list, and that
        // exact widget must still be there.
        const auto at = [&](int64_t index, const UIWidget* widget) {
            return !widget || (index >= 0 && index < static_cast<int64_t>(siblings.size()) &&
                               siblings[static_cast<size_t>(index)].get() == widget);
        };
        return at(context.prevIndex, context.prev) && at(context.leftFloatIndex, context.leftFloat) &&
               at(context.rightFloatIndex, context.rightFloat) && at(tallestIndex, context.tallest);
    }
};

// The scan of the last widget aligned in each of a few parents: its next sibling, aligned in the
// same round, continues it instead of walking every earlier sibling again, so that aligning a long
// row of siblings stays linear, also when the children of each sibling are aligned in between.
struct FlowScanCache
{
    // The generation is the drain round's stamp, which drainHtmlTasks raises after each finished
    // round, so a stored scan serves only inside the round that made it. siblingCount catches a
    // list that grew or shrank. next is the first list position not yet added, and last is the
    // widget at next - 1.
    const UIWidget* parent = nullptr;
    uint32_t generation = 0;
    size_t siblingCount = 0;
    int64_t next = 0;
    const UIWidget* last = nullptr;
    FlowScan scan;
};

// Few parents are aligned by turns (a block and the lines inside its children): the entry of a
// parent new to the list takes the place of the one stored least recently.
struct FlowScanCaches
{
    // Each slot's stamp from its last store. An empty slot keeps 0 and so is chosen before any
    // filled one.
    std::array<FlowScanCache, 8> entries;
    std::array<uint64_t, 8> stored{};
    uint64_t stores = 0;

    // A linear search over the eight slots. Finding an entry does not refresh its stamp; only
    // store does.
    const FlowScanCache* find(const UIWidget* parent) const
    {
        for (const FlowScanCache& entry : entries)
            if (entry.parent == parent)
                return &entry;
        return nullptr;
    }
    void store(const FlowScanCache& scan)
    {
        // A slot already holding this parent is reused at once. Otherwise the lowest stamp wins,
        // with ties going to the lower slot. With stamps 1 to 8, slot 0 is replaced and gets stamp
        // 9.
        size_t slot = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].parent == scan.parent) {
                slot = i;
                break;
            }
            if (stored[i] < stored[slot])
                slot = i;
        }
        entries[slot] = scan;
        stored[slot] = ++stores;
    }
};

FlowScanCaches g_flowScanCaches;

// Absolute widgets and widgets without a parent get an empty context, as if they had no earlier
// siblings.
HtmlFlowContext gatherHtmlFlowContext(const UIWidget& widget, FloatSide side)
{
    if (widget.getPositionType() == css::Position::Absolute)
        return {};
    // The walk runs no script: the parent stays.
    const UIWidget* parent = widget.getParent().get();
    if (!parent)
        return {};
    const UIWidgetList& siblings = parent->getChildren();
    // The number of list positions to scan: those below getChildIndex() - 1, clamped to the list
    // size. A result of zero or less scans nothing and stores no cache.
    const int64_t position = std::min<int64_t>(widget.getChildIndex() - 1, static_cast<int64_t>(siblings.size()));
    const FlowScanCache* cache = g_flowScanCaches.find(parent);
    const uint32_t generation = UIWidget::getHtmlLayoutGeneration();
    FlowScan scan;
    int64_t first = 0;
    // A stored scan is resumed only when all of these hold. It is from this round, and the list
    // has the same length. It ends at or before this position. The widget just before its end is
    // unchanged, and every widget it points at still stands at its index. If any of these fails,
    // the walk starts again at position 0.
    if (cache && cache->generation == generation && cache->siblingCount == siblings.size() && cache->next <= position &&
        cache->next > 0 && siblings[static_cast<size_t>(cache->next - 1)].get() == cache->last &&
        cache->scan.isCurrent(siblings)) {
        scan = cache->scan;
        first = cache->next;
    }
    // Only the siblings actually walked are counted: with a stored scan ending at 4 and a position
    // of 5, one sibling is counted.
    ui::countSiblingVisits(static_cast<uint64_t>(std::max<int64_t>(0, position - first)));
    for (int64_t i = first; i < position; ++i)
        scan.add(*siblings[static_cast<size_t>(i)], i);
    // The walk is stored after each use, so the next sibling aligned in this round resumes from
    // here.
    if (position > 0) {
        g_flowScanCaches.store(
            {parent, generation, siblings.size(), position, siblings[static_cast<size_t>(position - 1)].get(), scan});
    }
    HtmlFlowContext context = scan.context;
    if (side == FloatSide::Left)
        context.sameFloat = context.leftFloat;
    else if (side == FloatSide::Right)
        context.sameFloat = context.rightFloat;
    return context;
}

// The anchors of one widget, collected first: a relayout mostly gives a widget the anchors it
// already has, and the layout's group is then left as it is rather than emptied and filled again.
// Kept as the group keeps them: one per anchored edge, in the order first added, a later anchor
// of an edge taking the place of the earlier one.
struct Anchors
{
    struct Wanted
    {
        Fw::AnchorEdge edge;
        Fw::AnchorEdge hookedEdge;
        // "parent", "next" or a sibling's id, which outlives the pass that collects it.
        std::string_view hookedId;
    };
    // The six named edges.
    std::array<Wanted, 6> wanted{};
    // The number of filled entries, never above six. A seventh distinct edge would be dropped by
    // put.
    size_t count = 0;

    // A repeated edge is replaced in place and keeps its first position. For example, Left to
    // parent, then Top, then Left to a sibling leaves count at 2, with Left still first but now
    // hooked to the sibling.
    void put(Fw::AnchorEdge edge, std::string_view hookedId, Fw::AnchorEdge hookedEdge)
    {
        for (size_t i = 0; i < count; ++i) {
            if (wanted[i].edge == edge) {
                wanted[i] = {edge, hookedEdge, hookedId};
                return;
            }
        }
        if (count < wanted.size())
            wanted[count++] = {edge, hookedEdge, hookedId};
    }
    // A null widget adds nothing: the edge keeps any earlier anchor or stays unanchored.
    void add(Fw::AnchorEdge edge, const UIWidget* hooked, Fw::AnchorEdge hookedEdge)
    {
        if (hooked)
            put(edge, hooked->getId(), hookedEdge);
    }
    void toParent(Fw::AnchorEdge edge, Fw::AnchorEdge hookedEdge) { put(edge, "parent", hookedEdge); }
    void toParent(Fw::AnchorEdge edge) { toParent(edge, edge); }

    // The group holds exactly these anchors, in this order, all of the plain kind.
    bool matches(const UIAnchorGroup* group) const
    {
        // A widget with no group matches only when nothing is wanted. Anchors of any derived class
        // never match, so they are replaced by plain ones.
        if (!group)
            return count == 0;
        const std::vector<UIAnchorPtr>& anchors = group->getAnchors();
        if (anchors.size() != count)
            return false;
        for (size_t i = 0; i < count; ++i) {
            const UIAnchor& anchor = *anchors[i];
            if (anchor.getAnchoredEdge() != wanted[i].edge || anchor.getHookedEdge() != wanted[i].hookedEdge ||
                anchor.getHookedWidgetId() != wanted[i].hookedId || typeid(anchor) != typeid(UIAnchor))
                return false;
        }
        return true;
    }
};

void anchorHtmlInline(const UIWidget& widget, const UIWidget& parent, const HtmlFlowContext& context, Anchors& anchors)
{
    // The parent's width less its paddings, floored at 0. At 0 the wrap test is skipped and the
    // item simply follows the line.
    const int64_t available =
        std::max<int64_t>(0, int64_t{parent.getWidth()} - parent.getPaddingLeft() - parent.getPaddingRight());
    // The wrap test. With 200 available, a lineWidth of 150 and an item of outer width 60, 210
    // exceeds 200, so the item starts a new line at the parent's left, below prev.
    if (available > 0 && outerWidth(widget) + context.lineWidth > available) {
        anchors.toParent(Fw::AnchorLeft);
        if (context.prev)
            anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
        else
            anchors.toParent(Fw::AnchorTop);
        return;
    }
    // After an inline item the line continues: left against its right edge and the same top. After
    // a block, a new line starts under it.
    if (context.prev) {
        if (isInlineKind(context.prev->getDisplay())) {
            anchors.add(Fw::AnchorLeft, context.prev, Fw::AnchorRight);
            anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorTop);
        } else {
            anchors.toParent(Fw::AnchorLeft);
            anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
        }
        return;
    }
    // The first item in flow sits beside a left float, or against the parent's right edge when
    // only a right float exists, or else at the parent's left.
    if (context.hasLeftFloat)
        anchors.add(Fw::AnchorLeft, context.leftFloat, Fw::AnchorRight);
    else if (context.hasRightFloat)
        anchors.toParent(Fw::AnchorRight);
    else
        anchors.toParent(Fw::AnchorLeft);
    anchors.toParent(Fw::AnchorTop);
}

void anchorHtmlBlock(const HtmlFlowContext& context, Anchors& anchors)
{
    if (context.prev) {
        anchors.toParent(Fw::AnchorLeft);
        // After a line of inline items, a block goes below the line's tallest item, so it clears
        // the whole line and not only the last item.
        if (isInlineKind(context.prev->getDisplay()) && context.tallest)
            anchors.add(Fw::AnchorTop, context.tallest, Fw::AnchorBottom);
        else
            anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
        return;
    }
    // The first block beside a left float stretches from the float's right edge to the parent's
    // right edge.
    if (context.hasLeftFloat) {
        anchors.add(Fw::AnchorLeft, context.leftFloat, Fw::AnchorRight);
        anchors.toParent(Fw::AnchorRight);
    } else if (context.hasRightFloat) {
        anchors.toParent(Fw::AnchorRight);
    } else {
        anchors.toParent(Fw::AnchorLeft);
    }
    anchors.toParent(Fw::AnchorTop);
}

void anchorHtmlFloat(const UIWidget& widget, const HtmlFlowContext& context, Anchors& anchors)
{
    const bool left = floatSideOf(widget.getFloatType()) == FloatSide::Left;
    // A further float of the same side sits next to the last one and shares its top.
    if (context.sameFloat) {
        if (left)
            anchors.add(Fw::AnchorLeft, context.sameFloat, Fw::AnchorRight);
        else
            anchors.add(Fw::AnchorRight, context.sameFloat, Fw::AnchorLeft);
        anchors.add(Fw::AnchorTop, context.sameFloat, Fw::AnchorTop);
        return;
    }
    // A right float that follows a block, where that block follows a left float, takes the block's
    // top at the parent's right.
    if (!left && context.prev && context.hasLeftFloat && context.prevIndex > context.leftFloatIndex &&
        !isInlineKind(context.prev->getDisplay())) {
        anchors.toParent(Fw::AnchorRight);
        anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorTop);
        return;
    }
    anchors.toParent(left ? Fw::AnchorLeft : Fw::AnchorRight);
    anchors.toParent(Fw::AnchorTop);
}

// Grid items, table columns and captions in such parents are laid left to right in sibling order,
// with no wrapping.
void anchorHtmlRowItem(const HtmlFlowContext& context, Anchors& anchors)
{
    if (context.prev) {
        anchors.add(Fw::AnchorLeft, context.prev, Fw::AnchorRight);
        anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorTop);
    } else {
        anchors.toParent(Fw::AnchorLeft);
        anchors.toParent(Fw::AnchorTop);
    }
}

// Two anchors to the same edges of the parent, first then second.
void anchorHtmlPlacement(Fw::AlignmentFlag placement, Anchors& anchors)
{
    struct Placement
    {
        Fw::AlignmentFlag placement;
        Fw::AnchorEdge first;
        Fw::AnchorEdge second;
    };
    // For AlignCenter the vertical centre goes first and the horizontal centre second, as the
    // table lists.
    static constexpr Placement placements[] = {
        {Fw::AlignTopLeft, Fw::AnchorLeft, Fw::AnchorTop},
        {Fw::AlignTopRight, Fw::AnchorRight, Fw::AnchorTop},
        {Fw::AlignBottomLeft, Fw::AnchorLeft, Fw::AnchorBottom},
        {Fw::AlignBottomRight, Fw::AnchorRight, Fw::AnchorBottom},
        {Fw::AlignTopCenter, Fw::AnchorTop, Fw::AnchorHorizontalCenter},
        {Fw::AlignBottomCenter, Fw::AnchorBottom, Fw::AnchorHorizontalCenter},
        {Fw::AlignLeftCenter, Fw::AnchorLeft, Fw::AnchorVerticalCenter},
        {Fw::AlignRightCenter, Fw::AnchorRight, Fw::AnchorVerticalCenter},
        {Fw::AlignCenter, Fw::AnchorVerticalCenter, Fw::AnchorHorizontalCenter},
    };
    // A value missing from the table adds no anchor.
    for (const Placement& entry : placements) {
        if (entry.placement == placement) {
            anchors.toParent(entry.first);
            anchors.toParent(entry.second);
            return;
        }
    }
}

// The node's own value, or that of the nearest table part above it.
HtmlAlignKeyword findHtmlAlignInTable(const UIWidget& widget, HtmlAlignKeyword HtmlAlignStyles::*property)
{
    // The walk climbs only through parents of a table kind. A cell's child with Unset inside a
    // cell set to Center gives Center. The first parent that is not a table part ends the climb
    // without its own value being read.
    for (const UIWidget* current = &widget; current;) {
        if (const HtmlNodePtr& node = current->getHtmlNode()) {
            const HtmlAlignKeyword value = node->alignStyles().*property;
            if (value != HtmlAlignKeyword::Unset)
                return value;
        }
        const UIWidget* parent = current->getParent().get();
        if (!parent || !html::isTableKind(parent->getDisplay()))
            return HtmlAlignKeyword::Unset;
        current = parent;
    }
    return HtmlAlignKeyword::Unset;
}

// Step 6 of the pass: a horizontal alignment inside a block, inline-block or table-cell
// parent. True when it placed the widget.
bool anchorHtmlAligned(const UIWidget& widget, const UIWidget& parent, const HtmlFlowContext& context, Anchors& anchors)
{
    enum class Align : uint8_t
    {
        None,
        Centre,
        Start,
        End
    };
    // Inline items follow the parent's text alignment, and other items follow its justify-items.
    // Values other than centre, start and end leave None.
    Align align = Align::None;
    if (isInlineKind(widget.getDisplay())) {
        const Fw::AlignmentFlag textAlign = parent.getTextAlign();
        if (textAlign == Fw::AlignCenter)
            align = Align::Centre;
        else if (textAlign == Fw::AlignLeft)
            align = Align::Start;
        else if (textAlign == Fw::AlignRight)
            align = Align::End;
    } else {
        const css::JustifyItems justify = parent.getJustifyItems();
        if (justify == css::JustifyItems::Center)
            align = Align::Centre;
        else if (justify == css::JustifyItems::Start)
            align = Align::Start;
        else if (justify == css::JustifyItems::End)
            align = Align::End;
    }
    switch (align) {
    // Only the first item is centred on the parent. Each later one follows its previous sibling's
    // right edge.
    case Align::Centre:
        if (context.prev)
            anchors.add(Fw::AnchorLeft, context.prev, Fw::AnchorRight);
        else
            anchors.toParent(Fw::AnchorHorizontalCenter);
        break;
    case Align::Start:
        if (context.prev)
            anchors.add(Fw::AnchorLeft, context.prev, Fw::AnchorRight);
        else
            anchors.toParent(Fw::AnchorLeft);
        break;
    case Align::End:
        if (context.prev)
            anchors.put(Fw::AnchorRight, "next", Fw::AnchorLeft);
        else
            anchors.toParent(Fw::AnchorRight);
        break;
    case Align::None: break;
    }

    const HtmlNodePtr& parentNode = parent.getHtmlNode();
    // An inline-block parent is read for vertical-align middle, and other parents for align-items
    // center. Either one centres the widget vertically with no top anchor, and true is returned
    // even when no horizontal alignment was chosen.
    const bool middle = parentNode && (parent.getDisplay() == DisplayInlineBlock
                                           ? parentNode->alignStyles().verticalAlign == HtmlAlignKeyword::Middle
                                           : parentNode->alignStyles().alignItems == HtmlAlignKeyword::Center);
    if (middle) {
        anchors.toParent(Fw::AnchorVerticalCenter);
        return true;
    }
    // With neither a horizontal nor a vertical choice, nothing was added, and the caller goes on
    // to the float and flow rules.
    if (align == Align::None)
        return false;
    // The first item goes to the parent's top. An inline item after an inline one shares its top,
    // and any other pair stacks below.
    if (!context.prev)
        anchors.toParent(Fw::AnchorTop);
    else if (isInlineKind(widget.getDisplay()) && isInlineKind(context.prev->getDisplay()))
        anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorTop);
    else
        anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
    return true;
}

// The rules are tried in order: placement, table cell, absolute, aligned, float, then the parent's
// kind. The first that applies decides, so only widgets reaching the later rules walk their
// siblings.
void anchorHtmlWidget(const UIWidget& widget, const UIWidget& parent, Anchors& anchors)
{
    if (widget.getPlacement() != Fw::AlignNone) {
        anchorHtmlPlacement(widget.getPlacement(), anchors);
        return;
    }

    const uint8_t parentDisplay = parent.getDisplay();
    // Inside a cell both axes come from the widget's node or the nearest table part above it,
    // defaulting to left and top.
    if (parentDisplay == DisplayTableCell) {
        const HtmlAlignKeyword textAlign = findHtmlAlignInTable(widget, &HtmlAlignStyles::textAlign);
        if (textAlign == HtmlAlignKeyword::Center)
            anchors.toParent(Fw::AnchorHorizontalCenter);
        else if (textAlign == HtmlAlignKeyword::Right)
            anchors.toParent(Fw::AnchorRight);
        else
            anchors.toParent(Fw::AnchorLeft);
        const HtmlAlignKeyword verticalAlign = findHtmlAlignInTable(widget, &HtmlAlignStyles::verticalAlign);
        if (verticalAlign == HtmlAlignKeyword::Middle || verticalAlign == HtmlAlignKeyword::Center)
            anchors.toParent(Fw::AnchorVerticalCenter);
        else if (verticalAlign == HtmlAlignKeyword::Bottom)
            anchors.toParent(Fw::AnchorBottom);
        else
            anchors.toParent(Fw::AnchorTop);
        return;
    }

    // Left and right both set stretch the widget between the parent's sides; only right pins it to
    // the right; otherwise it goes left. The vertical axis follows the same rule with top and
    // bottom.
    if (widget.getPositionType() == css::Position::Absolute) {
        const bool leftSet = widget.getHtmlOffset(HtmlSide::Left).isSet;
        const bool rightSet = widget.getHtmlOffset(HtmlSide::Right).isSet;
        const bool topSet = widget.getHtmlOffset(HtmlSide::Top).isSet;
        const bool bottomSet = widget.getHtmlOffset(HtmlSide::Bottom).isSet;
        if (rightSet) {
            if (leftSet)
                anchors.toParent(Fw::AnchorLeft);
            anchors.toParent(Fw::AnchorRight);
        } else {
            anchors.toParent(Fw::AnchorLeft);
        }
        if (bottomSet && topSet) {
            anchors.toParent(Fw::AnchorTop);
            anchors.toParent(Fw::AnchorBottom);
        } else if (bottomSet) {
            anchors.toParent(Fw::AnchorBottom);
        } else {
            anchors.toParent(Fw::AnchorTop);
        }
        return;
    }

    FloatSide side = floatSideOf(widget.getFloatType());
    // Within parent kinds from DisplayFlex through DisplayTableRow, floats are ignored and the
    // widget is placed as the parent's kind dictates.
    if (parentDisplay >= DisplayFlex && parentDisplay <= DisplayTableRow)
        side = FloatSide::None;
    const HtmlFlowContext context = gatherHtmlFlowContext(widget, side);

    if (parentDisplay == DisplayBlock || parentDisplay == DisplayInlineBlock) {
        if (anchorHtmlAligned(widget, parent, context, anchors))
            return;
    }

    if (side != FloatSide::None) {
        anchorHtmlFloat(widget, context, anchors);
        return;
    }
    switch (parentDisplay) {
    case DisplayFlex:
    case DisplayInlineFlex:
        // The anchor layout puts the item where the flex layout computed, from the container's
        // top-left corner.
        anchors.toParent(Fw::AnchorLeft);
        anchors.toParent(Fw::AnchorTop);
        return;
    case DisplayGrid:
    case DisplayInlineGrid:
    case DisplayTableColumnGroup:
    case DisplayTableColumn:
    case DisplayTableCaption: anchorHtmlRowItem(context, anchors); return;
    case DisplayTable:
        // A caption spans the table's width at its top. Columns and column groups span its height.
        // Other children stack as full-width rows.
        if (widget.getDisplay() == DisplayTableCaption) {
            anchors.toParent(Fw::AnchorLeft);
            anchors.toParent(Fw::AnchorRight);
            anchors.toParent(Fw::AnchorTop);
        } else if (widget.getDisplay() == DisplayTableColumnGroup || widget.getDisplay() == DisplayTableColumn) {
            anchors.toParent(Fw::AnchorLeft);
            anchors.toParent(Fw::AnchorTop);
            anchors.toParent(Fw::AnchorBottom);
        } else {
            anchors.toParent(Fw::AnchorLeft);
            anchors.toParent(Fw::AnchorRight);
            if (context.prev)
                anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
            else
                anchors.toParent(Fw::AnchorTop);
        }
        return;
    case DisplayTableRowGroup:
    case DisplayTableHeaderGroup:
    case DisplayTableFooterGroup:
        anchors.toParent(Fw::AnchorLeft);
        anchors.toParent(Fw::AnchorRight);
        if (context.prev)
            anchors.add(Fw::AnchorTop, context.prev, Fw::AnchorBottom);
        else
            anchors.toParent(Fw::AnchorTop);
        return;
    // Cells run left to right, each at the row's top.
    case DisplayTableRow:
        anchors.toParent(Fw::AnchorTop);
        if (context.prev)
            anchors.add(Fw::AnchorLeft, context.prev, Fw::AnchorRight);
        else
            anchors.toParent(Fw::AnchorLeft);
        return;
    // Block parents and any kind not listed above use the plain flow rules.
    default:
        if (isInlineKind(widget.getDisplay()))
            anchorHtmlInline(widget, parent, context, anchors);
        else
            anchorHtmlBlock(context, anchors);
        return;
    }
}

} // namespace

void UIWidget::applyHtmlAlignment()
{
    // Out-of-flow widgets keep whatever anchors they have; the overflow scroll bar, for one, has
    // its flow flag cleared and is anchored directly by its owner.
    if (!isOnHtml() || !m_inDocumentFlow || !m_parent)
        return;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout)
        return;
    // A widget with display none is left with no anchors at all.
    if (m_display == DisplayNone) {
        layout->clearAnchors(selfPtr());
        return;
    }
    // The anchors are worked out from the siblings and styles alone, before the group changes;
    // that runs no script.
    Anchors anchors;
    anchorHtmlWidget(*this, *m_parent, anchors);
    // Unchanged anchors skip the clear and re-add, so the group is left exactly as it stood.
    if (!anchors.matches(layout->getAnchorGroup(this).get())) {
        // They go in together, and only this widget is placed now: its earlier siblings stand
        // where the passes of this round put them. The whole layout follows once, later in the
        // same poll.
        layout->clearAnchors(selfPtr());
        layout->disableUpdates();
        for (size_t i = 0; i < anchors.count; ++i)
            addAnchor(anchors.wanted[i].edge, anchors.wanted[i].hookedId, anchors.wanted[i].hookedEdge);
        layout->enableUpdates();
    }
    // Placing runs even when the anchors matched, because siblings placed earlier in the round may
    // have moved the edges they hook to.
    layout->placeNow(selfPtr());
    layout->updateLater();
}
