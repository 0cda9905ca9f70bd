// Text-event spans: the markup scanner, the hit areas with their dotted underlines, and the
// click and hover events the UI manager's routing raises for them.
#include <regex>
#include <string>
#include <vector>

#include "graphics/coordsbuffer.h"
#include "graphics/fontfixture.h"
#include "graphics/fontmanager.h"
#include "support/printers.h"
#include "ui/coloredtext.h"
#include "uidrawtest.h"

namespace {

// The spans std::regex finds, as "text@begin-end" joined by spaces: what the scanner must match.
std::string regexSpans(const std::string& text)
{
    // In ECMAScript the dot matches no line terminator, so a span whose text holds "\n" or "\r" is
    // not found at all; the lazy group stops at the first closing marker after an opening one.
    static const std::regex expression(R"(\[text-event\](.*?)\[/text-event\])", std::regex::ECMAScript);
    std::string out;
    // Each step resumes after the whole previous match, so matches never overlap; the positions
    // cover both markers, e.g. "[text-event]a[/text-event]" gives "a@0-26" (12 + 1 + 13 bytes).
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        out += (out.empty() ? "" : " ") + (*it)[1].str() + "@" + std::to_string(it->position(0)) + "-" +
               std::to_string(it->position(0) + it->length(0));
    return out;
}

// Prints the scanner's matches in the same "text@begin-end" form, so the test can compare plain
// strings.
std::string scannerSpans(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (const auto match = findTextEventSpan(text, pos)) {
        // The scanner reports the 0x01 byte as the noUnderline flag, while the regex group still
        // contains that byte; putting it back in front makes the two strings comparable.
        const std::string shown = (match->noUnderline ? "\x01" : "") + std::string(match->text);
        out += (out.empty() ? "" : " ") + shown + "@" + std::to_string(match->begin) + "-" + std::to_string(match->end);
        // Resuming at the span's end mirrors sregex_iterator, which also resumes after the whole
        // match.
        pos = match->end;
    }
    return out;
}

TEST(TextEventMarkup, ScannerFindsWhatTheRegularExpressionFinds)
{
    // Edge cases: an unclosed or lone closing marker gives nothing;
    // "[text-event]a[text-event]b[/text-event]" gives the text "a[text-event]b" from 0, so the
    // scanner must keep the first opening marker rather than the inner one.
    for (const std::string text : {
             "plain",
             "[text-event]a[/text-event]",
             "x [text-event]one[/text-event] y [text-event]two[/text-event]",
             "[text-event]open only",
             "[/text-event] closing only",
             "[text-event][/text-event]",
             "[text-event]a[text-event]b[/text-event]",
             "[text-event]line\nbreak[/text-event] [text-event]ok[/text-event]",
             "[text-event]a\r[/text-event]",
             "[text-event]\x01quiet[/text-event]",
             "[text-event][text-event]x[/text-event][/text-event]",
             "[text-event]a[/text-event[/text-event]",
         })
        EXPECT_EQ(scannerSpans(text), regexSpans(text)) << text;
}

// extractTextEvents returns the text with the markers removed and records each span as byte
// offsets into that text plus the offset argument: "ab [text-event]cd[/text-event] ef" gives "ab
// cd ef" with "cd" at 3-5, and offset 10 moves "a" to 10-11; an unclosed marker stays as
// characters and yields no event.
TEST(TextEventMarkup, ExtractionLeavesTheShownTextAndTheRanges)
{
    const struct
    {
        std::string markup;
        size_t offset;
        std::string shown;
        std::vector<std::tuple<std::string, uint64_t, uint64_t, bool>> events;
    } cases[] = {
        {"ab [text-event]cd[/text-event] ef", 0, "ab cd ef", {{"cd", 3, 5, false}}},
        {"[text-event]\x01q[/text-event]x", 0, "qx", {{"q", 0, 1, true}}},
        {"[text-event]a[/text-event][text-event]bc[/text-event]",
         10,
         "abc",
         {{"a", 10, 11, false}, {"bc", 11, 13, false}}},
        {"x [text-event]open", 0, "x [text-event]open", {}},
    };
    for (const auto& c : cases) {
        std::vector<TextEvent> events;
        EXPECT_EQ(extractTextEvents(c.markup, events, c.offset), c.shown) << c.markup;
        ASSERT_EQ(events.size(), c.events.size()) << c.markup;
        for (size_t i = 0; i < events.size(); ++i) {
            const auto& [text, start, end, noUnderline] = c.events[i];
            EXPECT_EQ(events[i].text, text) << c.markup;
            EXPECT_EQ(events[i].start, start) << c.markup;
            EXPECT_EQ(events[i].end, end) << c.markup;
            EXPECT_EQ(events[i].noUnderline, noUnderline) << c.markup;
        }
    }
}

// Every glyph 5 x 10, the space too: byte i of a top-left text starts 5 i to the right.
class TextEvents : public UIDrawTest
{
protected:
    // With fixed 5 x 10 glyphs every area and underline square below can be computed by hand; the
    // font becomes the default so each label created by the fixture uses it.
    void SetUp() override
    {
        UIDrawTest::SetUp();
        BitmapFontMetrics metrics;
        metrics.glyphSize = {5, 10};
        metrics.height = 10;
        metrics.spaceWidth = 5;
        metrics.fixedGlyphWidth = 5;
        font = makeFont(metrics, nullptr);
        g_fonts.setDefaultWidgetFont(font);
        // watchText appends one string per callback to the script table events, which the tests
        // read back to check the order of hover, text-click and click.
        run(R"(
            function watchText(w)
              w.onTextClick = function(self, text) table.insert(events, 'textClick ' .. text) end
              w.onTextHoverChange = function(self, text, hovered)
                table.insert(events, 'textHover ' .. text .. ' ' .. tostring(hovered))
              end
              w.onClick = function(self) table.insert(events, 'click') end
            end
        )");
    }
    void TearDown() override
    {
        // The default font is reset before the base teardown so this fixture's font does not stay
        // the widgets' default.
        g_fonts.setDefaultWidgetFont(nullptr);
        UIDrawTest::TearDown();
    }

    // A top-left text at (100, 50) listening for the given events.
    UIWidgetPtr label(const std::string& text, int32_t listeners, int width = 300)
    {
        const UIWidgetPtr w = create("label");
        root->addChild(w);
        w->setRect(Rect(100, 50, width, 40));
        w->setTextAlign(Fw::AlignTopLeft);
        // The listener is set before the text: as ListenerSwitches shows, text set without a
        // text-event listener keeps its markers as characters.
        w->setEventListener(listeners);
        w->setText(text);
        expose("__w", w);
        // The global is cleared right after the call, so the script keeps the widget only through
        // the callbacks it set.
        run("watchText(__w) __w = nil");
        return w;
    }

    static std::vector<Rect> areaRects(const UIWidgetPtr& w)
    {
        std::vector<Rect> out;
        for (const auto& [rect, text] : w->getTextEventAreas())
            out.push_back(rect);
        return out;
    }

    // The underline squares, from the two triangles each square is made of.
    static std::vector<Rect> squares(const UIWidgetPtr& w)
    {
        // Every six vertices of x, y pairs form a square; their bounding box has exclusive right
        // and bottom edges, hence the minus one for fromEdges, e.g. x 115 to 117 gives a square
        // spanning 115-116.
        const std::vector<float>& v = w->getTextEventUnderline()->getVertices();
        std::vector<Rect> out;
        for (size_t at = 0; at + 12 <= v.size(); at += 12) {
            float left = v[at], top = v[at + 1], right = v[at], bottom = v[at + 1];
            for (size_t k = at; k < at + 12; k += 2) {
                left = std::min(left, v[k]);
                right = std::max(right, v[k]);
                top = std::min(top, v[k + 1]);
                bottom = std::max(bottom, v[k + 1]);
            }
            out.push_back(Rect::fromEdges(int(left), int(top), int(right) - 1, int(bottom) - 1));
        }
        return out;
    }

    std::shared_ptr<BitmapFont> font;
};

TEST_F(TextEvents, AreasCoverTheSpanCharactersWithDottedUnderlines)
{
    // "ab " puts the span 3 glyphs in, at x 100 + 15 = 115; "cd" is 10 wide, so the area covers
    // 115-124 and rows 50-59.
    const UIWidgetPtr w = label("ab [text-event]cd[/text-event] ef", Fw::TextClickEvent);
    EXPECT_EQ(w->getText(), "ab cd ef") << "the markers leave the text";
    EXPECT_EQ(areaRects(w), std::vector<Rect>{Rect::fromEdges(115, 50, 124, 59)});
    EXPECT_EQ(w->getTextByPos(Point(124, 59)), "cd") << "edges included";
    EXPECT_EQ(w->getTextByPos(Point(125, 55)), "");
    // Squares are 2 x 2 on the bottom two rows, one every 4 pixels from the span's left: 115, 119
    // and 123, the last ending on the right edge.
    EXPECT_EQ(squares(w), (std::vector<Rect>{Rect::fromEdges(115, 58, 116, 59), Rect::fromEdges(119, 58, 120, 59),
                                             Rect::fromEdges(123, 58, 124, 59)}));

    // One glyph, 5 wide: a square starts on the right edge and is cut there.
    w->setText("[text-event]c[/text-event]");
    EXPECT_EQ(squares(w), (std::vector<Rect>{Rect::fromEdges(100, 58, 101, 59), Rect::fromEdges(104, 58, 104, 59)}));

    w->setText("x [text-event]\x01quiet[/text-event]");
    // "x " is 10 wide and "quiet" 25, so the area spans 110-134 even though no underline is drawn.
    EXPECT_EQ(areaRects(w), std::vector<Rect>{Rect::fromEdges(110, 50, 134, 59)});
    EXPECT_TRUE(squares(w).empty()) << "0x01 asks for no underline";
}

TEST_F(TextEvents, UnderlinesAreDrawnWithTheTextUntilTheSpansGo)
{
    const UIWidgetPtr w = label("ab [text-event]cd[/text-event] ef", Fw::TextClickEvent);
    w->setColor(Color(10, 200, 30));
    // Only the underline squares are untextured quads in the label's colour; the unusual colour
    // keeps other quads out of the list.
    const auto drawnSquares = [&] {
        std::vector<Rect> out;
        for (const DrawnQuad& q : recordSelf(w))
            if (!q.texture && q.color == Color(10, 200, 30))
                out.push_back(q.rect);
        return out;
    };
    ASSERT_EQ(squares(w).size(), 3u);
    EXPECT_EQ(drawnSquares(), squares(w)) << "in the text colour";

    w->setText("x [text-event]\x01quiet[/text-event]");
    EXPECT_TRUE(drawnSquares().empty()) << "a span without underline";
    w->setText("[text-event]c[/text-event] [text-event]d[/text-event]");
    // Each one-glyph span gives a full square at its left and a 1-pixel square at its right edge.
    EXPECT_EQ(drawnSquares().size(), 4u) << "two spans, two squares each";
    w->removeEventListener(Fw::TextClickEvent);
    EXPECT_TRUE(drawnSquares().empty()) << "no listener, no underline";
}

TEST_F(TextEvents, ASpanWrappedOverTwoLinesGivesTwoAreas)
{
    // A width of 25 holds 5 glyphs, which forces "aaaa " and "bbbb" onto separate lines.
    const UIWidgetPtr w = label("", Fw::TextClickEvent, 25);
    w->setTextWrap(true);
    w->setText("[text-event]aaaa bbbb[/text-event]");
    // The wrap keeps the space and inserts a line break after it: the span's bytes behind the
    // break move on by one, and its area still ends on its last character.
    ASSERT_EQ(w->getDrawText(), "aaaa \nbbbb");
    // The first line's area includes the kept space, 25 wide; the second is 20 wide, one line
    // lower.
    EXPECT_EQ(areaRects(w), (std::vector<Rect>{Rect::fromEdges(100, 50, 124, 59), Rect::fromEdges(100, 60, 119, 69)}));
    for (const auto& [rect, text] : w->getTextEventAreas())
        EXPECT_EQ(text, "aaaa bbbb");
    // 25 pixels give squares at 0, 4 … 24 (7, the last cut to 1 pixel); 20 pixels give 0 … 16 (5).
    EXPECT_EQ(squares(w).size(), 7u + 5u) << "each line its own underline";
}

TEST_F(TextEvents, ListenerSwitches)
{
    const UIWidgetPtr w = label("ab [text-event]cd[/text-event]", 0);
    EXPECT_EQ(w->getText(), "ab [text-event]cd[/text-event]") << "no listener: the markers are characters";
    // Setting both kinds in one call computes no areas until the next text update.
    w->setEventListener(Fw::TextClickEvent | Fw::TextHoverEvent);
    EXPECT_TRUE(w->getTextEventAreas().empty()) << "both kinds at once compute nothing";
    w->updateText();
    EXPECT_EQ(w->getText(), "ab cd");
    EXPECT_EQ(w->getTextEventAreas().size(), 1u) << "the next layout finds the span";

    // Dropping the click listener clears the areas and the underline, even though the hover
    // listener stays.
    w->removeEventListener(Fw::TextClickEvent);
    EXPECT_TRUE(w->getTextEventAreas().empty());
    EXPECT_TRUE(w->getTextEventUnderline()->empty());
    EXPECT_TRUE(w->hasEventListener(Fw::TextHoverEvent));
    w->setEventListener(Fw::TextClickEvent);
    EXPECT_EQ(w->getTextEventAreas().size(), 1u) << "one kind computes the areas at once";
}

TEST_F(TextEvents, ColouredPartsKeepTheirOwnSpans)
{
    const UIWidgetPtr w = label("", Fw::TextClickEvent);
    // The span inside the coloured part is located in the whole shown text: "red" 0-3 and "plain"
    // 6-11, giving areas at 100-114 and 130-154.
    w->setColoredText("{[text-event]red[/text-event] x, #ff0000} [text-event]plain[/text-event]");
    EXPECT_EQ(w->getText(), "red x plain");
    ASSERT_EQ(w->getTextEvents().size(), 2u);
    EXPECT_EQ(w->getTextEvents()[0].start, 0u);
    EXPECT_EQ(w->getTextEvents()[0].end, 3u);
    EXPECT_EQ(w->getTextEvents()[1].start, 6u);
    EXPECT_EQ(w->getTextEvents()[1].end, 11u);
    EXPECT_EQ(areaRects(w), (std::vector<Rect>{Rect::fromEdges(100, 50, 114, 59), Rect::fromEdges(130, 50, 154, 59)}));
}

TEST_F(TextEvents, AreasFollowTheWidgetWhenItMoves)
{
    const UIWidgetPtr w = label("ab [text-event]cd[/text-event]", Fw::TextClickEvent);
    w->move(200, 100);
    poll();
    // Moving by (100, 50) shifts the area from 115, 50 by the same amount; the check comes after a
    // poll().
    EXPECT_EQ(areaRects(w), std::vector<Rect>{Rect::fromEdges(215, 100, 224, 109)});
}

TEST_F(TextEvents, RoutingRaisesHoverAndClickOnSpans)
{
    const UIWidgetPtr w = label("ab [text-event]cd[/text-event] ef", Fw::TextClickEvent | Fw::TextHoverEvent);
    // Both listeners were set in one call, so updateText is needed before any area exists; the
    // first takeEvents discards whatever setup recorded.
    w->updateText();
    poll();
    takeEvents();

    // x 118 lies inside the area 115-124, and x 140 lies outside it.
    moveTo(Point(118, 55));
    poll();
    EXPECT_EQ(takeEvents(), "textHover cd true");
    moveTo(Point(140, 55));
    poll();
    EXPECT_EQ(takeEvents(), "textHover cd false");

    press(Point(118, 55));
    release(Point(118, 55));
    poll();
    EXPECT_EQ(takeEvents(), "textClick cd; click") << "the span's click comes first";

    press(Point(140, 55));
    release(Point(140, 55));
    poll();
    EXPECT_EQ(takeEvents(), "click") << "outside every area only the click";
}

} // namespace
