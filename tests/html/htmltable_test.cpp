/*
 * Tests HTML table layout: rows and cells build a column grid from their colspan and rowspan
 * attributes, columns share the table's content width, and row heights stack into the table's
 * height. Each page goes through tablePage so that table elements get table display types and 20
 * px cells. The test lays the page out and compares widget rectangles by id. Most tests then lay
 * the page out again and expect nothing to move (expectStableRelayout), or expect the task queue
 * to go quiet (expectSettled). Looped tests destroy each case's document before laying out the
 * next.
 */
#include "htmllayouttest.h"

#include "ui/uihtmllayout.h"

namespace {

// Rows and cells follow the table; every cell is 20 px high unless it says otherwise.
const char* const kTableSheet = "<style>html { display: block } table { display: table; height: auto } "
                                "tbody { display: table-row-group; width: auto; height: auto } "
                                "tr { display: table-row; width: auto; height: auto } "
                                "td { display: table-cell; width: auto; height: 20px }</style>";

// Every page in this file is built here, so each cell is 20 px high unless its own style sets a
// height.
std::string tablePage(const std::string& body) { return styledPage(kTableSheet, body); }

// Bad, zero and negative values read as 1, and large ones are clamped: "5000" gives 1000. An
// absent or empty first attribute falls back to the second name, and a valid first attribute wins
// over it ("4" over "2").
TEST(HtmlTableSpans, SpanAttributesAreReadLeniently)
{
    struct Case
    {
        const char* rowspan;
        // Read under the attribute name "colrows", which is passed as the fallback name to
        // getHtmlSpanAttribute.
        const char* colrows;
        int32_t span;
    };
    const Case cases[] = {
        {"3", nullptr, 3}, {"0", nullptr, 1}, {"abc", nullptr, 1}, {"5000", nullptr, 1000}, {"-2", nullptr, 1},
        {nullptr, "2", 2}, {"", "2", 2},      {"4", "2", 4},       {nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        const HtmlNodePtr node = HtmlNode::create();
        if (c.rowspan)
            node->setAttribute("rowspan", c.rowspan);
        if (c.colrows)
            node->setAttribute("colrows", c.colrows);
        EXPECT_EQ(html::getHtmlSpanAttribute(node.get(), "rowspan", "colrows"), c.span)
            << (c.rowspan ? c.rowspan : "-") << " / " << (c.colrows ? c.colrows : "-");
        // The column span has no fallback.
        if (!c.rowspan || !*c.rowspan) {
            // Only reached when no rowspan value is set, so the node has no colspan either and the
            // default of 1 comes back.
            EXPECT_EQ(html::getHtmlSpanAttribute(node.get(), "colspan"), 1);
        }
    }
    // A null node gives the default span and does not fail.
    EXPECT_EQ(html::getHtmlSpanAttribute(nullptr, "colspan"), 1);
}

using HtmlTableTest = HtmlLayoutTest;

// The second row shows three columns, so 300 px splits into 100 each. Cell a spans two of them (0
// to 200), which puts b at 200.
TEST_F(HtmlTableTest, AColumnSpanWidensTheGridAndTheCell)
{
    const uint32_t id = layout(tablePage("<table id='t' style='width: 300px'>"
                                         "<tr id='r1'><td id='a' colspan='2'></td><td id='b'></td></tr>"
                                         "<tr id='r2'><td id='c'></td><td id='d'></td><td id='e'></td></tr></table>"));
    EXPECT_EQ(rects(id), "t: 0 0 300 40\n"
                         "r1: 0 0 300 20\n"
                         "a: 0 0 200 20\n"
                         "b: 200 0 100 20\n"
                         "r2: 0 20 300 20\n"
                         "c: 0 20 100 20\n"
                         "d: 100 20 100 20\n"
                         "e: 200 20 100 20\n");
    expectStableRelayout(id);
}

// Cell a fixes the first column at 100 px and b takes the remaining 200. The second row's first
// column is still taken by a.
TEST_F(HtmlTableTest, ARowSpanPushesTheNextRowsCells)
{
    const uint32_t id = layout(tablePage("<table style='width: 300px'>"
                                         "<tr><td id='a' rowspan='2' style='width: 100px'></td><td id='b'></td></tr>"
                                         "<tr><td id='c'></td></tr></table>"));
    EXPECT_EQ(find(id, "#a")->getWidth(), 100);
    EXPECT_EQ(find(id, "#b")->getWidth(), 200);
    // In the second column, below b: not the first column's 100.
    EXPECT_EQ(find(id, "#c")->getWidth(), 200);
    expectStableRelayout(id);
}

// Each case yields "table width | cell widths", read from the cells of the table's first row.
TEST_F(HtmlTableTest, ColumnWidths)
{
    struct Case
    {
        const char* table;
        const char* cells;
        const char* widths;
    };
    const Case cases[] = {
        // Auto columns share the content width; the table keeps its own.
        {"padding-left: 10; padding-right: 10; width: 280px", "<td></td><td></td>", "300 | 140 140"},
        {"width: 400px", "<td style='width: 100px'></td><td style='width: 50%'></td><td></td>", "400 | 100 200 100"},
        // Scaled down to the content width.
        {"width: 400px", "<td style='width: 300px'></td><td style='width: 300px'></td>", "400 | 200 200"},
        {"width: 100px", "<td></td><td></td><td></td>", "100 | 34 33 33"},
        // A content-sized table takes its columns' widths.
        {"width: fit-content", "<td style='width: 30px'></td><td style='width: 50px'></td>", "80 | 30 50"},
    };
    for (const Case& c : cases) {
        const uint32_t id =
            layout(tablePage(std::string("<table id='t' style='") + c.table + "'><tr>" + c.cells + "</tr></table>"));
        const UIWidgetPtr table = find(id, "#t");
        std::string widths = std::to_string(table->getWidth()) + " |";
        // The table's first child is the row; its children are the cells, in column order.
        for (const UIWidgetPtr& cell : table->getChildren().front()->getChildren())
            widths += " " + std::to_string(cell->getWidth());
        EXPECT_EQ(widths, c.widths) << c.table << " " << c.cells;
        expectStableRelayout(id);
        // Frees this case's document before the next one is laid out.
        g_html.destroy(id);
    }
}

// The 60 px cell spans two rows whose other cells are 20 px. The extra height is split evenly, so
// each row gets 30 and the table gets 60.
TEST_F(HtmlTableTest, ATallCellSpanningRowsRaisesEachOfThem)
{
    const uint32_t id = layout(tablePage("<table id='t' style='width: 200px'>"
                                         "<tr id='r1'><td rowspan='2' style='height: 60px'></td><td></td></tr>"
                                         "<tr id='r2'><td></td></tr></table>"));
    EXPECT_EQ(find(id, "#r1")->getHeight(), 30);
    EXPECT_EQ(find(id, "#r2")->getHeight(), 30);
    EXPECT_EQ(find(id, "#t")->getHeight(), 60);
    expectStableRelayout(id);
}

// The row group's rectangle covers both of its rows; cell positions stay relative to the table.
TEST_F(HtmlTableTest, RowGroupsStackTheirRows)
{
    const uint32_t id =
        layout(tablePage("<table id='t' style='width: 100px'>"
                         "<tbody id='g'><tr><td id='a'></td></tr><tr><td id='b'></td></tr></tbody></table>"));
    EXPECT_EQ(rectOf(id, "g"), "0 0 100 40");
    EXPECT_EQ(rectOf(id, "a"), "0 0 100 20");
    EXPECT_EQ(rectOf(id, "b"), "0 20 100 20");
    EXPECT_EQ(find(id, "#t")->getHeight(), 40);
    expectStableRelayout(id);
}

// A table with no rows, and one whose only row has no cells, lay out without a grid and keep their
// set 100 px width.
TEST_F(HtmlTableTest, TablesWithoutRowsOrCellsStayAsTheyAre)
{
    const uint32_t id = layout(tablePage("<table id='t' style='width: 100px'></table>"
                                         "<table id='u' style='width: 100px'><tr id='r'></tr></table>"));
    EXPECT_EQ(find(id, "#t")->getWidth(), 100);
    EXPECT_EQ(find(id, "#u")->getWidth(), 100);
    expectStableRelayout(id);
}

// Columns summed from the cells' widths can be wider than a table of a set width: here the
// spanning cell's even share (113 + 113) and the 50% column (150) with the last one (75). The
// table still gives its cells the final columns and its rows its own width. Before, its pass
// wrote the summed widths as well, and the final ones back: every pass changed them twice,
// and each change queued the pass again, on every poll without end.
TEST_F(HtmlTableTest, ColumnsWiderThanTheTableSettle)
{
    struct Case
    {
        const char* name;
        const char* table;
        const char* rects;
    };
    // In every case the final columns are 150, 75 and 75. Cell a covers the first two (225), c
    // covers the first (150), d the second (150 to 225) and b the third.
    const Case cases[] = {
        {"a spanning cell over a percent column",
         "<tr id='r1'><td id='a' colspan='2'></td><td id='b'></td></tr><tr id='r2'><td id='c' style='width: "
         "50%'></td></tr>",
         "r1: 0 0 300 20\na: 0 0 225 20\nb: 225 0 75 20\nr2: 0 20 300 20\nc: 0 20 150 20\n"},
        {"and a cell spanning the rows",
         "<tr id='r1'><td id='a' colspan='2'></td><td id='b' rowspan='2'></td></tr>"
         "<tr id='r2'><td id='c' style='width: 50%'></td><td id='d'></td></tr>",
         "r1: 0 0 300 20\na: 0 0 225 20\nb: 225 0 75 20\nr2: 0 20 300 20\nc: 0 20 150 20\nd: 150 20 75 20\n"},
        {"in a row group",
         "<tbody id='g'><tr id='r1'><td id='a' colspan='2'></td><td id='b'></td></tr>"
         "<tr id='r2'><td id='c' style='width: 50%'></td></tr></tbody>",
         "g: 0 0 300 40\nr1: 0 0 300 20\na: 0 0 225 20\nb: 225 0 75 20\nr2: 0 20 300 20\nc: 0 20 150 20\n"},
        {"in a table in a cell",
         "<tr><td><table style='width: 300px'><tr id='r1'><td id='a' colspan='2'></td><td id='b'></td></tr>"
         "<tr id='r2'><td id='c' style='width: 50%'></td></tr></table></td></tr>",
         "r1: 0 0 300 20\na: 0 0 225 20\nb: 225 0 75 20\nr2: 0 20 300 20\nc: 0 20 150 20\n"},
    };
    for (const Case& c : cases) {
        // Each case sits inside a 300 px table; in the last case that table wraps another table of
        // the same width.
        const uint32_t id = layout(tablePage(std::string("<table style='width: 300px'>") + c.table + "</table>"));
        EXPECT_EQ(rects(id), c.rects) << c.name;
        // Fails, labelled with the case name, if the case's layout passes keep queueing themselves
        // instead of settling.
        expectSettled(id, c.name);
        g_html.destroy(id);
    }
}

} // namespace
