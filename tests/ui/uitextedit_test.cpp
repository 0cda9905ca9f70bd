// The text edit's model and layout: the displayed text and its index maps, scrolling, the text
// area, the glyph rectangles, the drawing of text, placeholder and cursor, and getTextPos.
#include <algorithm>

#include "ui/uitranslator.h"

#include "uitextedit_test.h"

namespace {

class TextEditModel : public TextEditTest
{
protected:
    // The one-pixel-wide quads a draw adds: the cursor.
    static std::vector<Rect> cursorQuads(const std::vector<DrawnQuad>& quads)
    {
        std::vector<Rect> out;
        // Glyph quads carry the font texture and selection fills are ten pixels wide, so only an
        // untextured quad one pixel wide is counted.
        for (const DrawnQuad& q : quads)
            if (q.rect.width() == 1 && !q.texture)
                out.push_back(q.rect);
        return out;
    }
};

TEST_F(TextEditModel, HiddenTextShowsAsterisksMappedOneToOne)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "abcde");
    e->setTextHidden(true);
    EXPECT_EQ(e->getDisplayedText(), "*****");
    EXPECT_EQ(e->getDrawText(), "*****") << "the widget's drawn text is the masked one";
    EXPECT_EQ(e->getText(), "abcde");
    // Six entries for five bytes: each map holds one entry per position, the end after the last
    // byte included, and the mask keeps one glyph per byte, so every position maps to itself.
    const std::vector<int32_t> identity{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(e->getSourceToDisplay(), identity);
    EXPECT_EQ(e->getDisplayToSource(), identity);
    // Clearing the switch rebuilds the displayed text from the source.
    e->setTextHidden(false);
    EXPECT_EQ(e->getDisplayedText(), "abcde");
}

TEST_F(TextEditModel, WrappedSpaceMapsToTheBreakAndTheNextByteToTheNextLine)
{
    // The 40-pixel area holds four glyphs, so "abc " fills the first line exactly and "def" goes
    // to the second.
    const UITextEditPtr e = edit(Rect(0, 0, 40, 100));
    e->setMultiline(true);
    e->setTextWrap(true);
    e->setText("abc def");
    // The wrap keeps the space at the end of the first line and breaks after it.
    ASSERT_EQ(e->getDisplayedText(), "abc \ndef");
    // In "abc \ndef" the space, source 3, stays at display 3, while the inserted '\n' at display 4
    // shifts every later byte one to the right.
    EXPECT_EQ(e->getSourceToDisplay()[3], 3);
    EXPECT_EQ(e->getSourceToDisplay()[4], 5) << "the byte after the space is the next line's first glyph";
    EXPECT_EQ(e->getDisplayToSource()[4], 4) << "the inserted break maps to the byte after it";
    EXPECT_EQ(e->getDisplayToSource()[5], 4);
    EXPECT_EQ(e->getGlyphRects()[5].first, Rect(0, 10, 10, 10)) << "'d' opens the second line";
    e->setCursorPos(4);
    // (0, 15) is the left edge of the second line, and the answer is a source position, 4, not the
    // display position 5.
    EXPECT_EQ(e->getTextPos(Point(0, 15)), 4) << "a click before 'd' puts the cursor before it";
    EXPECT_EQ(e->getText(), "abc def") << "the text keeps its space";
}

TEST_F(TextEditModel, NarrowTextFillsTheAreaAndLongTextScrollsToTheLastColumn)
{
    // "ab" is 20 x 10, smaller than the 200 x 20 area, so the sizes take the area's and nothing
    // scrolls.
    const UITextEditPtr e = edit(Rect(10, 10, 200, 20), "ab");
    EXPECT_EQ(e->getTextVirtualSize(), Size(200, 20));
    EXPECT_EQ(e->getTextTotalSize(), Size(200, 20)) << "the total is at least the area";
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    EXPECT_EQ(e->getDrawArea(), Rect(10, 10, 200, 20));

    e->setText(std::string(30, 'x'));
    e->setCursorPos(-1);
    EXPECT_EQ(e->getTextTotalSize(), Size(300, 20));
    // The caret after the last glyph (text x 300) lands on the area's last column.
    EXPECT_EQ(e->getTextVirtualOffset(), Point(101, 0));
    EXPECT_TRUE(e->isCursorInRange());
    const Rect last = e->getGlyphRects().back().first;
    // The last glyph spans text x 290 to 299, or area x 189 to 198 after the offset, so the column
    // after it is the area's last, 199.
    EXPECT_EQ(last.right() + 1, e->getRect().right()) << "the caret after the last glyph is the last column";

    // Scrolled back when the cursor goes before the visible part.
    e->setCursorPos(0);
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    // Glyph 25 starts at text x 250, past the 200-pixel area once the offset is back at 0.
    EXPECT_TRUE(e->getGlyphRects()[25].first.isEmpty()) << "glyphs outside the area have no rectangle";

    // Without auto-scroll the offset stays and the cursor is simply out of range.
    e->setAutoScroll(false);
    e->setCursorPos(-1);
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    // With the offset held at 0, the caret at text x 300 lies outside the area, and an
    // out-of-range cursor draws no quad.
    EXPECT_FALSE(e->isCursorInRange());
    EXPECT_TRUE(cursorQuads(recordSelf(e)).empty());
    e->setCursorPos(3);
    EXPECT_TRUE(e->isCursorInRange());
    // Position 3 is text x 30, plus the edit's left edge at 10; the cursor is one glyph, 10
    // pixels, high.
    EXPECT_EQ(cursorQuads(recordSelf(e)), std::vector<Rect>{Rect(40, 10, 1, 10)});
}

TEST_F(TextEditModel, GlyphsAreClippedToThePaddingRectangleAndAligned)
{
    // The 45 x 30 rectangle less 5 padding on each side leaves a 35 x 20 area starting at (5, 5).
    const UITextEditPtr e = edit(Rect(0, 0, 45, 30));
    e->setPadding(5);
    e->setText("abcdef");
    // Area 35 wide: three glyphs whole, the fourth cut at the right padding edge.
    EXPECT_EQ(e->getGlyphRects()[0].first, Rect(5, 5, 10, 10));
    // Glyph 3 covers text x 30 to 39, screen x 35 to 44, and the area ends at x 39, so five
    // columns of it remain.
    EXPECT_EQ(e->getGlyphRects()[3].first, Rect(35, 5, 5, 10));
    EXPECT_EQ(e->getGlyphRects()[3].second.width(), 5) << "the texture rectangle is cut alike";
    // Glyph 4 starts at screen x 45, wholly past the area.
    EXPECT_TRUE(e->getGlyphRects()[4].first.isEmpty());

    e->setText("ab");
    e->setTextAlign(Fw::AlignCenter);
    EXPECT_EQ(e->getDrawArea(), Rect(12, 10, 35, 20)) << "shifted by (35 - 20) / 2 and (20 - 10) / 2";
    // Glyphs start at the moved draw area's corner: 5 + 7 and 5 + 5, the half of 15 rounded down.
    EXPECT_EQ(e->getGlyphRects()[0].first, Rect(12, 10, 10, 10));
    // The first recorded quad is 'a' at the aligned spot, drawn with the font's texture; 'b'
    // follows it.
    const std::vector<DrawnQuad> quads = recordSelf(e);
    ASSERT_GE(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, Rect(12, 10, 10, 10));
    EXPECT_EQ(quads[0].texture, font->getTexture().get());
}

TEST_F(TextEditModel, PlaceholderIsGreyLeftAndCentredAndHiddenWhenTransparent)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 30));
    apply(e, "placeholder: name");
    // With the cursor hidden, the four quads counted are the placeholder's glyphs alone, one per
    // byte of "name".
    e->setCursorVisible(false);
    std::vector<DrawnQuad> quads = recordSelf(e);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].rect, Rect(0, 10, 10, 10)) << "left, and (30 - 10) / 2 from the top";
    // The default placeholder colour is this grey at full alpha.
    EXPECT_EQ(quads[0].color, Color(160, 160, 160, 255));

    e->setText("x");
    quads = recordSelf(e);
    EXPECT_EQ(quads.size(), 1u) << "a text replaces the placeholder";

    // Emptying the text brings the placeholder back; a fully transparent placeholder colour then
    // draws nothing at all.
    e->setText("");
    apply(e, "placeholder-color: #ffffff00");
    EXPECT_TRUE(recordSelf(e).empty());
}

TEST_F(TextEditModel, CursorBlinksOnTheClock)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "ab");
    // edit() focuses the edit, which makes it active so its cursor can blink.
    ASSERT_TRUE(e->isActive());
    // setMillis drives the test clock, and blinkCursor starts the cycle at 10 000 ms, so the case
    // times are offsets from that start.
    setMillis(10'000);
    e->blinkCursor();
    struct Case
    {
        int64_t at;
        bool drawn;
    };
    // The cycle restarts at 666 ms (that frame hides it), so 700 is 34 ms into the next one.
    const Case cases[] = {{0, true},    {333, true}, {334, false}, {665, false},
                          {666, false}, {700, true}, {999, true},  {1000, false}};
    for (const Case& c : cases) {
        setMillis(10'000 + c.at);
        // At each time at most one cursor quad is drawn, and when drawn it sits where position 0
        // is.
        const std::vector<Rect> cursor = cursorQuads(recordSelf(e));
        EXPECT_EQ(cursor.size(), c.drawn ? 1u : 0u) << c.at;
        if (!cursor.empty()) {
            EXPECT_EQ(cursor[0], Rect(0, 0, 1, 10)) << "before the first glyph, one glyph high";
        }
    }

    // An inactive, disabled or cursor-less edit draws none.
    e->blinkCursor();
    e->setCursorVisible(false);
    EXPECT_TRUE(cursorQuads(recordSelf(e)).empty());
    e->setCursorVisible(true);
    // disable() alone, with the cursor visible again, is enough to hide it.
    e->disable();
    EXPECT_TRUE(cursorQuads(recordSelf(e)).empty());
}

TEST_F(TextEditModel, TextPosAboveBelowAndBesideTheLines)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 100), "ab\ncd");
    e->setMultiline(true);
    struct Case
    {
        Point at;
        int32_t pos;
    };
    // Above the text gives 0 and below it the end, whatever x is; within a line, a point inside a
    // glyph gives the position before it, and a point right of the line gives the line's end.
    const Case cases[] = {
        {{5, -5}, 0},   // above the first line
        {{5, 50}, 5},   // below the last line
        {{-3, 5}, 0},   // left of a line: its start
        {{5, 5}, 0},    // inside 'a'
        {{15, 12}, 4},  // inside 'd': the position before it
        {{100, 5}, 2},  // right of the first line: before its break
        {{100, 15}, 5}, // right of the last line: the text's end
        {{3, 15}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e->getTextPos(c.at), c.pos) << c.at.x << "," << c.at.y;

    const UITextEditPtr empty = edit(Rect(0, 120, 200, 20));
    // An empty edit has no glyphs, so a point inside it gives 0.
    EXPECT_EQ(empty->getTextPos(Point(50, 125)), 0);
}

TEST_F(TextEditModel, TextAreaUpdatesReachTheScript)
{
    // The 50-pixel area holds five glyphs.
    const UITextEditPtr e = edit(Rect(0, 0, 50, 20), "ab");
    expose("__e", e);
    // The handler appends offset x, area width and total width; setting __e to nil drops the
    // script's global once the handler is stored.
    run("__e.onTextAreaUpdate = function(self, offset, size, total) "
        "table.insert(areaUpdates, offset.x .. ' ' .. size.width .. ' ' .. total.width) end __e = nil");
    // Eight bytes make a total 80 wide; the first update, at offset 0, comes from the text change.
    e->setText("abcdefgh");
    EXPECT_EQ(eval<std::string>("table.concat(areaUpdates, ';')"), "0 50 80");
    // The caret at text x 80 needs offset 80 - 50 + 1 = 31.
    e->setCursorPos(8);
    EXPECT_EQ(eval<std::string>("table.concat(areaUpdates, ';')"), "0 50 80;31 50 80");
    // The caret at text x 70 lies at area x 39, inside the visible part, so the offset stays and
    // no update is raised.
    e->setCursorPos(7);
    EXPECT_EQ(eval<std::string>("table.concat(areaUpdates, ';')"), "0 50 80;31 50 80") << "nothing moved";
}

TEST_F(TextEditModel, StyleKeys)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20));
    // Each later key line starts with two spaces, matching the indent that apply puts before the
    // first key.
    apply(e, "text: hello\n  max-length: 9\n  text-hidden: true\n  editable: false\n  selectable: false\n"
             "  multiline: true\n  shift-navigation: true\n  cursor-visible: false\n  change-cursor-image: false\n"
             "  auto-scroll: false\n  selection-color: red\n  selection-background-color: blue\n"
             "  placeholder-align: right");
    EXPECT_EQ(e->getText(), "hello");
    EXPECT_EQ(e->getCursorPos(), 5) << "the style's text puts the cursor at its end";
    EXPECT_EQ(e->getMaxLength(), 9u);
    // text-hidden masks all five bytes of the style's text.
    EXPECT_EQ(e->getDisplayedText(), "*****");
    EXPECT_FALSE(e->isEditable());
    EXPECT_FALSE(e->isSelectable());
    EXPECT_TRUE(e->isMultiline());
    EXPECT_TRUE(e->isShiftNavigation());
    EXPECT_FALSE(e->isCursorVisible());
    EXPECT_FALSE(e->isChangingCursorImage());
    EXPECT_FALSE(e->isAutoScroll());
    EXPECT_EQ(e->getSelectionColor(), Color::red);
    EXPECT_EQ(e->getSelectionBackgroundColor(), Color::blue);
    EXPECT_EQ(e->getPlaceholderAlign(), Fw::translateAlignment("right"));
    // The selection key takes start and end positions as two numbers.
    apply(e, "selection: 1 3");
    EXPECT_EQ(e->getSelectionStart(), 1);
    EXPECT_EQ(e->getSelectionEnd(), 3);
}

TEST_F(TextEditModel, SelectionDrawsBackgroundAndGlyphsInTheSelectionColours)
{
    // The glyphs of "abcd" sit at x 0, 10, 20 and 30.
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "abcd");
    e->setCursorVisible(false);
    e->setSelectionColor(Color::red);
    e->setSelectionBackgroundColor(Color::blue);
    // Selecting 1 to 3 covers 'b' and 'c'; each gets a background fill the size of its glyph, and
    // its glyph is drawn in the selection colour.
    e->setSelection(1, 3);
    const std::vector<DrawnQuad> quads = recordSelf(e);
    std::vector<Rect> fills;
    std::vector<Rect> redGlyphs;
    // Blue marks the fills and red textured quads the selected glyphs, so unselected glyphs in the
    // text colour are left out.
    for (const DrawnQuad& q : quads) {
        if (q.color == Color::blue)
            fills.push_back(q.rect);
        else if (q.color == Color::red && q.texture)
            redGlyphs.push_back(q.rect);
    }
    const std::vector<Rect> selected{Rect(10, 0, 10, 10), Rect(20, 0, 10, 10)};
    EXPECT_EQ(fills, selected);
    EXPECT_EQ(redGlyphs, selected);
}

} // namespace

namespace {

// Text-event spans in an edit: their areas are the displayed glyphs' rectangles, through the
// index maps, so they follow the wrap and the scrolling; a click on one raises "onTextClick".
class TextEditEvents : public TextEditModel
{
protected:
    static std::vector<Rect> areaRects(const UITextEditPtr& e)
    {
        std::vector<Rect> out;
        for (const auto& [rect, text] : e->getTextEventAreas())
            out.push_back(rect);
        return out;
    }
    // at() throws on a position past the glyph rectangles, failing the test instead of reading out
    // of range.
    static Rect glyph(const UITextEditPtr& e, size_t displayPos) { return e->getGlyphRects().at(displayPos).first; }
};

TEST_F(TextEditEvents, AreasCoverTheShownSpanWrappedOrScrolled)
{
    struct Case
    {
        const char* name;
        Rect rect;
        bool wrap;
        const char* markup;
        const char* text;
        std::vector<std::pair<size_t, size_t>> lines; // display positions each area spans
    };
    // Each expected area starts as the glyph rectangle at the first display position and is
    // widened by the width of each following glyph up to the last, exclusive.
    const std::vector<Case> cases{
        {"plain", Rect(10, 10, 200, 20), false, "ab [text-event]cd[/text-event] ef", "ab cd ef", {{3, 5}}},
        // 12 bytes in a 100-pixel area: the cursor at the end scrolls the text, and the area
        // moves with it.
        {"scrolled", Rect(10, 10, 100, 20), false, "0123456789[text-event]ab[/text-event]", "0123456789ab", {{10, 12}}},
        // The wrap keeps the space and breaks after it: one area per line.
        {"wrapped", Rect(0, 0, 40, 100), true, "[text-event]aaa bbb[/text-event]", "aaa bbb", {{0, 4}, {5, 8}}},
    };
    for (const Case& c : cases) {
        const UITextEditPtr e = edit(c.rect);
        e->setMultiline(c.wrap);
        e->setTextWrap(c.wrap);
        // The listener is set before the text, so setText already takes the markers out.
        e->setEventListener(Fw::TextClickEvent);
        e->setText(c.markup);
        // Moving the cursor to the end is what scrolls the long case.
        e->setCursorPos(-1);
        EXPECT_EQ(e->getText(), c.text) << c.name << ": the markers leave the text";
        std::vector<Rect> expected;
        for (const auto& [first, last] : c.lines) {
            Rect line = glyph(e, first);
            for (size_t i = first + 1; i < last; ++i)
                line.setRight(line.right() + glyph(e, i).width());
            expected.push_back(line);
        }
        EXPECT_EQ(areaRects(e), expected) << c.name;
        for (const auto& [rect, text] : e->getTextEventAreas())
            EXPECT_FALSE(text.empty()) << c.name;
        // Each case's spans also get an underline.
        EXPECT_FALSE(e->getTextEventUnderline()->empty()) << c.name;
        // Each case's edit is destroyed before the next one is made.
        e->destroy();
    }
}

TEST_F(TextEditEvents, ScrollingMovesTheAreasAndAnUnseenSpanHasNone)
{
    const UITextEditPtr e = edit(Rect(0, 0, 50, 20));
    e->setEventListener(Fw::TextClickEvent);
    // The span "ab" covers text x 0 to 19, and the 120-pixel text scrolls in a 50-pixel area.
    e->setText("[text-event]ab[/text-event]cdefghijkl");
    EXPECT_EQ(areaRects(e), std::vector<Rect>{Rect(0, 0, 20, 10)});
    // The area is the span's visible part, clipped like the glyph rectangles.
    e->setTextVirtualOffset(Point(10, 0));
    EXPECT_EQ(areaRects(e), std::vector<Rect>{Rect(0, 0, 10, 10)}) << "'a' scrolled away, 'b' at the left edge";
    // At offset 30 both glyphs of the span lie left of the area.
    e->setTextVirtualOffset(Point(30, 0));
    EXPECT_TRUE(e->getTextEventAreas().empty());
    EXPECT_TRUE(e->getTextEventUnderline()->empty());
}

TEST_F(TextEditEvents, AListenerSetLaterTakesTheMarkersAtTheNextLayout)
{
    // Without a listener all 29 bytes stay: 2 + 12 + 2 + 13.
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "x [text-event]go[/text-event]");
    e->setCursorPos(-1);
    EXPECT_EQ(e->getCursorPos(), 29);
    EXPECT_EQ(e->getText(), "x [text-event]go[/text-event]") << "no listener: the markers are text";
    e->setEventListener(Fw::TextClickEvent);
    // The cursor move brings the next layout, which now takes the markers out.
    e->moveCursorHorizontally(false);
    EXPECT_EQ(e->getText(), "x go");
    EXPECT_EQ(e->getDisplayedText(), "x go");
    EXPECT_EQ(e->getCursorPos(), 4) << "clamped to the shorter text";
    // 'g' and 'o' follow "x " at x 20 and x 30.
    EXPECT_EQ(areaRects(e), std::vector<Rect>{Rect(20, 0, 20, 10)});

    // Typing gives a new text without markup: the span is gone with them.
    type("!");
    EXPECT_EQ(e->getText(), "x go!");
    EXPECT_TRUE(e->getTextEventAreas().empty());
}

TEST_F(TextEditEvents, UnderlinesAreDrawnAndAClickOnASpanRaisesTextClick)
{
    // "ab " puts 'cd' at text x 30 to 49, which is screen x 40 to 59 from the edit's corner at
    // (10, 10).
    const UITextEditPtr e = edit(Rect(10, 10, 200, 20));
    e->setEventListener(Fw::TextClickEvent);
    e->setText("ab [text-event]cd[/text-event]");
    std::vector<Rect> underline;
    // The dashes are untextured, white and 2 pixels high, which sets them apart from glyphs and
    // the cursor.
    for (const DrawnQuad& q : recordSelf(e))
        if (!q.texture && q.color == Color::white && q.rect.height() == 2)
            underline.push_back(q.rect);
    // Dashes 2 wide start every 4 pixels across x 40 to 59 and sit on the line's last two rows, y
    // 18 and 19.
    EXPECT_EQ(underline, (std::vector<Rect>{Rect(40, 18, 2, 2), Rect(44, 18, 2, 2), Rect(48, 18, 2, 2),
                                            Rect(52, 18, 2, 2), Rect(56, 18, 2, 2)}))
        << "dashes under 'cd', in the text colour";

    expose("__e", e);
    run("__e.onTextClick = function(self, text) table.insert(events, 'textClick ' .. text) end __e = nil");
    // Clears the noted events so that only this click's events are checked.
    takeEvents();
    // (45, 15) lies inside 'c', within the span.
    press(Point(45, 15));
    release(Point(45, 15));
    poll();
    EXPECT_NE(takeEvents().find("textClick cd"), std::string::npos);
    // (15, 15) lies on 'b', outside the span, so no onTextClick follows.
    press(Point(15, 15));
    release(Point(15, 15));
    poll();
    EXPECT_EQ(takeEvents().find("textClick"), std::string::npos);
}

} // namespace
