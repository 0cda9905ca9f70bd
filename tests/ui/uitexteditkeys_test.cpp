// The text edit's editing: the key table, typing and pasting, the mouse, the hidden text's
// refusals, and a seeded random run over the index maps.
#include <optional>
#include <random>

#include "uitextedit_test.h"

namespace {

// Fixture for the key and editing tests; it adds nothing to TextEditTest.
class TextEditKeys : public TextEditTest
{ };

// Short names for the modifier masks; a case combines them with |, as in CTRL | SHIFT.
constexpr int32_t NONE = Fw::KeyboardNoModifier;
constexpr int32_t CTRL = Fw::KeyboardCtrlModifier;
constexpr int32_t SHIFT = Fw::KeyboardShiftModifier;
constexpr int32_t ALT = Fw::KeyboardAltModifier;

// Switches of a case, as letters: m multiline, n shift navigation, r read only (not editable),
// u unselectable, h hidden.
struct KeyCase
{
    // Fields follow the table's order: the state the edit is set to, the key sent, then the state
    // expected after it.
    int32_t modifiers;
    Fw::Key key;
    const char* flags;
    const char* text;
    int32_t cursor;
    int32_t selStart, selEnd;
    // Whether the edit kept the key, that is whether the form's onKeyPress noted nothing.
    bool handled;
    const char* textAfter;
    int32_t cursorAfter;
    int32_t selStartAfter, selEndAfter;
};

TEST_F(TextEditKeys, KeyTable)
{
    // Positions of two: 'a' to 'c' are 0 to 2, a break at 3, "defgh" 4 to 8, a break at 9, "ij" 10
    // and 11, and the end 12.
    const char* two = "abc\ndefgh\nij";
    // Some rows read as follows: Home and End on a multi-line text go to the line's start and end,
    // so 6 gives 4 and 9; Up from 6 keeps the column and gives 2; Left at 0 and Right at 7 wrap
    // round the text; Ctrl+Backspace at 9 in "abc def  " removes the trailing spaces and "def"
    // together; Tab drops a selection.
    const KeyCase cases[] = {
        // modifiers, key, flags, text, cursor, selection -> handled, text, cursor, selection
        {NONE, Fw::KeyTab, "", "abc def", 3, 1, 2, true, "abc def", 3, 0, 0},
        {NONE, Fw::KeyTab, "n", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyBackspace, "", "abc def", 3, 0, 0, true, "ab def", 2, 0, 0},
        {NONE, Fw::KeyBackspace, "", "abc def", 0, 0, 0, true, "abc def", 0, 0, 0},
        {NONE, Fw::KeyBackspace, "", "abc def", 3, 1, 5, true, "aef", 1, 0, 0},
        {NONE, Fw::KeyBackspace, "", "", 0, 0, 0, false, "", 0, 0, 0},
        {NONE, Fw::KeyBackspace, "r", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyEnter, "m", "abc def", 3, 0, 0, true, "abc\n def", 4, 0, 0},
        {NONE, Fw::KeyEnter, "m", "abc", 0, 0, 0, true, "\nabc", 1, 0, 0},
        {NONE, Fw::KeyEnter, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyEnter, "mr", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyDelete, "", "abc def", 3, 0, 0, true, "abcdef", 3, 0, 0},
        {NONE, Fw::KeyDelete, "", "abc def", 7, 0, 0, true, "abc def", 7, 0, 0},
        {NONE, Fw::KeyDelete, "", "abc def", 0, 4, 7, true, "abc ", 4, 0, 0},
        {NONE, Fw::KeyHome, "", "abc def", 3, 1, 2, true, "abc def", 0, 0, 0},
        {NONE, Fw::KeyEnd, "", "abc def", 3, 0, 0, true, "abc def", 7, 0, 0},
        {NONE, Fw::KeyHome, "m", two, 6, 0, 0, true, two, 4, 0, 0},
        {NONE, Fw::KeyEnd, "m", two, 6, 0, 0, true, two, 9, 0, 0},
        {NONE, Fw::KeyEnd, "m", two, 10, 0, 0, true, two, 12, 0, 0},
        {NONE, Fw::KeyUp, "m", two, 6, 0, 0, true, two, 2, 0, 0},
        {NONE, Fw::KeyUp, "m", two, 2, 0, 0, true, two, 0, 0, 0},
        {NONE, Fw::KeyDown, "m", two, 11, 0, 0, true, two, 12, 0, 0},
        {NONE, Fw::KeyDown, "m", two, 5, 0, 0, true, two, 11, 0, 0},
        {NONE, Fw::KeyDown, "m", two, 9, 0, 0, true, two, 11, 0, 0},
        {NONE, Fw::KeyUp, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyDown, "mn", two, 1, 0, 0, false, two, 1, 0, 0},
        {NONE, Fw::KeyLeft, "", "abc def", 3, 1, 2, true, "abc def", 2, 0, 0},
        {NONE, Fw::KeyLeft, "", "abc def", 0, 0, 0, true, "abc def", 7, 0, 0},
        {NONE, Fw::KeyRight, "", "abc def", 7, 0, 0, true, "abc def", 0, 0, 0},
        {NONE, Fw::KeyRight, "n", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {NONE, Fw::KeyA, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL, Fw::KeyBackspace, "", "abc def", 7, 0, 0, true, "abc ", 4, 0, 0},
        {CTRL, Fw::KeyBackspace, "", "abc def  ", 9, 0, 0, true, "abc ", 4, 0, 0},
        {CTRL, Fw::KeyBackspace, "", "abc def", 0, 0, 0, true, "bc def", 0, 0, 0},
        {CTRL, Fw::KeyBackspace, "", "abc def", 5, 1, 2, true, "ac def", 1, 0, 0},
        {CTRL, Fw::KeyBackspace, "r", "abc def", 7, 0, 0, false, "abc def", 7, 0, 0},
        {CTRL, Fw::KeyA, "", "abc def", 3, 0, 0, true, "abc def", 3, 0, 7},
        {CTRL, Fw::KeyA, "", "", 0, 0, 0, false, "", 0, 0, 0},
        {CTRL, Fw::KeyA, "u", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL, Fw::KeyC, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL, Fw::KeyC, "", "abc def", 3, 1, 3, true, "abc def", 3, 1, 3},
        {CTRL, Fw::KeyC, "h", "abc def", 3, 1, 3, false, "abc def", 3, 1, 3},
        {CTRL, Fw::KeyX, "", "abc def", 3, 0, 3, true, " def", 0, 0, 0},
        {CTRL, Fw::KeyX, "h", "abc def", 3, 0, 3, false, "abc def", 3, 0, 3},
        {CTRL, Fw::KeyX, "r", "abc def", 3, 0, 3, false, "abc def", 3, 0, 3},
        {CTRL, Fw::KeyX, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL, Fw::KeyV, "r", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL, Fw::KeyLeft, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {SHIFT, Fw::KeyTab, "", "abc def", 3, 1, 2, true, "abc def", 3, 1, 2},
        {SHIFT, Fw::KeyTab, "n", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {SHIFT, Fw::KeyHome, "", "abc def", 3, 0, 0, true, "abc def", 0, 0, 3},
        {SHIFT, Fw::KeyEnd, "", "abc def", 3, 0, 0, true, "abc def", 7, 3, 7},
        {SHIFT, Fw::KeyEnd, "n", "abc def", 3, 1, 2, true, "abc def", 7, 0, 0},
        {SHIFT, Fw::KeyLeft, "", "abc def", 3, 0, 0, true, "abc def", 2, 2, 3},
        {SHIFT, Fw::KeyRight, "", "abc def", 3, 0, 0, true, "abc def", 4, 3, 4},
        {SHIFT, Fw::KeyRight, "n", "abc def", 3, 1, 2, true, "abc def", 4, 0, 0},
        {SHIFT, Fw::KeyDown, "m", two, 1, 0, 0, true, two, 5, 1, 5},
        {SHIFT, Fw::KeyDown, "mn", two, 1, 0, 0, true, two, 5, 1, 5},
        {SHIFT, Fw::KeyUp, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {ALT, Fw::KeyLeft, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
        {CTRL | SHIFT, Fw::KeyLeft, "", "abc def", 3, 0, 0, false, "abc def", 3, 0, 0},
    };
    // One edit serves every case, so each case first resets the switches and state it depends on.
    const UITextEditPtr e = edit(Rect(0, 0, 200, 100));
    for (const KeyCase& c : cases) {
        const std::string flags = c.flags;
        // Hidden and selectable are reset first, so the text is set unmasked and the selection is
        // set while the edit is selectable; the case's own 'u' follows setSelection.
        e->setTextHidden(false);
        e->setSelectable(true);
        e->setText(c.text);
        e->setMultiline(flags.find('m') != std::string::npos);
        e->setShiftNavigation(flags.find('n') != std::string::npos);
        e->setEditable(flags.find('r') == std::string::npos);
        e->setTextHidden(flags.find('h') != std::string::npos);
        e->setCursorPos(c.cursor);
        e->setSelection(c.selStart, c.selEnd);
        e->setSelectable(flags.find('u') == std::string::npos);
        // The message names the case when an expectation fails.
        const std::string what = std::string("modifiers ") + std::to_string(c.modifiers) + " key " +
                                 std::to_string(c.key) + " [" + flags + "] '" + c.text + "' at " +
                                 std::to_string(c.cursor);
        // handled() clears the noted events, sends the key through g_ui and reports whether the
        // form's onKeyPress stayed silent.
        EXPECT_EQ(handled(c.key, c.modifiers), c.handled) << what;
        EXPECT_EQ(e->getText(), c.textAfter) << what;
        EXPECT_EQ(e->getCursorPos(), c.cursorAfter) << what;
        EXPECT_EQ(e->getSelectionStart(), c.selStartAfter) << what;
        EXPECT_EQ(e->getSelectionEnd(), c.selEndAfter) << what;
        // Keep the focus on the edit for the next case.
        e->focus();
    }
}

TEST_F(TextEditKeys, ScriptKeyHandlerComesFirst)
{
    const UITextEditPtr e = edit(Rect(0, 0, 200, 20), "abc");
    expose("__e", e);
    // The handler logs each key with its modifiers and returns true only for key 3, which the log
    // shows is Backspace; Left, 16, goes on to the key table.
    run("keys = {} __e.onKeyPress = function(self, key, mods, held) table.insert(keys, key .. ' ' .. mods) "
        "return key == 3 end __e = nil");
    e->setCursorPos(-1);
    EXPECT_TRUE(handled(Fw::KeyBackspace));
    EXPECT_EQ(e->getText(), "abc") << "the script kept the key";
    // Left from the end, position 3, moves the cursor to 2.
    EXPECT_TRUE(handled(Fw::KeyLeft));
    EXPECT_EQ(e->getCursorPos(), 2) << "the table acts on what the script leaves";
    // Both keys reached the script in order, each with no modifiers.
    EXPECT_EQ(eval<std::string>("table.concat(keys, ';')"), "3 0;16 0");
}

TEST_F(TextEditKeys, TabMovesTheFocusBetweenFields)
{
    const UITextEditPtr account = edit(Rect(0, 0, 200, 20), "name");
    const UITextEditPtr password = edit(Rect(0, 30, 200, 20));
    // edit() focuses the edit made last, so account must be focused here.
    account->focus();
    // Tab moves the focus to the next field, and from the last field it comes back to the first.
    key(Fw::KeyTab);
    EXPECT_TRUE(password->isFocused());
    key(Fw::KeyTab);
    EXPECT_TRUE(account->isFocused()) << "the focus rotates";
    EXPECT_EQ(account->getCursorPos(), 4) << "a keyboard focus puts the cursor at the end";
    // Shift+Tab goes backwards; with two fields that is again the other one.
    key(Fw::KeyTab, SHIFT);
    EXPECT_TRUE(password->isFocused());
}

TEST_F(TextEditKeys, TypingAndPastingRules)
{
    const UITextEditPtr e = edit(Rect(0, 0, 400, 20), "abcd");
    e->setCursorPos(-1);
    // A limit of 5 bytes: "abcd" plus "xy" would make 6.
    e->setMaxLength(5);
    e->paste("xy");
    EXPECT_EQ(e->getText(), "abcd") << "a too long insertion is refused whole";
    type("x");
    EXPECT_EQ(e->getText(), "abcdx");
    // The text already has 5 bytes, so the typed 'y' is dropped.
    type("y");
    EXPECT_EQ(e->getText(), "abcdx");
    // 0 removes the limit, since the pastes below give texts longer than 5 bytes.
    e->setMaxLength(0);

    e->setText("ab");
    e->setCursorPos(1);
    e->paste("\t");
    EXPECT_EQ(e->getText(), "a    b") << "a tab is four spaces";
    e->setText("ab");
    e->setCursorPos(1);
    // "1\r\n2" loses the CR and its LF becomes a space, giving three bytes and a cursor at 1 + 3 =
    // 4.
    e->paste("1\r\n2");
    EXPECT_EQ(e->getText(), "a1 2b") << "single line: a break is a space, CR goes";
    EXPECT_EQ(e->getCursorPos(), 4);
    e->setMultiline(true);
    // In multi-line mode the LF stays, so "\r\n" becomes one '\n' at position 4.
    e->paste("\r\n");
    EXPECT_EQ(e->getText(), "a1 2\nb");

    e->setText("12");
    e->setCursorPos(-1);
    // Only digits are accepted from here on.
    e->setValidCharacters("0123456789");
    takeEvents();
    type("a");
    EXPECT_EQ(e->getText(), "12");
    EXPECT_EQ(takeEvents(), "") << "refused text still counts as handled";
    type("3");
    EXPECT_EQ(e->getText(), "123");
    e->paste("4a");
    EXPECT_EQ(e->getText(), "123") << "one invalid byte refuses the whole paste";

    // A read-only edit lets typed text pass on, so the form's onKeyText notes the byte.
    e->setEditable(false);
    type("4");
    EXPECT_EQ(takeEvents(), "form.onKeyText 4") << "a read-only edit leaves typed text";
    EXPECT_EQ(e->getText(), "123");
}

TEST_F(TextEditKeys, ScriptEditingOperationsAndTheirMends)
{
    const UITextEditPtr e = edit(Rect(0, 0, 400, 20), "abc");
    e->setCursorPos(-1);
    EXPECT_EQ(e->cut(), "") << "cut without a selection";
    EXPECT_EQ(e->getText(), "abc") << "removes nothing";
    // removeCharacter(true) removes the byte right of the cursor and false the byte left of it; at
    // the end there is none to the right.
    e->removeCharacter(true);
    EXPECT_EQ(e->getText(), "abc") << "nothing right of the end";
    // del(true) without a selection at the end changes nothing either.
    e->del(true);
    EXPECT_EQ(e->getText(), "abc");
    e->removeCharacter(false);
    EXPECT_EQ(e->getText(), "ab");
    EXPECT_EQ(e->getCursorPos(), 2);
    e->setCursorPos(0);
    e->removeCharacter(false);
    EXPECT_EQ(e->getText(), "ab") << "nothing left of 0";
    // At 0 the byte right of the cursor, 'a', is the one removed.
    e->removeCharacter(true);
    EXPECT_EQ(e->getText(), "b");

    e->setText("hello world");
    // The ends are swapped before an end of -1 is read as the text's length.
    e->setSelection(-3, -1);
    // -3 is clamped to 0 and -1 is read as 11, so all eleven bytes are selected.
    EXPECT_EQ(e->getSelection(), "hello world");
    e->setSelection(6, -1);
    EXPECT_EQ(e->getSelection(), "hello ") << "swapped: -1 becomes the start, clamped to 0";
    e->setSelection(6, 11);
    EXPECT_EQ(e->getSelection(), "world");
    // Cutting returns the selected bytes and leaves the cursor where the cut started.
    EXPECT_EQ(e->cut(), "world");
    EXPECT_EQ(e->getText(), "hello ");
    EXPECT_EQ(e->getCursorPos(), 6);
    e->setSelection(4, 1);
    EXPECT_EQ(e->getSelectionStart(), 1) << "swapped";
    // selectAll covers the whole text, the trailing space included.
    e->selectAll();
    EXPECT_EQ(e->getSelection(), "hello ");
    e->clearSelection();
    EXPECT_FALSE(e->hasSelection());

    // A hidden text is neither copied nor cut.
    e->setText("secret");
    e->setTextHidden(true);
    e->selectAll();
    // Both calls give an empty string, and the text and the selection stay as they were.
    EXPECT_EQ(e->copy(), "");
    EXPECT_EQ(e->cut(), "");
    EXPECT_EQ(e->getText(), "secret");
    EXPECT_TRUE(e->hasSelection());
    EXPECT_EQ(e->getDisplayedText(), "******");
}

TEST_F(TextEditKeys, DoubleClickSelectsAWordAndShiftClickExtends)
{
    // Bytes: "say" 0 to 2, a space at 3, "snake_case2" 4 to 14, a space at 15, "now" 16 to 18, and
    // "!!" at 19 and 20.
    const UITextEditPtr e = edit(Rect(0, 0, 400, 20), "say snake_case2 now!!");
    // A double click on 'k' (byte 7) selects the whole word with its underscore and digit.
    press(Point(75, 5));
    release(Point(75, 5));
    // The second press, 50 ms after the first and at the same point, is taken as a double click.
    setMillis(g_clock.millis() + 50);
    send(Fw::MousePressInputEvent, Point(75, 5));
    release(Point(75, 5));
    EXPECT_EQ(e->getSelection(), "snake_case2");
    EXPECT_EQ(e->getCursorPos(), 15) << "after the word";

    // Punctuation runs and spaces are words of their own kind.
    struct Case
    {
        int x;
        const char* word;
    };
    // x 195 is on byte 19, the first '!', and x 35 is on the space at byte 3; each selects its own
    // run alone.
    for (const Case& c : {Case{195, "!!"}, Case{35, " "}}) {
        press(Point(c.x, 5));
        release(Point(c.x, 5));
        setMillis(g_clock.millis() + 50);
        send(Fw::MousePressInputEvent, Point(c.x, 5));
        release(Point(c.x, 5));
        EXPECT_EQ(e->getSelection(), c.word) << c.x;
    }

    // A single click moves the cursor and drops the selection; a drag selects.
    press(Point(12, 5));
    EXPECT_EQ(e->getCursorPos(), 1);
    EXPECT_FALSE(e->hasSelection());
    // Dragging to x 41, inside byte 4, moves the cursor to 4 and selects 1 to 4.
    moveTo(Point(41, 5));
    release(Point(41, 5));
    EXPECT_EQ(e->getSelection(), "ay ");
}

// The glyph rectangles a new edit lays out from nothing for the same text, switches, rectangle
// and scroll offset; nothing when the offset, which scrolling to the cursor can set beyond what
// setting it directly allows, comes out different.
std::optional<std::vector<UITextEdit::GlyphRect>> freshGlyphRects(const UITextEditPtr& e)
{
    // The fresh edit is never added to the form; it only lays out and is destroyed.
    const auto fresh = std::make_shared<UITextEdit>();
    fresh->setTextWrap(e->isTextWrap());
    fresh->setMultiline(e->isMultiline());
    fresh->setTextHidden(e->isTextHidden());
    fresh->setRect(e->getRect());
    fresh->setText(e->getText());
    // The offset is set after the text, and the check below skips the comparison when the offset
    // read back differs.
    fresh->setTextVirtualOffset(e->getTextVirtualOffset());
    std::optional<std::vector<UITextEdit::GlyphRect>> rects;
    if (fresh->getTextVirtualOffset() == e->getTextVirtualOffset())
        rects = fresh->getGlyphRects();
    fresh->destroy();
    return rects;
}

// A seeded run of edits in wrapped, hidden and multi-line fields; after each step both index
// maps have their lengths, never decrease and point inside the texts, the cursor and the
// selection lie inside the text, and the glyph rectangles that each layout keeps from the one
// before are those a layout from nothing gives.
TEST_F(TextEditKeys, RandomEditsKeepTheMapsAndPositionsValid)
{
    // The wrapped field is 60 pixels wide, six glyphs a line.
    const UITextEditPtr wrapped = edit(Rect(0, 0, 60, 200));
    wrapped->setTextWrap(true);
    wrapped->setMultiline(true);
    const UITextEditPtr hidden = edit(Rect(0, 210, 100, 20));
    hidden->setTextHidden(true);
    const UITextEditPtr multi = edit(Rect(100, 0, 80, 50));
    multi->setMultiline(true);
    const UITextEditPtr fields[] = {wrapped, hidden, multi};

    // A fixed seed makes every run take the same steps.
    std::mt19937 random(24);
    // pick gives a value from 0 to n - 1.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Fw::Key keys[] = {Fw::KeyBackspace, Fw::KeyDelete, Fw::KeyEnter, Fw::KeyHome, Fw::KeyEnd, Fw::KeyUp,
                            Fw::KeyDown,      Fw::KeyLeft,   Fw::KeyRight, Fw::KeyA,    Fw::KeyX,   Fw::KeyV};
    // NONE appears twice, so half the keys carry no modifier.
    const int32_t mods[] = {NONE, NONE, CTRL, SHIFT};
    // The pieces bring tabs, breaks, runs of spaces and a 23-byte word wider than any of the
    // fields.
    const char* pieces[] = {"a", " ", "ab cd", "\n", "x\ty", "long_word_without_break", "-", "  "};
    int compared = 0;
    for (int step = 0; step < 10'000; ++step) {
        const UITextEditPtr& e = fields[pick(3)];
        e->focus();
        switch (pick(6)) {
        case 0: type(pieces[pick(8)]); break;
        case 1: e->paste(pieces[pick(8)]); break;
        // Positions from -5 to 34 include negatives and ends past short texts.
        case 2: e->setSelection(pick(40) - 5, pick(40) - 5); break;
        case 3: e->setCursorPos(pick(40) - 5, pick(2) == 0); break;
        case 4: e->del(pick(2) == 0); break;
        default: key(keys[pick(12)], mods[pick(4)]); break;
        }
        // A text over 300 bytes is cut to its first 100, so the texts stay short throughout the
        // run.
        if (e->getText().size() > 300)
            e->setText(e->getText().substr(0, 100));

        const auto length = static_cast<int32_t>(e->getText().size());
        const auto shown = static_cast<int32_t>(e->getDisplayedText().size());
        const auto& s2d = e->getSourceToDisplay();
        const auto& d2s = e->getDisplayToSource();
        // Each map has one entry per position of its text, the end included.
        ASSERT_EQ(s2d.size(), static_cast<size_t>(length + 1)) << step;
        ASSERT_EQ(d2s.size(), static_cast<size_t>(shown + 1)) << step;
        for (size_t k = 0; k < s2d.size(); ++k) {
            // Each source position maps inside the displayed text, and the map never goes
            // backwards.
            ASSERT_TRUE(s2d[k] >= 0 && s2d[k] <= shown) << step;
            if (k > 0) {
                ASSERT_LE(s2d[k - 1], s2d[k]) << step;
            }
        }
        for (size_t k = 0; k < d2s.size(); ++k) {
            ASSERT_TRUE(d2s[k] >= 0 && d2s[k] <= length) << step;
            if (k > 0) {
                ASSERT_LE(d2s[k - 1], d2s[k]) << step;
            }
        }
        // The cursor and both selection ends lie from 0 to the text's length, and the start is
        // never after the end.
        ASSERT_TRUE(e->getCursorPos() >= 0 && e->getCursorPos() <= length) << step;
        ASSERT_TRUE(e->getSelectionStart() >= 0 && e->getSelectionStart() <= e->getSelectionEnd() &&
                    e->getSelectionEnd() <= length)
            << step;
        if (e->isTextHidden()) {
            // A hidden text shows one asterisk per byte.
            ASSERT_EQ(e->getDisplayedText(), std::string(e->getText().size(), '*')) << step;
        }
        // freshGlyphRects gives nothing when the offset could not be reproduced, and those steps
        // are not compared.
        if (const auto fresh = freshGlyphRects(e)) {
            ASSERT_EQ(e->getGlyphRects(), *fresh) << step;
            ++compared;
        }
    }
    // More than half of the 10 000 steps must have been compared.
    EXPECT_GT(compared, 5'000) << "most steps compare their glyph rectangles";
}

} // namespace
