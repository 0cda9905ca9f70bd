// The widget text: setting it, coloured markup, the overflow cut, wrapping, the automatic
// resize, the text style keys and the text's quads in the foreground pool.
#include "core/wyml/wymldocument.h"
#include "graphics/fontfixture.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "uidrawtest.h"

namespace {

// Every glyph 10 x 10, the space too, so that a text of n bytes is 10 n wide.
class WidgetText : public UIDrawTest
{
protected:
    // The fixed-size font becomes the default widget font for every widget the test creates;
    // TearDown clears it again. watchText records text changes as "old>new" and font changes as
    // "font name".
    void SetUp() override
    {
        UIDrawTest::SetUp();
        GlyphSheet sheet({10, 10}, 16);
        BitmapFontMetrics metrics;
        metrics.glyphSize = {10, 10};
        metrics.height = 10;
        metrics.spaceWidth = 10;
        metrics.fixedGlyphWidth = 10;
        // The texture is built from a blank image of the sheet's size; the tests look only at quad
        // positions and colours, not at pixels.
        font = makeFont(metrics, &sheet, std::make_shared<Texture>(std::make_shared<Image>(sheet.size)));
        g_fonts.setDefaultWidgetFont(font);
        run(R"(
            changes = {}
            function watchText(w)
              w.onTextChange = function(self, new, old) table.insert(changes, old .. '>' .. new) end
              w.onFontChange = function(self, name) table.insert(changes, 'font ' .. name) end
            end
        )");
    }
    void TearDown() override
    {
        g_fonts.setDefaultWidgetFont(nullptr);
        UIDrawTest::TearDown();
    }

    // The widget is placed under the fixture's root at rect, and its text and font events are
    // hooked through the temporary global __w.
    UIWidgetPtr textWidget(const Rect& rect)
    {
        const UIWidgetPtr w = create("w");
        root->addChild(w);
        w->setRect(rect);
        expose("__w", w);
        run("watchText(__w) __w = nil");
        return w;
    }

    // Returns the changes joined by "; " and empties the list, so each check sees only what
    // happened since the previous call.
    std::string takeChanges()
    {
        const std::string text = eval<std::string>("table.concat(changes, '; ')");
        run("changes = {}");
        return text;
    }

    // keys lands on one indented line under "W < UIWidget", so several keys must be joined with
    // "\n  ", as TextKeysAndUnknownFont does.
    static void apply(const UIWidgetPtr& w, const std::string& keys)
    {
        w->applyStyle(WYMLDocument::parse("W < UIWidget\n  " + keys + "\n", "/test.wyui")->childAt(0));
    }

    std::shared_ptr<BitmapFont> font;
};

TEST_F(WidgetText, ZeroByteCutsAndEqualTextIsQuiet)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 100, 20));
    // The text ends at the zero byte, so only "ab" is kept; the change is recorded from the empty
    // text.
    w->setText(std::string_view("ab\0cd", 5));
    EXPECT_EQ(w->getText(), "ab");
    EXPECT_EQ(takeChanges(), ">ab");

    w->setText("ab");
    EXPECT_EQ(takeChanges(), "") << "the same text again changes nothing";

    w->setColoredText("{ab, red}");
    EXPECT_EQ(takeChanges(), "ab>ab") << "coloured text is stored even when equal";
    EXPECT_FALSE(w->getTextColors().empty());
    w->setText("ab");
    EXPECT_EQ(takeChanges(), "ab>ab") << "right after coloured text the colours go";
    EXPECT_TRUE(w->getTextColors().empty());

    // The second argument suppresses onTextChange while the text still changes.
    w->setText("cd", true);
    EXPECT_EQ(takeChanges(), "") << "told not to raise";
    EXPECT_EQ(w->getText(), "cd");
}

TEST_F(WidgetText, OnlyUpperCaseKey)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 100, 20));
    w->setText("ab\xc3\xa9z");
    takeChanges();
    apply(w, "text-only-upper-case: true");
    // Only ASCII a to z are upper-cased; the two UTF-8 bytes of the accented letter stay as they
    // were. The key stays in force for later coloured text.
    EXPECT_EQ(w->getText(), "AB\xc3\xa9Z") << "a to z only";
    EXPECT_EQ(takeChanges(), "ab\xc3\xa9z>AB\xc3\xa9Z");
    w->setColoredText("x{y, red}");
    EXPECT_EQ(w->getText(), "XY");
}

TEST_F(WidgetText, FontScaleAndResizeToText)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 5, 5));
    // font-size 15 over the font's height of 10 gives scale 1.5.
    apply(w, "font-size: 15");
    EXPECT_FLOAT_EQ(w->getFontScale(), 1.5f);
    w->setText("abc");
    w->setPadding(1);
    w->resizeToText();
    // Worked: width (3 × 10 + 2 × 1) × 1.5 = 48, height (10 + 2 × 1) × 1.5 = 18.
    EXPECT_EQ(w->getRect().size(), Size(48, 18)) << "(30 + 2) and (10 + 2), times 1.5";

    w->setFontScale(0.5f);
    w->resizeToText();
    EXPECT_EQ(w->getRect().size(), Size(32, 12)) << "below 1 the text sizes as at scale 1";

    // Laid out in unscaled units: the pool's transform halves them again.
    w->setRect(Rect(10, 10, 32, 12));
    w->setTextAlign(Fw::AlignTopLeft);
    const std::vector<DrawnQuad> quads = record([&] { w->drawText(w->getRect()); });
    ASSERT_EQ(quads.size(), 3u);
    // At scale 0.5 the rect origin 10 is laid out as 10 / 0.5 = 20, and the quad is marked
    // transformed.
    EXPECT_EQ(quads[0].rect.topLeft(), Point(20, 20));
    EXPECT_TRUE(quads[0].transformed);
}

TEST_F(WidgetText, OverflowCut)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 200, 20));
    w->setText("abcdefgh");
    // Pairs of limit and drawn text. When the limit exceeds the marker, the text is cut and "..."
    // ends it: 6 gives "abc...", 4 gives "a...". When the limit is 3 or less, the text is only
    // truncated. A limit of at least the length, or 0, draws everything.
    const std::pair<uint16_t, const char*> cases[] = {{6, "abc..."}, {8, "abcdefgh"}, {9, "abcdefgh"}, {4, "a..."},
                                                      {3, "abc"},    {2, "ab"},       {0, "abcdefgh"}};
    for (const auto& [length, drawn] : cases) {
        w->setTextOverflowLength(length);
        EXPECT_EQ(w->getDrawText(), drawn) << length;
        EXPECT_LE(w->getDrawText().size(), length == 0 ? 8u : length) << "never longer than the limit";
    }
    w->setTextOverflowLength(5);
    // With a one-character marker, a limit of 5 keeps four characters plus "~". The stored text is
    // never cut.
    w->setTextOverflowCharacter("~");
    EXPECT_EQ(w->getDrawText(), "abcd~");
    EXPECT_EQ(w->getText(), "abcdefgh");
}

TEST_F(WidgetText, ColoredMarkup)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 200, 20));
    w->setColor(Color::white);
    // Markup "{text, colour}" colours its group; spaces after the comma are ignored.
    w->setColoredText("ab{c,   #ff0000}de");
    EXPECT_EQ(w->getText(), "abcde");
    // Entries are a byte index and the colour from there: white from 0, red from 2 for "c", white
    // again from 3.
    const TextColors expected = {{0, Color::white}, {2, Color::red}, {3, Color::white}};
    EXPECT_EQ(w->getTextColors(), expected);

    const std::vector<DrawnQuad> quads = record([&] { w->drawText(w->getRect()); });
    ASSERT_EQ(quads.size(), 5u);
    int red = 0;
    for (const DrawnQuad& q : quads)
        red += q.color == Color::red;
    EXPECT_EQ(red, 1);

    // The base colour follows the widget colour; the group's own colour stays.
    w->setColor(Color::blue);
    const TextColors recoloured = {{0, Color::blue}, {2, Color::red}, {3, Color::blue}};
    EXPECT_EQ(w->getTextColors(), recoloured);

    log.expect(Fw::LogWarning, "invalid color 'nocolour'");
    // An invalid colour logs a warning and the group keeps its text; every byte then gets a
    // base-colour entry.
    w->setColoredText("x{y, nocolour}z");
    EXPECT_EQ(w->getText(), "xyz") << "the group keeps its text, in the base colour";
    const TextColors base = {{0, Color::blue}, {1, Color::blue}, {2, Color::blue}};
    EXPECT_EQ(w->getTextColors(), base);
}

TEST_F(WidgetText, WrapWidthIsTheWidthLessTheOffset)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 100, 40));
    w->setPadding(20);
    w->setText("aaaa bbbbb");
    w->setTextWrap(true);
    // "aaaa bbbbb" is 10 bytes, 100 pixels, so it fits the 100-pixel width: padding is not
    // subtracted, only the x offset is.
    EXPECT_EQ(w->getDrawText(), "aaaa bbbbb") << "100 pixels: one line; padding does not narrow";
    w->setTextOffset(Point(10, 0));
    // With offset 10 the wrap width is 90, so the line breaks after the space.
    EXPECT_EQ(w->getDrawText(), "aaaa \nbbbbb") << "90 pixels";

    w->setRect(Rect(0, 0, 120, 40));
    poll();
    // After the wider rect and a poll the text is wrapped again at 120 pixels and fits on one
    // line.
    EXPECT_EQ(w->getDrawText(), "aaaa bbbbb") << "a wider widget wraps again";
}

TEST_F(WidgetText, PlacedInTheWholeRectangle)
{
    const UIWidgetPtr w = textWidget(Rect(10, 20, 100, 30));
    w->setPadding(5);
    w->setTextAlign(Fw::AlignTopLeft);
    w->setText("ab");
    std::vector<DrawnQuad> quads = record([&] { w->drawText(w->getRect()); });
    ASSERT_EQ(quads.size(), 2u);
    // Drawing uses the whole rect: with padding 5 the first glyph is still at the rect's corner
    // (10, 20).
    EXPECT_EQ(quads[0].rect, Rect(10, 20, 10, 10)) << "not inside the padding";
    EXPECT_EQ(quads[1].rect, Rect(20, 20, 10, 10));

    w->setTextAlign(Fw::AlignCenter);
    quads = record([&] { w->drawText(w->getRect()); });
    ASSERT_EQ(quads.size(), 2u);
    // Centred: x = 10 + (100 − 20) / 2 = 50, y = 20 + (30 − 10) / 2 = 30.
    EXPECT_EQ(quads[0].rect, Rect(50, 30, 10, 10));

    w->setTextAutoResize(true);
    // Auto-resize adds padding on both sides: 20 + 2 × 5 = 30 by 10 + 2 × 5 = 20.
    EXPECT_EQ(w->getRect().size(), Size(30, 20)) << "only the resize counts the padding";
}

TEST_F(WidgetText, TextKeysAndUnknownFont)
{
    const UIWidgetPtr w = textWidget(Rect(0, 0, 0, 0));
    apply(w, "text: hello\n  text-offset: 2 3\n  word-break: break-all\n  hyphens: none\n  text-lang: de");
    EXPECT_EQ(w->getText(), "hello");
    // A 0 by 0 widget takes the size of "hello": 5 × 10 by 10.
    EXPECT_EQ(w->getRect().size(), Size(50, 10)) << "an empty widget takes the text size";
    EXPECT_EQ(w->getTextOffset(), Point(2, 3));
    EXPECT_EQ(w->getTextWrapOptions().wordBreak, TextWrapOptions::WordBreakAll);
    EXPECT_EQ(w->getTextWrapOptions().hyphens, TextWrapOptions::HyphensNone);
    EXPECT_EQ(w->getTextWrapOptions().lang, "de");
    takeChanges();

    log.expect(Fw::LogError, "font 'nothing' not found");
    // An unknown font logs an error and leaves the font pointer at g_fonts.getDefaultFont().
    // onFontChange still reports the requested name, the text is kept and drawing records no
    // quads.
    apply(w, "font: nothing");
    EXPECT_EQ(w->getFontPtr(), g_fonts.getDefaultFont());
    EXPECT_EQ(takeChanges(), "font nothing");
    EXPECT_EQ(w->getText(), "hello") << "without a font the text stays";
    EXPECT_TRUE(record([&] { w->drawText(w->getRect()); }).empty()) << "and nothing is drawn";

    log.expect(Fw::LogError, "failed to cast node value '-1'");
    // A negative length fails the cast to the unsigned length, and the only check is the logged
    // error.
    apply(w, "text-overflow-length: -1");
}

} // namespace
