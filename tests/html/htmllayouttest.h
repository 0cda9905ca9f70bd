#pragma once

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graphics/fontfixture.h"
#include "graphics/fontmanager.h"
#include "htmlbuildtest.h"

// A page of `body` under the style sheet `sheet`.
inline std::string styledPage(const char* sheet, const std::string& body)
{
    return std::string(sheet) + "<html>" + body + "</html>";
}

// Documents laid out by one dispatcher poll (the drain of the HTML passes, then the anchor
// layouts), with their rectangles read as "x y w h" texts by element id.
class HtmlLayoutTest : public HtmlBuildTest
{
protected:
    // Every glyph 10 x 10, the space too, so that a text of n bytes is 10 n wide.
    void SetUp() override
    {
        HtmlBuildTest::SetUp();
        BitmapFontMetrics metrics;
        metrics.glyphSize = {10, 10};
        metrics.height = 10;
        metrics.spaceWidth = 10;
        metrics.fixedGlyphWidth = 10;
        g_fonts.setDefaultWidgetFont(makeFont(metrics, nullptr));
    }
    void TearDown() override
    {
        g_fonts.setDefaultWidgetFont(nullptr);
        HtmlBuildTest::TearDown();
    }

    // Loads the page and lays it out.
    uint32_t layout(const std::string& page)
    {
        const uint32_t id = load(page);
        poll();
        return id;
    }

    static std::string rectText(const Rect& rect)
    {
        return fmt::format("{} {} {} {}", rect.x(), rect.y(), rect.width(), rect.height());
    }

    static std::string rectOf(uint32_t document, const std::string& elementId)
    {
        const UIWidgetPtr widget = find(document, "#" + elementId);
        return widget ? rectText(widget->getRect()) : "(none)";
    }

    // The rectangles of the elements with ids, one "id: x y w h" per line in document order.
    static std::string rects(uint32_t document)
    {
        std::string out;
        for (const UIWidgetPtr& widget : widgetsOf(document))
            if (const std::string& elementId = widget->getHtmlNode()->getAttribute("id"); !elementId.empty())
                out += elementId + ": " + rectText(widget->getRect()) + "\n";
        return out;
    }

    // Every widget of the document sized again from its size texts and queued for both passes,
    // as when the page is laid out anew; then one poll.
    void relayout(uint32_t document)
    {
        for (const UIWidgetPtr& widget : widgetsOf(document)) {
            for (const bool width : {true, false}) {
                const HtmlSizeSpec& axisSize = width ? widget->getHtmlWidth() : widget->getHtmlHeight();
                if (axisSize.unit != HtmlSizeUnit::Px && axisSize.unit != HtmlSizeUnit::Em)
                    widget->setHtmlSize(width, axisSize.given, axisSize.value);
            }
            widget->scheduleHtmlTask(PropHtmlLayoutTask);
            widget->scheduleHtmlTask(PropHtmlAlignmentTask);
        }
        poll();
    }

    // Every widget of the document queued for both passes again, its sizes as they are; then one
    // poll.
    void drainAgain(uint32_t document)
    {
        for (const UIWidgetPtr& widget : widgetsOf(document)) {
            widget->scheduleHtmlTask(PropHtmlLayoutTask);
            widget->scheduleHtmlTask(PropHtmlAlignmentTask);
        }
        poll();
    }

    // Drains the passes again, then lays the page out anew, and expects the same rectangles for
    // every widget of it after each.
    // The page has settled: polls lay nothing out again, and a second drain or layout moves
    // nothing.
    void expectSettled(uint32_t document, const std::string& name)
    {
        const uint32_t generation = UIWidget::getHtmlLayoutGeneration();
        poll();
        poll();
        EXPECT_EQ(UIWidget::getHtmlLayoutGeneration(), generation) << name << ": a poll laid the page out again";
        expectStableRelayout(document);
    }

    void expectStableRelayout(uint32_t document)
    {
        const std::string before = allRects(document);
        drainAgain(document);
        EXPECT_EQ(allRects(document), before) << "a second drain moved widgets";
        relayout(document);
        EXPECT_EQ(allRects(document), before) << "a second layout moved widgets";
    }

    static std::string allRects(uint32_t document)
    {
        std::string out;
        for (const UIWidgetPtr& widget : widgetsOf(document))
            out += widget->getId() + ": " + rectText(widget->getRect()) + "\n";
        return out;
    }

    // The document's widgets in document order.
    static std::vector<UIWidgetPtr> widgetsOf(uint32_t document)
    {
        std::vector<UIWidgetPtr> widgets;
        if (const HtmlDocument* doc = g_html.getDocument(document))
            collect(doc->root, widgets);
        return widgets;
    }

private:
    static void collect(const HtmlNodePtr& node, std::vector<UIWidgetPtr>& widgets)
    {
        if (node->widget)
            widgets.push_back(node->widget);
        for (const HtmlNodePtr& child : node->getChildren())
            collect(child, widgets);
    }
};
