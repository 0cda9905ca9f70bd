// Table layout of widgets on HTML: cells on a grid by their column and row spans, column
// widths, row heights, and the sizes of cells, rows, row groups, captions and the table.
// Places come from the alignment pass, which stacks rows and puts cells side by side.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/stdext/string.h"
#include "html/htmlnode.h"
#include "ui/uihtmllayout.h"
#include "ui/uiwidget.h"

namespace html {

namespace {

// Upper bound for colspan and rowspan values, which also bounds how far a single cell can grow the
// occupancy vector.
constexpr int32_t kMaxSpan = 1000;

// One cell's place on the grid and the room it asks for. minWidth is the outer width (paddings,
// content and margins), while minHeight is the content plus the vertical paddings only. fixed
// marks a width given in px, or in percent against a known content width.
struct TableCellSlot
{
    UIWidget* cell = nullptr;
    int32_t column = 0;
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
    int32_t minWidth = 0;
    bool fixed = false;
    int32_t minHeight = 0;
};

// rows, rowGroups and slots are parallel: entry k of each belongs to the k-th collected row.
// columns is the furthest extent any placed cell reached, that is, its first column plus its
// column span.
struct TableGrid
{
    std::vector<UIWidget*> rows;
    // The row group that holds each row directly, or null.
    std::vector<UIWidget*> rowGroups;
    std::vector<UIWidget*> groups;
    std::vector<UIWidget*> captions;
    std::vector<std::vector<TableCellSlot>> slots;
    int32_t columns = 0;
};

// Auto and fit-content count as sizes the table pass may set; a px or percent height, or a set
// table width, is left alone.
bool isAutomatic(HtmlSizeUnit unit) { return unit == HtmlSizeUnit::Auto || unit == HtmlSizeUnit::FitContent; }

// Widths that follow the table: the automatic ones plus percent, so rows, groups and captions take
// the table's width even when their width is given in percent.
bool followsTable(HtmlSizeUnit unit) { return isAutomatic(unit) || unit == HtmlSizeUnit::Percent; }

// A widget's width or height: its rectangle's, or the size applied last while the rectangle is
// not laid out.
int32_t currentWidth(const UIWidget& widget)
{
    const Rect& rect = widget.getRect();
    // A rectangle with x2 < x1 counts as not laid out. applied can then be -1, so callers clamp
    // the result with std::max(0, ...).
    return rect.x2 >= rect.x1 ? rect.width() : widget.getHtmlWidth().applied;
}

int32_t currentHeight(const UIWidget& widget)
{
    const Rect& rect = widget.getRect();
    return rect.y2 >= rect.y1 ? rect.height() : widget.getHtmlHeight().applied;
}

// Gives 0 for a table that is not laid out yet. placeCells then treats percent cell widths as
// unset, and layoutTable skips spreading extra width.
int32_t contentWidthOf(const UIWidget& table)
{
    const Rect& rect = table.getRect();
    if (rect.x2 < rect.x1)
        return 0;
    return std::max(0, rect.width() - table.getPaddingLeft() - table.getPaddingRight());
}

// The table's own rows in document order, then those of its row groups, the group met last
// first.
void collectRows(UIWidget& table, TableGrid& grid)
{
    // Each entry pairs a container to scan with the row group its direct rows belong to; the table
    // itself has none. Nested row groups are pushed as well, so their rows record the innermost
    // group.
    std::vector<std::pair<UIWidget*, UIWidget*>> stack{{&table, nullptr}};
    while (!stack.empty()) {
        const auto [container, group] = stack.back();
        stack.pop_back();
        for (const UIWidgetPtr& child : container->getChildren()) {
            const uint8_t display = child->getDisplay();
            if (isRowGroup(display)) {
                grid.groups.push_back(child.get());
                stack.emplace_back(child.get(), child.get());
            } else if (display == DisplayTableRow) {
                grid.rows.push_back(child.get());
                grid.rowGroups.push_back(group);
            } else if (display == DisplayTableCaption && container == &table) {
                grid.captions.push_back(child.get());
            }
        }
    }
}

// Every cell on the first free columns of its row that its column span fits in, with its
// minimum width (against the content width) and minimum height.
void placeCells(TableGrid& grid, int32_t contentWidth)
{
    const auto rowCount = static_cast<int32_t>(grid.rows.size());
    // occupancy[c] is how many rows, counting the current one, column c stays taken by a cell from
    // an earlier row that spans down into it.
    std::vector<int32_t> occupancy;
    grid.slots.assign(grid.rows.size(), {});
    for (int32_t i = 0; i < rowCount; ++i) {
        // t is the column cursor of the current row. It only moves right, so cells fill the row
        // from left to right in document order.
        size_t t = 0;
        for (const UIWidgetPtr& child : grid.rows[static_cast<size_t>(i)]->getChildren()) {
            if (child->getDisplay() != DisplayTableCell)
                continue;
            UIWidget& cell = *child;
            const HtmlNode* node = cell.getHtmlNode().get();
            const auto span = static_cast<size_t>(getHtmlSpanAttribute(node, "colspan"));
            int32_t rowSpan = getHtmlSpanAttribute(node, "rowspan", "colrows");
            // Finds the first run of span free columns at or after t. Taken columns are skipped
            // and the occupancy grows to fit the run; if a taken column lies inside the run, the
            // search restarts just after it. Example: with occupancy [0,2,0,0], span 2 and t 0,
            // column 1 is taken, so t becomes 2 and the cell takes columns 2 and 3.
            for (;;) {
                while (t < occupancy.size() && occupancy[t] != 0)
                    ++t;
                if (occupancy.size() < t + span)
                    occupancy.resize(t + span, 0);
                const auto occupied = std::find_if(occupancy.begin() + static_cast<std::ptrdiff_t>(t),
                                                   occupancy.begin() + static_cast<std::ptrdiff_t>(t + span),
                                                   [](int32_t rows) { return rows != 0; });
                if (occupied == occupancy.begin() + static_cast<std::ptrdiff_t>(t + span))
                    break;
                t = static_cast<size_t>(occupied - occupancy.begin()) + 1;
            }
            grid.columns = std::max(grid.columns, static_cast<int32_t>(t + span));
            // A row span may not reach past the last row: with 3 rows, a rowspan of 5 on the row
            // at index 1 becomes 2.
            rowSpan = std::clamp(rowSpan, 1, rowCount - i);

            TableCellSlot slot;
            slot.cell = &cell;
            slot.column = static_cast<int32_t>(t);
            slot.columnSpan = static_cast<int32_t>(span);
            slot.rowSpan = rowSpan;
            const HtmlSizeSpec& width = cell.getHtmlWidth();
            // A px width is taken as given. A percent width is rounded against the table's content
            // width, so 33% of 250 gives lround(82.5) = 83; both count as fixed. Any other unit,
            // or a percent while there is no content width, falls back to the cell's current width
            // and stays unfixed.
            int32_t x = 0;
            if (width.unit == HtmlSizeUnit::Px) {
                x = width.value;
                slot.fixed = true;
            } else if (width.unit == HtmlSizeUnit::Percent && contentWidth >= 1) {
                x = static_cast<int32_t>(std::lround(contentWidth * width.value / 100.0));
                slot.fixed = true;
            } else {
                x = std::max(0, currentWidth(cell));
            }
            slot.minWidth =
                cell.getPaddingLeft() + cell.getPaddingRight() + x + cell.getMarginLeft() + cell.getMarginRight();
            // Only a px height counts as given; every other unit uses the cell's current height.
            const HtmlSizeSpec& height = cell.getHtmlHeight();
            const int32_t cellHeight = height.unit == HtmlSizeUnit::Px ? height.value : currentHeight(cell);
            slot.minHeight = std::max(0, cellHeight) + cell.getPaddingTop() + cell.getPaddingBottom();
            grid.slots[static_cast<size_t>(i)].push_back(slot);

            // Each covered column is held for rowSpan rows; std::max keeps a longer hold that is
            // already there.
            for (size_t c = t; c < t + span; ++c)
                occupancy[c] = std::max(occupancy[c], rowSpan);
            t += span;
        }
        // Counts one row down once the row is done. A cell with rowspan 2 sets 2, the next row
        // sees 1 and skips the column, and after that row the column is free.
        for (int32_t& rows : occupancy)
            if (rows > 0)
                --rows;
    }
}

// The columns a slot covers within the grid.
int32_t coveredColumns(const TableCellSlot& slot, int32_t columns)
{
    // Clamps a span to the columns left from the slot's first column, never below 0.
    return std::max(0, std::min(slot.columnSpan, columns - slot.column));
}

int32_t ceilDivide(int32_t value, int32_t divisor)
{
    // Rounds up for non-negative values (101 over 2 gives 51) and truncates toward zero for
    // negative ones; divisor must be positive.
    return value >= 0 ? (value + divisor - 1) / divisor : value / divisor;
}

} // namespace

int32_t getHtmlSpanAttribute(const HtmlNode* node, std::string_view name, std::string_view fallbackName)
{
    if (!node)
        return 1;
    std::string_view text = node->getAttribute(name);
    // The fallback name is read only when the first name gives empty text.
    if (text.empty() && !fallbackName.empty())
        text = node->getAttribute(fallbackName);
    if (text.empty())
        return 1;
    const int span = stdext::parse_int(text);
    return span > 0 ? std::min(span, kMaxSpan) : 1;
}

void layoutTable(UIWidget& table)
{
    // Only DisplayTable is laid out here; any other display kind, even a table-related one,
    // returns at once.
    if (table.getDisplay() != DisplayTable)
        return;
    TableGrid grid;
    collectRows(table, grid);
    // Without rows nothing is sized, not even the captions.
    if (grid.rows.empty())
        return;
    const int32_t contentWidth = contentWidthOf(table);
    placeCells(grid, contentWidth);
    const int32_t columns = grid.columns;
    if (columns == 0)
        return;

    // Each column starts at the largest share any cell asks of it. A cell spread over several
    // columns asks each for its minimum width divided and rounded up, so a 101-pixel cell over two
    // columns asks 51 of each. A fixed cell marks every column it covers as fixed.
    std::vector<int32_t> columnWidths(static_cast<size_t>(columns), 0);
    std::vector<bool> fixedColumns(static_cast<size_t>(columns), false);
    for (const auto& row : grid.slots) {
        for (const TableCellSlot& slot : row) {
            const int32_t span = coveredColumns(slot, columns);
            if (span == 0)
                continue;
            const int32_t share = span == 1 ? slot.minWidth : ceilDivide(slot.minWidth, span);
            for (int32_t c = slot.column; c < slot.column + span; ++c) {
                columnWidths[static_cast<size_t>(c)] = std::max(columnWidths[static_cast<size_t>(c)], share);
                if (slot.fixed)
                    fixedColumns[static_cast<size_t>(c)] = true;
            }
        }
    }

    int64_t sum = 0;
    for (const int32_t width : columnWidths)
        sum += width;
    // Room left in the content width goes to the unfixed columns, or to all columns when every one
    // is fixed. It is split evenly, and the remainder goes one pixel at a time from the left: 10
    // extra over 3 columns gives 4, 3, 3.
    if (contentWidth > 0 && contentWidth > sum) {
        const auto extra = static_cast<int32_t>(contentWidth - sum);
        int32_t unfixed = static_cast<int32_t>(std::count(fixedColumns.begin(), fixedColumns.end(), false));
        const bool everyColumn = unfixed == 0;
        if (everyColumn)
            unfixed = columns;
        int32_t bonus = extra % unfixed;
        for (size_t c = 0; c < columnWidths.size(); ++c) {
            if (!everyColumn && fixedColumns[c])
                continue;
            columnWidths[c] += extra / unfixed + (bonus > 0 ? 1 : 0);
            if (bonus > 0)
                --bonus;
        }
    }
    int32_t total = 0;
    for (const int32_t width : columnWidths)
        total += width;
    const int32_t tablePaddings = table.getPaddingLeft() + table.getPaddingRight();
    // Only an automatic table width follows the columns; a px or percent table keeps its width.
    if (isAutomatic(table.getHtmlWidth().unit) && total + tablePaddings > 0)
        table.applyHtmlLayoutSize(true, total + tablePaddings);
    // Once the table has a width, its rows, row groups and captions span its content (their
    // anchors stretch them there) and its cells take the final columns that
    // computeAndApplyTableColumns gives them against it. The columns summed here can be wider
    // than a table of a set width: written too, they would change those widths twice in every
    // pass, and each change queues the table's pass again.
    const Rect& tableRect = table.getRect();
    const bool tableHasWidth = tableRect.x2 >= tableRect.x1;
    // across is the width given to rows, groups and captions: the laid-out content width, or the
    // column sum while the table has no width yet.
    const int32_t across = tableHasWidth ? contentWidthOf(table) : total;

    std::vector<int32_t> rowHeights(grid.rows.size(), 0);
    for (size_t k = 0; k < grid.rows.size(); ++k) {
        UIWidget& row = *grid.rows[k];
        if (followsTable(row.getHtmlWidth().unit) && across >= 1)
            row.applyHtmlLayoutSize(true, across);
        for (const TableCellSlot& slot : grid.slots[k]) {
            UIWidget& cell = *slot.cell;
            const int32_t span = coveredColumns(slot, columns);
            int32_t spanned = 0;
            for (int32_t c = slot.column; c < slot.column + span; ++c)
                spanned += columnWidths[static_cast<size_t>(c)];
            // Cells are written here only before the table has a width. Their width is the spanned
            // columns less the cell's margins and paddings: 120 spanned, with 4 of margins and 10
            // of paddings, gives 106.
            if (!tableHasWidth && followsTable(cell.getHtmlWidth().unit) && spanned > 0) {
                const int32_t outer = std::max(0, spanned - cell.getMarginLeft() - cell.getMarginRight());
                cell.applyHtmlLayoutSize(true, std::max(0, outer - cell.getPaddingLeft() - cell.getPaddingRight()));
            }
            // A cell's minimum height is spread over the rows it spans, rounded up, and each row
            // keeps the largest ask: 90 over two rows asks 45 of each.
            const int32_t perRow = slot.rowSpan > 1 ? ceilDivide(slot.minHeight, slot.rowSpan) : slot.minHeight;
            for (size_t r = k; r < k + static_cast<size_t>(slot.rowSpan) && r < rowHeights.size(); ++r)
                rowHeights[r] = std::max(rowHeights[r], perRow);
        }
    }

    // Runs once every row height is known, so spans from earlier rows count. Cells sit in the
    // slots of the row they start in, so a spanning cell with an automatic height takes its first
    // row's height less its paddings.
    for (size_t k = 0; k < grid.rows.size(); ++k) {
        const int32_t height = rowHeights[k];
        if (height <= 0)
            continue;
        for (const TableCellSlot& slot : grid.slots[k]) {
            UIWidget& cell = *slot.cell;
            if (isAutomatic(cell.getHtmlHeight().unit))
                cell.applyHtmlLayoutSize(false, std::max(0, height - cell.getPaddingTop() - cell.getPaddingBottom()));
        }
    }

    // A row group's height sums the outer heights of its direct rows. Each row contributes its
    // measured height, or its current height when no cell asked for any, plus its paddings and
    // margins.
    std::vector<int32_t> groupHeights(grid.groups.size(), 0);
    for (size_t k = 0; k < grid.rows.size(); ++k) {
        UIWidget& row = *grid.rows[k];
        int32_t height = rowHeights[k];
        if (height > 0) {
            if (isAutomatic(row.getHtmlHeight().unit))
                row.applyHtmlLayoutSize(false, height);
        } else {
            height = std::max(0, currentHeight(row));
        }
        if (UIWidget* group = grid.rowGroups[k]) {
            // The group is always found, because collectRows adds a group to groups before any of
            // its rows name it.
            const auto it = std::find(grid.groups.begin(), grid.groups.end(), group);
            groupHeights[static_cast<size_t>(it - grid.groups.begin())] +=
                height + row.getPaddingTop() + row.getPaddingBottom() + row.getMarginTop() + row.getMarginBottom();
        }
    }
    for (size_t g = 0; g < grid.groups.size(); ++g) {
        UIWidget& group = *grid.groups[g];
        // Groups follow the table's width as rows do. An automatic group height takes the summed
        // rows only when that sum is positive.
        if (followsTable(group.getHtmlWidth().unit) && across >= 1)
            group.applyHtmlLayoutSize(true, across);
        if (isAutomatic(group.getHtmlHeight().unit) && groupHeights[g] > 0)
            group.applyHtmlLayoutSize(false, groupHeights[g]);
    }
    for (UIWidget* caption : grid.captions)
        if (followsTable(caption->getHtmlWidth().unit) && across >= 1)
            caption->applyHtmlLayoutSize(true, across);

    int32_t tableHeight = 0;
    // The table's automatic height is the sum of its direct table-kind children's current heights
    // with their paddings and margins; other children are not counted.
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (!isTableKind(child->getDisplay()))
            continue;
        tableHeight += std::max(0, currentHeight(*child)) + child->getPaddingTop() + child->getPaddingBottom() +
                       child->getMarginTop() + child->getMarginBottom();
    }
    if (isAutomatic(table.getHtmlHeight().unit) && tableHeight > 0)
        table.applyHtmlLayoutSize(false, tableHeight);
}

// Fixed widths (px plus paddings), then percentages of the content width, then an even share
// of what is left; scaled down to the content width when they add up to more. A cell takes
// the summed width of the columns it spans.
void computeAndApplyTableColumns(UIWidget& table)
{
    const Rect& rect = table.getRect();
    // Needs the table laid out. Unlike layoutTable, it works against the table's real content
    // width.
    if (rect.x2 < rect.x1)
        return;
    // contentWidth is not clamped here; only the value passed to placeCells is clamped to 0.
    const int32_t contentWidth = rect.width() - table.getPaddingLeft() - table.getPaddingRight();
    TableGrid grid;
    collectRows(table, grid);
    placeCells(grid, std::max(0, contentWidth));
    const int32_t columns = grid.columns;
    if (columns == 0)
        return;

    // Only cells spanning a single column shape a column. Each column records the widest px width
    // plus paddings (-1 when there is none) and the largest percent.
    std::vector<int32_t> fixedWidths(static_cast<size_t>(columns), -1);
    std::vector<int32_t> percents(static_cast<size_t>(columns), 0);
    for (const auto& row : grid.slots) {
        for (const TableCellSlot& slot : row) {
            if (slot.columnSpan != 1)
                continue;
            const UIWidget& cell = *slot.cell;
            const HtmlSizeSpec& width = cell.getHtmlWidth();
            const auto c = static_cast<size_t>(slot.column);
            if (width.unit == HtmlSizeUnit::Px && width.value > 0)
                fixedWidths[c] = std::max(fixedWidths[c], width.value + cell.getPaddingLeft() + cell.getPaddingRight());
            else if (width.unit == HtmlSizeUnit::Percent && width.value > 0)
                percents[c] = std::max(percents[c], static_cast<int32_t>(width.value));
        }
    }

    std::vector<int32_t> widths(static_cast<size_t>(columns), 0);
    int32_t remaining = contentWidth;
    for (size_t c = 0; c < widths.size(); ++c) {
        // Fixed widths are applied first and win, so a column with both a px and a percent width
        // keeps its px width.
        if (fixedWidths[c] > 0) {
            widths[c] = fixedWidths[c];
            remaining -= widths[c];
        }
    }
    for (size_t c = 0; c < widths.size(); ++c) {
        if (widths[c] == 0 && percents[c] > 0) {
            // Percent columns take their share of the content width, truncated: 25% of 400 gives
            // 100. A percent that truncates to 0 leaves the column open.
            widths[c] = std::max(0, percents[c] * contentWidth / 100);
            remaining -= widths[c];
        }
    }
    // Columns still at 0 split what is left evenly, and the first ones take one extra pixel each:
    // 200 over three columns gives 67, 67, 66. When nothing, or less than nothing, is left, they
    // stay at 0.
    const auto open = static_cast<int32_t>(std::count(widths.begin(), widths.end(), 0));
    if (open > 0) {
        const int32_t share = std::max(0, remaining / open);
        int32_t leftover = std::max(0, remaining - share * open);
        for (int32_t& width : widths) {
            if (width != 0)
                continue;
            width = share + (leftover > 0 ? 1 : 0);
            if (leftover > 0)
                --leftover;
        }
    }

    int64_t sum = 0;
    for (const int32_t width : widths)
        sum += width;
    // When the columns overflow, each is scaled by contentWidth/sum and floored, but kept at least
    // 1. Single pixels then go onto or come off the columns from the left, each column at most
    // once per loop, toward the content width. Example: 100, 100, 100 into 200 floors to 66 each
    // (198), then becomes 67, 67, 66.
    if (sum > contentWidth && sum > 0) {
        const double scale = static_cast<double>(contentWidth) / static_cast<double>(sum);
        sum = 0;
        for (int32_t& width : widths) {
            width = std::max(1, static_cast<int32_t>(std::floor(width * scale)));
            sum += width;
        }
        for (size_t c = 0; c < widths.size() && sum < contentWidth; ++c) {
            ++widths[c];
            ++sum;
        }
        for (size_t c = 0; c < widths.size() && sum > contentWidth; ++c) {
            if (widths[c] > 1) {
                --widths[c];
                --sum;
            }
        }
    }

    for (const auto& row : grid.slots) {
        for (const TableCellSlot& slot : row) {
            const int32_t span = coveredColumns(slot, columns);
            int32_t total = 0;
            for (int32_t c = slot.column; c < slot.column + span; ++c)
                total += widths[static_cast<size_t>(c)];
            UIWidget& cell = *slot.cell;
            // Every cell, spanning or not, gets the sum of its columns less its horizontal
            // paddings.
            cell.applyHtmlLayoutSize(true, std::max(0, total - cell.getPaddingLeft() - cell.getPaddingRight()));
        }
    }
}

} // namespace html
