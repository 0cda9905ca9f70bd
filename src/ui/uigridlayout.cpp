/*
 * Grid settings come from style keys or setters, and each change is followed by update.
 * internalUpdate places the parent's visible children row by row into equal cells of the cell
 * size, separated by a fixed or computed gap. In flow mode it derives the column and line counts
 * from the client width. A line count caps how many children are placed, and with fit-children the
 * parent's height is fitted to the filled lines.
 */
#include "ui/uigridlayout.h"

#include <cmath>

#include "core/wyml/wymlnode.h"
#include "ui/uiwidget.h"

void UIGridLayout::applyStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        // Tags apply in the node's order, so a cell-width or cell-height after cell-size overrides
        // one side; the integer keys are cast to the field widths, so num-columns 300 becomes 44.
        if (tag == "cell-size")
            m_cellSize = node->value<Size>();
        else if (tag == "cell-width")
            m_cellSize.setWidth(node->value<int>());
        else if (tag == "cell-height")
            m_cellSize.setHeight(node->value<int>());
        else if (tag == "cell-spacing")
            m_cellSpacing = static_cast<uint8_t>(node->value<int>());
        else if (tag == "num-columns")
            m_numColumns = static_cast<uint8_t>(node->value<int>());
        else if (tag == "num-lines")
            m_numLines = static_cast<uint16_t>(node->value<int>());
        else if (tag == "fit-children")
            m_fitChildren = node->value<bool>();
        else if (tag == "auto-spacing")
            m_autoSpacing = node->value<bool>();
        else if (tag == "flow")
            m_flow = node->value<bool>();
        else
            continue;
        // Reached only for a recognised tag, since unknown ones continue past it.
        update();
    }
}

void UIGridLayout::addWidget(const UIWidgetPtr&) { update(); }

void UIGridLayout::removeWidget(const UIWidgetPtr&) { update(); }

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int32_t width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int32_t height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(uint8_t spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setNumColumns(uint8_t columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(uint16_t lines)
{
    m_numLines = lines;
    update();
}

void UIGridLayout::setAutoSpacing(bool autoSpacing)
{
    m_autoSpacing = autoSpacing;
    update();
}

void UIGridLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Sizes from style files may be extreme: the arithmetic runs in 64 bits and the edges wrap
    // to 32 bits as the rest of the geometry does.
    const Rect client = parent->getPaddingRect();
    // Edges are inclusive, hence the +1: left 0 and right 99 give 100.
    const int64_t clientWidth = int64_t{client.right()} - client.left() + 1;
    const int64_t cellWidth = m_cellSize.width();
    const int64_t cellHeight = m_cellSize.height();
    const UIWidgetList& children = parent->getChildren();

    int64_t columns = m_numColumns > 0 ? m_numColumns : 1;
    if (m_flow && cellWidth > 0) {
        // Adding one spacing to the width counts n cells with n-1 gaps: width 100, cell 30 and
        // spacing 5 give 105/35 = 3 columns.
        const int64_t fitting = (clientWidth + m_cellSpacing) / (cellWidth + m_cellSpacing);
        if (fitting > 0) {
            columns = fitting;
            // Flow writes the fitted count back into the settings, cut to 8 bits. It also stores
            // the lines needed for all children, hidden ones included: 7 children in 3 columns
            // give 3 lines.
            m_numColumns = static_cast<uint8_t>(fitting);
            const auto lines =
                static_cast<int64_t>(std::ceil(static_cast<float>(children.size()) / static_cast<float>(fitting)));
            m_numLines = static_cast<uint16_t>(lines);
        } else {
            // When not even one cell fits, the grid uses a single column but keeps the stored
            // column count.
            columns = 1;
        }
    }

    int64_t gap = m_cellSpacing;
    if (m_autoSpacing && columns > 1)
        gap = (clientWidth - columns * cellWidth) / (columns - 1);

    // A line cap counts the columns the grid places in: with no columns set, that is one.
    const int64_t capacity = m_numLines == 0 ? 0 : int64_t{m_numLines} * (m_numColumns > 0 ? m_numColumns : 1);
    const Point offset = parent->getVirtualOffset();
    int64_t contentHeight = 0;
    int64_t placed = 0;
    bool changed = false;

    // Placing a child runs its layout and scripts, which may change the children: the list is
    // read by position, each child held while it is placed.
    for (size_t i = 0; i < children.size(); ++i) {
        const UIWidgetPtr child = children[i];
        if (!child->isExplicitlyVisible())
            continue;
        // Only visible children take cells, so a hidden child leaves no hole.
        const int64_t line = placed / columns;
        const int64_t column = placed % columns;
        const int64_t x = client.left() + column * (cellWidth + gap) - offset.x;
        const int64_t y = client.top() + line * (cellHeight + gap) - offset.y;
        // The cell is inset by the child's margins; the right and bottom edges are inclusive,
        // hence the -1.
        const Rect cell = Rect::fromEdges(static_cast<int32_t>(x + child->getMarginLeft()),
                                          static_cast<int32_t>(y + child->getMarginTop()),
                                          static_cast<int32_t>(x + cellWidth - 1 - child->getMarginRight()),
                                          static_cast<int32_t>(y + cellHeight - 1 - child->getMarginBottom()));
        changed |= placeChild(*child, cell);
        contentHeight = line * (cellHeight + gap) + cellHeight;
        ++placed;
        // Once the cap is reached, the remaining children are not moved.
        if (capacity > 0 && placed >= capacity)
            break;
    }

    // Only the height is fitted, with the vertical padding added.
    if (m_fitChildren)
        fitParentLater(static_cast<int32_t>(contentHeight + parent->getPaddingTop() + parent->getPaddingBottom()),
                       true);
    return changed;
}
