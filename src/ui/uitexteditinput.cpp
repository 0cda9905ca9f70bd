// The text edit's editing operations, its key table, the clipboard, the mouse and the focus.
#include <algorithm>
#include <cctype>

#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"
#include "script/luavaluecasts.h"
#include "ui/uitextedit.h"

namespace {

// Bytes of 128 and up count as word bytes, so a double click never splits off the bytes of a
// non-ASCII character as punctuation.
bool isWordByte(uint8_t c) { return std::isalnum(c) || c >= 128 || c == '_'; }
// The byte arrives as uint8_t, so values above 127 reach std::isspace as non-negative ints.
bool isSpaceByte(uint8_t c) { return std::isspace(c) != 0; }

} // namespace

// --- cursor and selection -------------------------------------------------------------------------

void UITextEdit::moveCursorTo(int32_t pos, bool scroll)
{
    // Takes the position as given, without clamping; setCursorPos is the entry that clamps.
    m_cursorPos = pos;
    // With the remembered column dropped, the next Up or Down measures its x from this new place.
    m_preferredCursorX = -1;
    blinkCursor();
    updateTextLayout(scroll);
}

void UITextEdit::setCursorPos(int32_t pos, bool scroll)
{
    // With the text "abc", setCursorPos(-5) puts the cursor at 3.
    if (pos < 0)
        pos = textLength();
    // The comparison uses the unclamped value, so setCursorPos(10) on a 3-byte text whose cursor
    // is already at 3 still runs moveCursorTo(3) and lays out again.
    if (pos == m_cursorPos)
        return;
    moveCursorTo(std::min(pos, textLength()), scroll);
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    // With a 3-byte text, Right at 3 gives 4 and wraps to 0; Left at 0 gives -1 and wraps to 3.
    int32_t pos = m_cursorPos + (right ? 1 : -1);
    if (pos > textLength())
        pos = 0;
    else if (pos < 0)
        pos = textLength();
    moveCursorTo(pos, true);
}

void UITextEdit::moveCursorVertically(bool up)
{
    // Glyph rectangles are indexed by display positions, so their count bounds u; u equal to the
    // count is the caret after the last glyph.
    const auto glyphs = static_cast<int32_t>(m_glyphRects.size());
    const int32_t u = std::clamp(displayPosOf(m_cursorPos), 0, glyphs);
    // -1 means no remembered column; this method never resets it, so only the first of consecutive
    // vertical moves measures it, while moveCursorTo and edits clear it.
    if (m_preferredCursorX == -1)
        m_preferredCursorX = caretX(u);

    const std::vector<Line> lines = screenLines(LineMode::Vertical);
    const size_t current = lineOf(lines, u, true);
    int32_t target = -1;
    // Up from the first line goes to 0 and Down from the last line goes to the end; these paths
    // set the cursor directly, so the remembered x survives and the blink is not restarted.
    if (up && current == 0)
        target = 0;
    else if (!up && current + 1 >= lines.size())
        target = textLength();
    if (target >= 0) {
        if (target != m_cursorPos) {
            m_cursorPos = target;
            updateTextLayout(true);
        }
        return;
    }

    // The checks above guarantee current is at least 1 going up and current + 1 is inside lines
    // going down.
    const Line& line = lines[up ? current - 1 : current + 1];
    // Caret places on the line: its left edge, then after each glyph.
    std::vector<int> carets;
    // The leftmost valid glyph gives the line's first caret; a line without a valid glyph uses the
    // draw area's left edge.
    int left = std::numeric_limits<int>::max();
    for (int32_t k = line.start; k < line.end && k < glyphs; ++k)
        if (const Rect& r = m_glyphRects[static_cast<size_t>(k)].first; r.isValid())
            left = std::min(left, r.left());
    carets.push_back(left == std::numeric_limits<int>::max() ? m_drawArea.left() : left);
    // One caret follows each valid glyph at right() + 1, so carets holds one entry more than the
    // line's valid glyphs.
    for (int32_t k = line.start; k < line.end && k < glyphs; ++k)
        if (const Rect& r = m_glyphRects[static_cast<size_t>(k)].first; r.isValid())
            carets.push_back(r.right() + 1);

    const auto count = static_cast<int32_t>(carets.size());
    int32_t index = 0;
    // Picks the caret nearest the remembered x, ties going left because after < before is strict:
    // carets 10, 17, 24 with x 20 give before 3 and after 4 at k 2, so index 1.
    for (int32_t k = 1; k < count; ++k) {
        if (carets[static_cast<size_t>(k)] > m_preferredCursorX) {
            const int before = m_preferredCursorX - carets[static_cast<size_t>(k - 1)];
            const int after = carets[static_cast<size_t>(k)] - m_preferredCursorX;
            index = after < before ? k : k - 1;
            break;
        }
        index = k;
    }
    // The caret after the line's last glyph is never chosen.
    if (index == count - 1 || m_preferredCursorX >= carets.back())
        index = std::max(count - 2, 0);

    // With carets 10, 17, 24 and x 30 the loop gives 2, which the rule above lowers to 1; the
    // clamp keeps the result inside the glyph range.
    const int32_t display = std::clamp(line.start + index, 0, glyphs);
    // Mapping back through the index map yields a source position even when the display is masked
    // or wrapped.
    const int32_t pos = sourcePosOf(display);
    if (pos != m_cursorPos) {
        m_cursorPos = pos;
        updateTextLayout(true);
    }
}

void UITextEdit::setSelection(int32_t start, int32_t end)
{
    // Compared before swapping and clamping, so a reversed request always goes on and flags the
    // geometry again.
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    if (end < start)
        std::swap(start, end);
    const int32_t length = textLength();
    if (end == -1)
        end = length;
    // Both ends stay within the text, so getSelection and deleteSelection never index past it.
    m_selectionStart = std::clamp(start, 0, length);
    m_selectionEnd = std::clamp(end, 0, length);
    // The flag makes the next draw rebuild the selection rectangles; the repaint asks for the
    // foreground pool, where the edit draws.
    setEditFlag(EditGeometryChanged, true);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection())
        return {};
    const std::string& text = getText();
    // Clamped again because the text can change length after setSelection stored the ends.
    const auto start = static_cast<size_t>(std::clamp(m_selectionStart, 0, textLength()));
    const auto end = static_cast<size_t>(std::clamp(m_selectionEnd, 0, textLength()));
    return text.substr(start, end > start ? end - start : 0);
}

void UITextEdit::extendSelection(int32_t from, bool consultShiftNavigation)
{
    // With shift navigation on, a shifted move leaves no selection behind.
    if (consultShiftNavigation && isShiftNavigation()) {
        clearSelection();
        return;
    }
    // A new selection is anchored where the cursor was before the move; an existing one keeps its
    // anchor, so two Shift+Right from 2 select 2..3 and then 2..4.
    if (!hasSelection())
        m_selectionAnchor = from;
    setSelection(m_selectionAnchor, m_cursorPos);
}

int32_t UITextEdit::homeTarget() const
{
    const std::vector<Line> lines = screenLines(LineMode::Vertical);
    // Unlike the vertical move, lineOf is asked with firstWhenNone false here.
    const Line& line = lines[lineOf(lines, displayPosOf(m_cursorPos), false)];
    return sourcePosOf(line.start);
}

int32_t UITextEdit::endTarget() const
{
    const std::vector<Line> lines = screenLines(LineMode::Vertical);
    const Line& line = lines[lineOf(lines, displayPosOf(m_cursorPos), false)];
    // End takes the last source position the line shows, not the position of its break, so the
    // cursor stays on the same line.
    return lastSourceOnLine(line.start, line.end);
}

// --- editing --------------------------------------------------------------------------------------

void UITextEdit::deleteSelection()
{
    // A copy is edited and stored with setText at the end.
    std::string text = getText();
    const auto start = static_cast<size_t>(std::clamp(m_selectionStart, 0, textLength()));
    const auto end = static_cast<size_t>(std::clamp(m_selectionEnd, 0, textLength()));
    if (end > start)
        text.erase(start, end - start);
    // The cursor moves to the selection start before the text shrinks, so it never points past the
    // removed range.
    if (m_cursorPos != m_selectionStart)
        moveCursorTo(m_selectionStart, true);
    // The selection is cleared before setText, so the shorter text is never laid out with ends
    // past it.
    clearSelection();
    setText(text);
}

bool UITextEdit::normaliseInsertion(std::string& text) const
{
    // Everything from the first NUL on is dropped; on a single-line edit "a\tb\r\n" becomes "a
    // b ", seven bytes.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\t')
            out += "    ";
        else if (c == '\n' && !isMultiline())
            out += ' ';
        else
            out += c;
    }
    text = std::move(out);
    // Nothing left after normalising is refused, so key text made only of '\r' inserts nothing.
    if (text.empty())
        return false;
    // The limit counts expanded bytes: with a limit of 10 and 8 bytes stored, a single tab (four
    // spaces) is refused.
    if (m_maxLength != 0 && getText().size() + text.size() > m_maxLength)
        return false;
    // Every inserted byte, including the spaces made from tabs and line breaks, must be among the
    // valid characters.
    if (!m_validCharacters.empty() && text.find_first_not_of(m_validCharacters) != std::string::npos)
        return false;
    return true;
}

void UITextEdit::appendText(std::string_view insertion)
{
    // The selection goes before the checks below, so a refused insertion still removes the
    // selected text.
    if (hasSelection())
        deleteSelection();
    if (m_cursorPos < 0)
        return;
    std::string text(insertion);
    if (!normaliseInsertion(text))
        return;
    std::string result = getText();
    // Inserted at the cursor, limited to the text's end.
    const auto at = static_cast<size_t>(std::min(m_cursorPos, textLength()));
    result.insert(at, text);
    // The cursor lands after the inserted bytes before setText stores the text.
    m_cursorPos = static_cast<int32_t>(at + text.size());
    m_preferredCursorX = -1;
    setText(result);
}

void UITextEdit::insertLineBreak()
{
    if (hasSelection())
        deleteSelection();
    // A line break counts as one byte against the limit and needs '\n' among the valid characters;
    // it bypasses normaliseInsertion.
    if (m_maxLength != 0 && getText().size() + 1 > m_maxLength)
        return;
    if (!m_validCharacters.empty() && m_validCharacters.find('\n') == std::string::npos)
        return;
    std::string result = getText();
    const auto at = static_cast<size_t>(std::clamp(m_cursorPos, 0, textLength()));
    result.insert(at, 1, '\n');
    m_cursorPos = static_cast<int32_t>(at + 1);
    m_preferredCursorX = -1;
    setText(result);
}

// Delete at the end of the text removes nothing: only Backspace takes the byte before the cursor.
void UITextEdit::removeCharacter(bool right)
{
    std::string text = getText();
    if (text.empty())
        return;
    const int32_t length = textLength();
    // At or past the end, Backspace takes the last byte and puts the cursor at the new end.
    if (m_cursorPos >= length) {
        if (right)
            return;
        text.erase(text.size() - 1, 1);
        m_cursorPos = length - 1;
    } else if (right) {
        // std::max keeps a negative cursor from becoming a huge index.
        text.erase(static_cast<size_t>(std::max(m_cursorPos, 0)), 1);
    } else if (m_cursorPos >= 1) {
        text.erase(static_cast<size_t>(m_cursorPos - 1), 1);
        --m_cursorPos;
    } else {
        // Backspace at 0 removes nothing.
        return;
    }
    m_preferredCursorX = -1;
    setText(text);
}

void UITextEdit::del(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

void UITextEdit::paste(std::string_view text)
{
    if (hasSelection())
        deleteSelection();
    appendText(text);
}

// A hidden text is never copied: the result is empty and the clipboard keeps what it held.
std::string UITextEdit::copy()
{
    if (isTextHidden() || !hasSelection())
        return {};
    std::string selection = getSelection();
    // The clipboard is only written with a non-empty selection.
    g_window.setClipboardText(selection);
    return selection;
}

std::string UITextEdit::cut()
{
    // Checked here as well as in copy so that a hidden text's selection is not deleted either.
    if (isTextHidden() || !hasSelection())
        return {};
    // Copied before deleteSelection clears the selection that copy reads.
    std::string selection = copy();
    deleteSelection();
    return selection;
}

void UITextEdit::wrapText()
{
    const BitmapFontPtr& font = getFontPtr();
    if (!font)
        return;
    // The width inside the padding less the text offset: width 200, padding 5 and 5, offset x 4
    // give 186.
    const int width = getWidth() - getPaddingLeft() - getPaddingRight() - getTextOffset().x;
    // The wrapped form becomes the source text, so its line breaks are returned by getText.
    setText(font->wrapText(getText(), width, getTextWrapOptions()));
}

void UITextEdit::deleteWord()
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    std::string text = getText();
    if (text.empty())
        return;
    const int32_t cursor = std::clamp(m_cursorPos, 0, textLength());
    // At position 0 the first byte is removed and the cursor stays at 0.
    if (cursor == 0) {
        text.erase(0, 1);
        setText(text);
        return;
    }
    // Skips the spaces before the cursor, then the run of other bytes: in "foo bar  " with the
    // cursor at 9, from stops at 4, "bar  " is erased and the cursor goes to 4; only ' ' counts as
    // a separator.
    int32_t from = cursor;
    while (from > 0 && text[static_cast<size_t>(from - 1)] == ' ')
        --from;
    while (from > 0 && text[static_cast<size_t>(from - 1)] != ' ')
        --from;
    text.erase(static_cast<size_t>(from), static_cast<size_t>(cursor - from));
    m_cursorPos = from;
    m_preferredCursorX = -1;
    setText(text);
}

// --- keys -----------------------------------------------------------------------------------------

bool UITextEdit::onKeyText(std::string_view keyText)
{
    // The DEL byte and any text on a read-only edit are left unhandled.
    if (keyText == "\x7f" || !isEditable())
        return false;
    appendText(keyText);
    return true;
}

bool UITextEdit::onKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis)
{
    // A Lua handler that returns true consumes the key before the built-in table sees it.
    if (invokeLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, heldMillis))
        return true;
    return handleKey(keyCode, keyboardModifiers);
}

bool UITextEdit::handleKey(Fw::Key keyCode, int32_t keyboardModifiers)
{
    const bool editable = isEditable();
    // Decided once, before any key changes the text or the selection.
    const bool deletable = editable && (hasSelection() || !getText().empty());
    // The cursor before the move, used as the anchor for shifted moves.
    const int32_t old = m_cursorPos;

    // The modifier word must match exactly, so combinations such as Ctrl+Shift end as unhandled.
    if (keyboardModifiers == Fw::KeyboardNoModifier) {
        switch (keyCode) {
        case Fw::KeyTab:
            if (isShiftNavigation())
                return false;
            clearSelection();
            // Tab clears the selection and moves focus to the parent's next child.
            if (const UIWidgetPtr& parent = getParent())
                parent->focusNextChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyBackspace:
        case Fw::KeyDelete:
            if (!deletable)
                return false;
            // Delete removes to the right of the cursor, Backspace to the left.
            del(keyCode == Fw::KeyDelete);
            return true;
        case Fw::KeyEnter:
            // On single-line or read-only edits Enter stays unhandled.
            if (!isMultiline() || !editable)
                return false;
            insertLineBreak();
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            // Home and End drop the selection even when the cursor does not move.
            clearSelection();
            const int32_t target = keyCode == Fw::KeyHome ? homeTarget() : endTarget();
            if (target != m_cursorPos)
                moveCursorTo(target, true);
            return true;
        }
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!isMultiline() || isShiftNavigation())
                return false;
            clearSelection();
            moveCursorVertically(keyCode == Fw::KeyUp);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight:
            if (isShiftNavigation())
                return false;
            clearSelection();
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            return true;
        default: return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardCtrlModifier) {
        switch (keyCode) {
        case Fw::KeyBackspace:
            if (!deletable)
                return false;
            deleteWord();
            return true;
        case Fw::KeyA:
            // Selecting all needs a selectable edit with some text.
            if (!isSelectable() || getText().empty())
                return false;
            setSelection(0, textLength());
            return true;
        case Fw::KeyC:
            if (!isSelectable() || !hasSelection() || isTextHidden())
                return false;
            copy();
            return true;
        case Fw::KeyV:
            if (!editable)
                return false;
            // The clipboard text goes through appendText, with its length and character checks.
            paste(g_window.getClipboardText());
            return true;
        case Fw::KeyX:
            if (!editable || !isSelectable() || !hasSelection() || isTextHidden())
                return false;
            cut();
            return true;
        default: return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardShiftModifier) {
        switch (keyCode) {
        case Fw::KeyTab:
            if (isShiftNavigation())
                return false;
            if (const UIWidgetPtr& parent = getParent())
                parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            const int32_t target = keyCode == Fw::KeyHome ? homeTarget() : endTarget();
            if (target != m_cursorPos)
                moveCursorTo(target, true);
            // Extends from the cursor as it was before the key.
            extendSelection(old);
            return true;
        }
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!isMultiline())
                return false;
            moveCursorVertically(keyCode == Fw::KeyUp);
            // false here: Shift+Up and Shift+Down extend the selection even under shift
            // navigation, unlike Shift+Left and Shift+Right.
            extendSelection(old, false);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight:
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            extendSelection(old);
            return true;
        default: return false;
        }
    }
    return false;
}

// --- mouse ----------------------------------------------------------------------------------------

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    // The base widget gets the press first; only an unhandled left press moves the cursor.
    if (UIWidget::onMousePress(mousePos, button))
        return true;
    if (button != Fw::MouseLeftButton)
        return false;
    const int32_t pos = getTextPos(mousePos);
    if (isSelectable()) {
        // Shift-click extends from the anchor, or from the cursor when nothing is selected.
        if (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) {
            if (!hasSelection())
                m_selectionAnchor = m_cursorPos;
            moveCursorTo(pos, false);
            setSelection(m_selectionAnchor, pos);
        } else {
            // A plain click collapses the selection at the press and anchors the drag that may
            // follow.
            moveCursorTo(pos, false);
            m_selectionAnchor = pos;
            setSelection(pos, pos);
        }
    } else {
        // On a non-selectable edit a click only moves the cursor.
        moveCursorTo(pos, false);
    }
    return true;
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (UIWidget::onMouseMove(mousePos, mouseMoved))
        return true;
    // Dragging selects only while the edit is pressed.
    if (!isSelectable() || !isPressed())
        return false;
    const int32_t pos = getTextPos(mousePos);
    // The anchor comes from the press; the selection is set before the cursor follows the mouse.
    setSelection(m_selectionAnchor, pos);
    if (pos != m_cursorPos)
        moveCursorTo(pos, false);
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (UIWidget::onDoubleClick(mousePos))
        return true;
    const std::string& text = getText();
    if (!isSelectable() || text.empty())
        return false;

    const int32_t length = textLength();
    const int32_t p = getTextPos(mousePos);
    // A point past the end takes the last byte, so a double click there selects the final run.
    const int32_t a = p >= length ? length - 1 : p;
    const auto byteAt = [&](int32_t k) { return static_cast<uint8_t>(text[static_cast<size_t>(k)]); };
    int32_t d = a;
    int32_t e = a + 1;
    // The byte under the point picks the run: spaces, word bytes or other bytes; in "foo, bar"
    // position 1 selects 0..3 and position 3 selects only the comma.
    const uint8_t c = byteAt(a);
    if (isSpaceByte(c)) {
        while (d > 0 && isSpaceByte(byteAt(d - 1)))
            --d;
        while (e < length && isSpaceByte(byteAt(e)))
            ++e;
    } else if (isWordByte(c)) {
        while (d > 0 && isWordByte(byteAt(d - 1)))
            --d;
        while (e < length && isWordByte(byteAt(e)))
            ++e;
    } else {
        const auto other = [&](int32_t k) { return !isWordByte(byteAt(k)) && !isSpaceByte(byteAt(k)); };
        while (d > 0 && other(d - 1))
            --d;
        while (e < length && other(e))
            ++e;
    }

    // With Shift the selection grows from the anchor to the far edge of the run: its start when it
    // lies before the anchor, else its end.
    if (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) {
        const int32_t anchor = hasSelection() ? m_selectionAnchor : m_cursorPos;
        const int32_t end = a < anchor ? d : e;
        setSelection(anchor, end);
        moveCursorTo(end, false);
    } else {
        setSelection(d, e);
        moveCursorTo(e, false);
        // The anchor is set after moveCursorTo, so a following shift-click extends from the run's
        // start.
        m_selectionAnchor = d;
    }
    return true;
}

// --- focus, hover and geometry --------------------------------------------------------------------

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        // Keyboard focus puts the cursor at the end; other focus only restarts the blink.
        if (reason == Fw::KeyboardFocusReason)
            setCursorPos(textLength(), false);
        else
            blinkCursor();
        updateTextLayout(true);
    } else if (isSelectable()) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!isChangingCursorImage())
        return;
    // The text cursor is pushed only when no other cursor is set; leaving or any other hover
    // change pops it.
    if (hovered && !g_mouse.isCursorChanged())
        g_mouse.pushCursor("text");
    else
        g_mouse.popCursor("text");
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // The text is laid out for the new rectangle before the base widget handles the change.
    updateTextLayout(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}
