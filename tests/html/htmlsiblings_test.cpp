// Pages of many siblings: building, laying out and destroying them visits each sibling a
// bounded number of times, so a page opens and closes in time that grows linearly with its
// size and the program keeps answering (a close request waits for the task that loads a page).
#include <gtest/gtest.h>

#include <string>

#include "core/eventdispatcher.h"
#include "htmlbuildtest.h"
#include "ui/uisiblingwork.h"
#include "ui/uiwidget.h"

namespace {

using HtmlSiblings = HtmlBuildTest;

struct SiblingPage
{
    const char* name;
    std::string html;
    // The element whose children are the siblings.
    const char* parent;
    int siblings;
};

TEST_F(HtmlSiblings, BuildingAndDestroyingVisitEachSiblingBoundedTimes)
{
    const SiblingPage pages[] = {
        {"100k divs at the top", "<html>" + repeat("<div></div>", 100000) + "</html>", "", 100000},
        {"30k cells in one row", "<html><table><tr>" + repeat("<td>x</td>", 30000) + "</tr></table></html>", "tr",
         30000},
        {"50k items in one list", "<html><ul>" + repeat("<li>x</li>", 50000) + "</ul></html>", "ul", 50000},
    };
    // Visits per sibling: a handful of passes over the list, whatever its length.
    constexpr uint64_t kVisitsPerSibling = 16;
    for (const SiblingPage& page : pages) {
        SCOPED_TRACE(page.name);
        ui::g_siblingVisits = 0;
        const uint32_t id = load(page.html);
        g_dispatcher.poll();
        const UIWidgetPtr parent = *page.parent ? find(id, page.parent) : root;
        ASSERT_TRUE(parent);
        ASSERT_EQ(parent->getChildCount(), page.siblings);
        const UIWidgetPtr last = parent->getLastChild();
        EXPECT_EQ(last->getChildIndex(), page.siblings);
        EXPECT_EQ(parent->getChildIndex(parent->getChildByIndex(2)), 2);
        const uint64_t built = ui::g_siblingVisits;
        EXPECT_LE(built, kVisitsPerSibling * static_cast<uint64_t>(page.siblings));

        ui::g_siblingVisits = 0;
        g_html.destroy(id);
        g_dispatcher.poll();
        EXPECT_TRUE(last->isDestroyed());
        EXPECT_EQ(root->getChildCount(), 0);
        EXPECT_LE(ui::g_siblingVisits, kVisitsPerSibling * static_cast<uint64_t>(page.siblings));
        RecordProperty(std::string(page.name), std::to_string(built) + " / " + std::to_string(ui::g_siblingVisits));
    }
}

// A page whose many siblings stand at its top closes in time linear in its size, destroyed as a
// document or with the widget it was loaded into (as the UI root is at exit): each element leaves
// the page's tree and its indexes without a walk of the other entries of its tag or class.
TEST_F(HtmlSiblings, ClosingManyTopLevelSiblingsVisitsEachBoundedTimes)
{
    struct TopPage
    {
        const char* name;
        std::string html;
        // Matches each sibling.
        const char* selector;
        int siblings;
    };
    const TopPage pages[] = {
        {"10k cells", "<html>" + repeat("<td>x</td>", 10000) + "</html>", "td", 10000},
        {"10k divs of one class", "<html>" + repeat("<div class='c'></div>", 10000) + "</html>", ".c", 10000},
    };
    struct Way
    {
        const char* name;
        bool asDocument;
    };
    const Way ways[] = {{"the document destroyed", true}, {"the widget it was loaded into destroyed", false}};
    for (const TopPage& page : pages) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(page.name) + ", " + way.name);
            const UIWidgetPtr panel = std::make_shared<UIWidget>();
            root->addChild(panel);
            const uint32_t id = load(page.html, "page.html", panel);
            g_dispatcher.poll();
            ASSERT_EQ(panel->getChildCount(), page.siblings);
            const HtmlNodePtr html = g_html.getDocument(id)->root->querySelector("html");
            const HtmlNodePtr first = html->getChildren().front();

            ui::g_siblingVisits = 0;
            if (way.asDocument)
                g_html.destroy(id);
            panel->destroy();
            g_dispatcher.poll();
            EXPECT_LE(ui::g_siblingVisits, 16u * static_cast<uint64_t>(page.siblings));
            EXPECT_TRUE(html->getChildren().empty());
            EXPECT_EQ(first->getParent(), nullptr);
            EXPECT_TRUE(first->widget == nullptr);
            // Stale entries answer no lookup.
            EXPECT_TRUE(html->querySelectorAll(page.selector).empty());
            EXPECT_TRUE(html->getElementsByTagName(first->tag).empty());
            g_html.destroy(id);
        }
    }
}

// Closing a page whose top-level elements are many siblings costs time in proportion to them
// wherever the page stands in its parent's list: after a child the parent held before the page
// (the UI root holds the login window), each element that leaves must not renumber the rest.
TEST_F(HtmlSiblings, ClosingAPageAfterAKeptChildVisitsEachSiblingBoundedTimes)
{
    struct Parent
    {
        const char* name;
        bool root;
        bool keptChild;
    };
    const Parent parents[] = {
        {"the root with a child first", true, true},
        {"a panel with a child first", false, true},
        {"an empty panel", false, false},
    };
    struct Page
    {
        const char* name;
        std::string html;
        int siblings;
    };
    const Page pages[] = {
        {"10k cells", "<html>" + repeat("<td>x</td>", 10000) + "</html>", 10000},
        {"20k cells", "<html>" + repeat("<td>x</td>", 20000) + "</html>", 20000},
        {"10k divs of one class", "<html>" + repeat("<div class='c'></div>", 10000) + "</html>", 10000},
    };
    for (const Parent& where : parents) {
        for (const Page& page : pages) {
            SCOPED_TRACE(std::string(page.name) + " in " + where.name);
            const UIWidgetPtr parent = where.root ? root : std::make_shared<UIWidget>();
            if (!where.root)
                root->addChild(parent);
            const UIWidgetPtr kept = where.keptChild ? std::make_shared<UIWidget>() : nullptr;
            if (kept)
                parent->addChild(kept);
            const uint32_t id = load(page.html, "page.html", parent);
            g_dispatcher.poll();
            const int before = kept ? 1 : 0;
            ASSERT_EQ(parent->getChildCount(), before + page.siblings);
            const UIWidgetPtr last = parent->getLastChild();

            ui::g_siblingVisits = 0;
            g_html.destroy(id);
            g_dispatcher.poll();
            EXPECT_LE(ui::g_siblingVisits, 16u * static_cast<uint64_t>(page.siblings));
            EXPECT_TRUE(last->isDestroyed());
            ASSERT_EQ(parent->getChildCount(), before);
            if (kept) {
                EXPECT_EQ(kept->getChildIndex(), 1);
                EXPECT_EQ(parent->getChildById(kept->getId()), kept);
                kept->destroy();
            }
            if (!where.root)
                parent->destroy();
            g_dispatcher.poll();
        }
    }
}

// Relaying out many siblings after their panel was resized walks each sibling a bounded number
// of times: a line of inline boxes that each change size with the width, where each box asks its
// siblings to align again; and blocks that each hold a line, which the alignment passes take by
// turns with the line inside them, so each block must continue the walk over its earlier
// siblings, not start it again.
TEST_F(HtmlSiblings, RelayingOutManySiblingsVisitsEachBoundedTimes)
{
    struct Case
    {
        const char* what;
        std::string sibling;
        int siblings;
        bool blocks; // each sibling as wide as the panel
    };
    const Case cases[] = {
        {"inline boxes", "<span>ab</span>", 4000, false},
        {"blocks with lines", "<div><span>ab</span><span>cd</span></div>", 2000, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const UIWidgetPtr panel = std::make_shared<UIWidget>();
        root->addChild(panel);
        panel->setRect(Rect(0, 0, 800, 600));
        load("<style>div { display: block; width: auto; height: fit-content } "
             "span { display: inline-block; width: fit-content; height: fit-content }</style><html><div>" +
                 repeat(test.sibling, test.siblings) + "</div></html>",
             std::string(test.blocks ? "blocks" : "line") + ".html", panel);
        g_dispatcher.poll();
        const UIWidgetPtr outer = panel->getFirstChild();
        ASSERT_EQ(outer->getChildCount(), test.siblings);
        for (const int width : {600, 800}) {
            SCOPED_TRACE(width);
            ui::g_siblingVisits = 0;
            panel->setRect(Rect(0, 0, width, 600));
            g_dispatcher.poll();
            EXPECT_EQ(outer->getWidth(), width);
            if (test.blocks) {
                EXPECT_EQ(outer->getLastChild()->getWidth(), width);
            }
            EXPECT_LE(ui::g_siblingVisits, 16u * static_cast<uint64_t>(test.siblings));
        }
        panel->destroy();
    }
}

} // namespace
