#pragma once

// The HTML layout's table and flex passes and the display-kind tests the passes share. Only
// the HTML layout code and its tests include this.
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/csskeywords.h"
#include "ui/uiconst.h"
#include "ui/uideclarations.h"
#include "ui/uihtmlsize.h"

class HtmlNode;

namespace html {

// inline, inline-block, inline-flex, inline-grid.
constexpr bool isInlineKind(uint8_t display)
{
    return display == DisplayInline || display == DisplayInlineBlock || display == DisplayInlineFlex ||
           display == DisplayInlineGrid;
}

// A size given as auto, or not given at all (stored as pixels never applied).
constexpr bool isAutomaticSize(const HtmlSizeSpec& size)
{
    return size.given == HtmlSizeUnit::Auto || (size.unit == HtmlSizeUnit::Px && size.applied < 0);
}

// The kinds that stack as blocks when content is measured.
constexpr bool isBlockLevel(uint8_t display)
{
    switch (display) {
    case DisplayBlock:
    case DisplayFlex:
    case DisplayGrid:
    case DisplayTable:
    case DisplayTableRowGroup:
    case DisplayTableHeaderGroup:
    case DisplayTableFooterGroup:
    case DisplayTableRow:
    case DisplayTableCaption:
    case DisplayListItem: return true;
    default: return false;
    }
}

// table up to table-caption.
constexpr bool isTableKind(uint8_t display) { return display >= DisplayTable && display <= DisplayTableCaption; }

constexpr bool isRowGroup(uint8_t display)
{
    return display == DisplayTableRowGroup || display == DisplayTableHeaderGroup || display == DisplayTableFooterGroup;
}

// --- tables ---------------------------------------------------------------------------------------

// A span attribute ("colspan", or "rowspan" with the fallback "colrows"): 1 when missing,
// unreadable or not above 0, at most 1000.
int32_t getHtmlSpanAttribute(const HtmlNode* node, std::string_view name, std::string_view fallbackName = {});

// Places the cells of a table on a grid by their spans and sizes the columns, rows, row
// groups, captions and the table. Does nothing unless the widget's display is table.
void layoutTable(UIWidget& table);
// The final column widths from the cells' fixed and percent widths, applied to every cell.
// A cell spanning several columns gets their summed width.
void computeAndApplyTableColumns(UIWidget& table);

// --- flex -----------------------------------------------------------------------------------------

struct FlexItem
{
    UIWidget* widget = nullptr;
    uint32_t index = 0;
    int32_t order = 0;
    double grow = 0;
    double shrink = 0;
    css::AlignSelf alignSelf = css::AlignSelf::Auto;
    double baseSize = 0;
    double targetMain = 0;
    double minMain = 0;
    double maxMain = 0;
    double crossSize = 0;
    double minCross = 0;
    double maxCross = 0;
    double marginMainStart = 0;
    double marginMainEnd = 0;
    double marginCrossStart = 0;
    double marginCrossEnd = 0;
    bool autoMainStart = false;
    bool autoMainEnd = false;
    double mainPosition = 0;
    double crossPosition = 0;
    double targetCross = 0;
};

struct FlexLine
{
    std::vector<uint32_t> items;
    double crossSize = 0;
    double usedMain = 0;
};

// Sizes and places the items of a flex or inline-flex container, relative to the container,
// and fits an automatic cross size to the lines.
void layoutFlex(UIWidget& container);
// Grow the items of one line into positive free space, freezing those that reach their maximum.
void distributeFlexGrow(std::vector<FlexItem*>& items, double& freeSpace);
// Shrink them by their shrink factor weighted by base size, freezing those at their minimum.
void distributeFlexShrink(std::vector<FlexItem*>& items, double& freeSpace);

} // namespace html
