// The text edit's model: the displayed text and its index maps, the layout of the glyphs with
// scrolling, the drawing of text, selection, cursor and placeholder, and the mapping of a screen
// point to a text position.
#include "ui/uitextedit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>

#include "core/clock.h"
#include "core/wyml/wymlnode.h"
#include "graphics/atlaslayout.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/drawtarget.h"
#include "graphics/fontmanager.h"
#include "graphics/texture.h"
#include "script/luavaluecasts.h"
#include "ui/uitranslator.h"

namespace {

// The cursor shows for this long, then hides until the cycle restarts.
constexpr int64_t CURSOR_ON_MILLIS = 333;
// With a 333 ms on phase and a 666 ms cycle, the cursor shows for the first 333 ms after
// m_cursorTicks, and drawSelf restarts the cycle at the first draw at or past 666 ms.
constexpr int64_t CURSOR_CYCLE_MILLIS = 666;

// Bytes below 32 (breaks, tabs, other control bytes) have no glyph here; the unsigned cast makes
// bytes 128 and up printable.
bool isPrintable(char c) { return static_cast<uint8_t>(c) >= 32; }

// The length of the longest common start, compared a block at a time.
size_t commonPrefix(std::string_view a, std::string_view b)
{
    // Whole 64-byte blocks go through memcmp first, then the tail byte by byte. E.g. strings
    // agreeing on 130 of 300 bytes stop the block loop at 128 (the third block differs) and the
    // byte loop at 130.
    constexpr size_t BLOCK = 64;
    const size_t length = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + BLOCK <= length && std::memcmp(a.data() + i, b.data() + i, BLOCK) == 0)
        i += BLOCK;
    while (i < length && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

UITextEdit::UITextEdit()
{
    // The blink cycle starts at construction, so a new edit's cursor is in its on phase at once.
    m_cursorTicks = g_clock.millis();
    m_placeholderFont = g_fonts.getDefaultFont();
    setTextAlign(Fw::AlignTopLeft);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

UITextEdit::~UITextEdit() = default;

// --- the displayed text ---------------------------------------------------------------------------

void UITextEdit::updateText()
{
    // A shorter new text would leave the cursor past its end; the cursor is capped at
    // textLength().
    m_cursorPos = std::min(m_cursorPos, textLength());
    // Selection indexes refer to the old text, so a selectable edit loses its selection on every
    // text update.
    if (isSelectable()) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
    }
    m_cursorTicks = g_clock.millis();
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
    // The displayed text and both maps must be rebuilt before the layout, which reads them.
    updateDisplayedText();
    updateTextLayout(true);
}

void UITextEdit::updateDisplayedText()
{
    const std::string& text = getText();
    std::string masked;
    // A hidden text shows one '*' per byte, so the display keeps the source's length and the maps
    // stay the identity unless wrapping is on.
    if (isTextHidden())
        masked.assign(text.size(), '*');
    const std::string& base = isTextHidden() ? masked : text;

    // Wrapping needs a valid rectangle and a font. E.g. a width of 200 with 4 px padding on each
    // side and a text offset of 2 wraps at 190.
    if (isTextWrap() && getRect().isValid() && getFontPtr()) {
        const int width = getWidth() - getPaddingLeft() - getPaddingRight() - getTextOffset().x;
        m_displayedText = getFontPtr()->wrapText(base, width, getTextWrapOptions());
    } else {
        // Shown as it is: both maps are the identity, and an identity map only needs its new
        // entries.
        m_displayedText = base;
        for (std::vector<int32_t>* map : {&m_sourceToDisplay, &m_displayToSource}) {
            // After an earlier identity map, the first min(old size, new size + 1) entries already
            // hold their own index and stay. E.g. text growing from 10 to 12 bytes keeps 11
            // entries and writes 11 and 12. After a wrap, all entries are rewritten from 0.
            const size_t kept = m_identityMaps ? std::min(map->size(), base.size() + 1) : 0;
            map->resize(base.size() + 1);
            std::iota(map->begin() + static_cast<std::ptrdiff_t>(kept), map->end(), static_cast<int32_t>(kept));
        }
        // Lets the next unwrapped call keep the entries; the wrapped path below clears the flag.
        m_identityMaps = true;
        return;
    }
    m_identityMaps = false;

    // Walk both strings together: an inserted break or hyphen advances the display only, a space
    // the wrap dropped advances the source only.
    const size_t length = base.size();
    const size_t shown = m_displayedText.size();
    // Each map has one entry past the last byte, so the position at the end of the text maps too.
    m_sourceToDisplay.assign(length + 1, 0);
    m_displayToSource.assign(shown + 1, 0);
    size_t s = 0;
    size_t d = 0;
    // E.g. source "ab cd" wrapped as "ab\ncd": a and b match. At s=2 the break advances the
    // display only, then the space is dropped (s=3), then c and d match. Source 2 and 3 both map
    // to display 3, and display 2 (the break) maps to source 2.
    while (s < length || d < shown) {
        m_sourceToDisplay[s] = static_cast<int32_t>(d);
        m_displayToSource[d] = static_cast<int32_t>(s);
        if (s < length && d < shown) {
            const char b = base[s];
            const char v = m_displayedText[d];
            if (b == v) {
                ++s;
                ++d;
            } else if (v == '\n' || v == '-') {
                ++d;
            } else if (b == ' ') {
                ++s;
            } else {
                // Any other mismatch advances both, keeping the strings in step byte for byte.
                ++s;
                ++d;
            }
        } else if (s < length) {
            // Once one string is used up, the other's remaining bytes all map to the first
            // string's end.
            ++s;
        } else {
            ++d;
        }
    }
    m_sourceToDisplay[length] = static_cast<int32_t>(d);
    m_displayToSource[shown] = static_cast<int32_t>(std::min(s, length));
}

int32_t UITextEdit::displayPosOf(int32_t sourcePos) const
{
    // Before any displayed text is built the map is empty and every position gives 0; otherwise an
    // out-of-range position clamps to the first or last entry.
    if (m_sourceToDisplay.empty())
        return 0;
    const auto index = std::clamp<int32_t>(sourcePos, 0, static_cast<int32_t>(m_sourceToDisplay.size()) - 1);
    return m_sourceToDisplay[static_cast<size_t>(index)];
}

int32_t UITextEdit::sourcePosOf(int32_t displayPos) const
{
    if (m_displayToSource.empty())
        return 0;
    const auto index = std::clamp<int32_t>(displayPos, 0, static_cast<int32_t>(m_displayToSource.size()) - 1);
    // Clamping again to the current text length keeps a map built for an older, longer text from
    // giving a position past the end.
    return std::clamp<int32_t>(m_displayToSource[static_cast<size_t>(index)], 0, textLength());
}

// --- lines ------------------------------------------------------------------------------------------

// Only the line holding the position is measured: a layout runs after every typed byte.
UITextEdit::Line UITextEdit::textLineAt(int32_t u) const
{
    const BitmapFontPtr& font = getFontPtr();
    const int glyphHeight = font ? font->getGlyphHeight() : 0;
    const int pitch = glyphHeight + (font ? font->getGlyphSpacing().height() : 0);
    const std::string_view shown = m_displayedText;
    // The search starts at pos - 1, so a position just after a break begins the next line. E.g. in
    // "ab\ncd", pos 3 finds the break at 2 and gives 3, while pos 2 gives 0.
    const auto lineStart = [&](int32_t pos) {
        const size_t breakAt = pos > 0 ? shown.rfind('\n', static_cast<size_t>(pos - 1)) : std::string_view::npos;
        return breakAt == std::string_view::npos ? 0 : static_cast<int32_t>(breakAt) + 1;
    };
    // The bounding box of the glyphs between two display positions.
    const auto measure = [&](Line& line) {
        for (int32_t k = line.start; k < line.end && font; ++k) {
            const char c = shown[static_cast<size_t>(k)];
            // Control bytes and bytes beyond the computed glyph positions add nothing to the box.
            if (!isPrintable(c) || static_cast<size_t>(k) >= m_glyphsPositions.size())
                continue;
            const Rect glyph(m_glyphsPositions[static_cast<size_t>(k)], font->getGlyphsSize()[static_cast<uint8_t>(c)]);
            line.box = line.hasGlyphs ? line.box.united(glyph) : glyph;
            line.hasGlyphs = true;
        }
    };

    Line line;
    line.start = lineStart(u);
    // The line ends at the first break at or after u, or at the text's end.
    const size_t end = shown.find('\n', static_cast<size_t>(u));
    line.end = end == std::string_view::npos ? static_cast<int32_t>(shown.size()) : static_cast<int32_t>(end);
    measure(line);
    if (line.hasGlyphs)
        return line;

    // A line without glyphs sits one pitch below the one before it: count the empty lines back
    // to the nearest line with glyphs (or the text's start, whose line is at 0).
    int32_t emptyLines = 0;
    int32_t start = line.start;
    int top = 0;
    // E.g. with glyph height 12 and pitch 14, the second of two empty lines under a line whose box
    // bottom is 11 gets top 11 + 1 + 2 + 1 × 14 = 28. When no line with glyphs comes before it,
    // the top is the count of empty lines times the pitch.
    while (start > 0) {
        Line previous;
        previous.end = start - 1;
        previous.start = lineStart(previous.end);
        measure(previous);
        if (previous.hasGlyphs) {
            top = previous.box.bottom() + 1 + (pitch - glyphHeight) + emptyLines * pitch;
            break;
        }
        ++emptyLines;
        start = previous.start;
        top = emptyLines * pitch;
    }
    // The box has width 0 at x 0; the layout uses x 0 for the cursor on such a line.
    line.box = Rect(0, top, 0, glyphHeight);
    return line;
}

// Unlike textLineAt, builds every line from the clipped screen rectangles in m_glyphRects, so a
// line scrolled wholly out of view has no glyphs and is placed like an empty line.
std::vector<UITextEdit::Line> UITextEdit::screenLines(LineMode mode) const
{
    std::vector<Line> lines;
    const BitmapFontPtr& font = getFontPtr();
    const int glyphHeight = font ? font->getGlyphHeight() : 0;
    const int spacing = font ? font->getGlyphSpacing().height() : 0;
    int32_t start = 0;
    const int32_t shown = displayedLength();
    // i runs up to shown inclusive, so the text after the last break (even if empty) forms a line:
    // n breaks give n + 1 lines.
    for (int32_t i = 0; i <= shown; ++i) {
        if (i < shown && m_displayedText[static_cast<size_t>(i)] != '\n')
            continue;
        Line line{start, i, Rect(), false};
        for (int32_t k = start; k < i && static_cast<size_t>(k) < m_glyphRects.size(); ++k) {
            const Rect& glyph = m_glyphRects[static_cast<size_t>(k)].first;
            if (!isPrintable(m_displayedText[static_cast<size_t>(k)]) || !glyph.isValid())
                continue;
            line.box = line.hasGlyphs ? line.box.united(glyph) : glyph;
            line.hasGlyphs = true;
        }
        lines.push_back(line);
        start = i + 1;
    }

    // Lines without glyphs take their place from their neighbours.
    const int left = mode == LineMode::Draw ? getRect().left() + getPaddingLeft() : m_drawArea.left();
    for (size_t n = 0; n < lines.size(); ++n) {
        Line& line = lines[n];
        if (line.hasGlyphs)
            continue;
        int top = 0;
        // Vertical mode places every empty line at the text area's top.
        if (mode == LineMode::Vertical) {
            top = m_drawArea.top();
        } else if (n == 0) {
            // An empty first line sits one pitch above the first line with glyphs. With no such
            // line it sits at the area's top, raised by the scroll outside Draw mode.
            const auto next = std::find_if(lines.begin() + 1, lines.end(), [](const Line& l) { return l.hasGlyphs; });
            if (next != lines.end())
                top = next->box.top() - spacing - glyphHeight;
            else
                top = mode == LineMode::Draw ? m_drawArea.top() : m_drawArea.top() - m_textVirtualOffset.y;
        } else {
            // Later empty lines stack one pitch under the previous line's box, which the loop has
            // already placed. In TextPos mode, a previous bottom at or above 0 switches to
            // counting whole pitches down from the scrolled area top.
            const int previousBottom = lines[n - 1].box.bottom();
            if (mode == LineMode::TextPos && previousBottom <= 0)
                top = m_drawArea.top() - m_textVirtualOffset.y + static_cast<int>(n - 1) * (glyphHeight + spacing);
            else
                top = previousBottom + 1 + spacing;
        }
        line.box = Rect(left, top, 0, glyphHeight);
    }
    return lines;
}

size_t UITextEdit::lineOf(const std::vector<Line>& lines, int32_t displayPos, bool firstWhenNone)
{
    // A position equal to a line's end belongs to that line, so the position of a break resolves
    // to the line before it.
    for (size_t n = 0; n < lines.size(); ++n)
        if (displayPos >= lines[n].start && displayPos <= lines[n].end)
            return n;
    return firstWhenNone ? 0 : lines.size() - 1;
}

// Uses the left of the glyph at u, else one past the right of the glyph before it, else the
// padding's left edge. Glyphs out of view have invalid rectangles and fall through.
int32_t UITextEdit::caretX(int32_t u) const
{
    const auto at = [this](int32_t k) -> const Rect* {
        if (k < 0 || static_cast<size_t>(k) >= m_glyphRects.size())
            return nullptr;
        const Rect& r = m_glyphRects[static_cast<size_t>(k)].first;
        return r.isValid() ? &r : nullptr;
    };
    if (const Rect* r = at(u))
        return r->left();
    if (const Rect* r = at(u - 1))
        return r->right() + 1;
    return getRect().left() + getPaddingLeft();
}

// --- layout ---------------------------------------------------------------------------------------

void UITextEdit::updateTextLayout(bool scroll, bool silent)
{
    if (!getRect().isValid())
        return;
    // drawSelf reads and clears this flag to decide whether to rebuild the selection rectangles.
    setEditFlag(EditGeometryChanged, true);

    // A text listener takes the spans out of a plain text at its first layout: the cursor, the
    // selection, the displayed text and the maps follow the shorter text.
    if (takePlainTextEvents()) {
        m_cursorPos = std::min(m_cursorPos, textLength());
        m_selectionStart = std::min(m_selectionStart, textLength());
        m_selectionEnd = std::min(m_selectionEnd, textLength());
        updateDisplayedText();
    }
    m_drawText = m_displayedText;
    const BitmapFontPtr& font = getFontPtr();
    Size textSize(0, 0);
    // One position per displayed byte; textSize receives the extent of the whole block.
    if (font)
        font->calculateGlyphsPositions(m_displayedText, getTextAlign(), m_glyphsPositions, &textSize);
    m_textSize = textSize;

    // Auto-resize fits the rect to the text plus padding and offset. The width follows only
    // without wrapping, since a wrapped text takes its width from the rect.
    if (font && (hasProp(PropTextHorizontalAutoResize) || hasProp(PropTextVerticalAutoResize))) {
        Size size = getRect().size();
        const Size wanted(textSize.width() + getPaddingLeft() + getPaddingRight() + getTextOffset().x,
                          textSize.height() + getPaddingTop() + getPaddingBottom() + getTextOffset().y);
        if (hasProp(PropTextHorizontalAutoResize) && !isTextWrap())
            size.setWidth(wanted.width());
        if (hasProp(PropTextVerticalAutoResize))
            size.setHeight(wanted.height());
        setRect(Rect(getRect().topLeft(), size));
    }

    const Rect& rect = getRect();
    const Rect paddingRect = getPaddingRect();
    const Point oldOffset = m_textVirtualOffset;
    // The scroll on an axis goes back to 0 once the text fits that axis, so a shortened text is
    // not left scrolled away.
    if (textSize.width() <= paddingRect.width())
        m_textVirtualOffset.x = 0;
    if (textSize.height() <= paddingRect.height())
        m_textVirtualOffset.y = 0;

    // The cursor's point in text coordinates.
    setEditFlag(EditCursorInRange, false);
    const int glyphHeight = font ? font->getGlyphHeight() : 0;
    // u is the cursor's display position, clamped into the displayed text.
    const int32_t u = std::clamp<int32_t>(displayPosOf(m_cursorPos), 0, displayedLength());
    const Line line = textLineAt(u);
    int cursorX = line.hasGlyphs ? line.box.left() : 0;
    // The cursor sits at the left of the printable glyph under it, or else at the right edge of
    // the nearest printable glyph before it on the line. E.g. after a last glyph 7 wide at x 40 it
    // sits at 47. On a line without glyphs it sits at 0.
    if (line.hasGlyphs) {
        if (u < displayedLength() && isPrintable(m_displayedText[static_cast<size_t>(u)]) &&
            static_cast<size_t>(u) < m_glyphsPositions.size()) {
            cursorX = m_glyphsPositions[static_cast<size_t>(u)].x;
        } else {
            for (int32_t k = u - 1; k >= line.start; --k) {
                const char c = m_displayedText[static_cast<size_t>(k)];
                if (isPrintable(c)) {
                    cursorX = m_glyphsPositions[static_cast<size_t>(k)].x +
                              font->getGlyphsSize()[static_cast<uint8_t>(c)].width();
                    break;
                }
            }
        }
    }
    const int lineTop = line.box.top();
    const int areaWidth = rect.right() - rect.left() - getPaddingLeft() - getPaddingRight();
    const int areaHeight = rect.bottom() - rect.top();
    // With auto-scroll the offset moves just enough to show the cursor's line and x, and the
    // cursor counts as in range; otherwise range is only tested. E.g. area height 100, glyph
    // height 12, line top 120, offset 0: 131 exceeds 100, so the offset y becomes 31.
    if (scroll && isAutoScroll()) {
        if (lineTop - m_textVirtualOffset.y < 0)
            m_textVirtualOffset.y = std::max(lineTop, 0);
        else if (lineTop + glyphHeight - 1 - m_textVirtualOffset.y > areaHeight)
            m_textVirtualOffset.y += lineTop + glyphHeight - 1 - m_textVirtualOffset.y - areaHeight;
        if (cursorX - m_textVirtualOffset.x < 0)
            m_textVirtualOffset.x = std::max(cursorX, 0);
        else if (cursorX - m_textVirtualOffset.x > areaWidth)
            m_textVirtualOffset.x = cursorX - areaWidth;
        setEditFlag(EditCursorInRange, true);
    } else {
        const bool inX = m_textVirtualOffset.x <= cursorX && cursorX <= m_textVirtualOffset.x + areaWidth;
        const bool inY =
            lineTop <= m_textVirtualOffset.y + areaHeight && lineTop + glyphHeight - 1 >= m_textVirtualOffset.y;
        setEditFlag(EditCursorInRange, inX && inY);
    }

    // The text area, shifted by the alignment of the text block inside it.
    const Size oldVirtualSize = m_textVirtualSize;
    const Size oldTotalSize = m_textTotalSize;
    m_drawArea = paddingRect;
    m_textVirtualSize = paddingRect.size();
    // The total size is never below the visible size, so a short text reports the whole area.
    m_textTotalSize =
        Size(std::max(textSize.width(), paddingRect.width()), std::max(textSize.height(), paddingRect.height()));
    Point alignOffset;
    const Fw::AlignmentFlag align = getTextAlign();
    // The draw area shifts by the free space. E.g. a 40-high text centred in a 100-high padding
    // rect moves down 30; a text larger than the area shifts by a negative amount.
    if (align & Fw::AlignBottom)
        alignOffset.y = paddingRect.height() - textSize.height();
    else if (align & Fw::AlignVerticalCenter)
        alignOffset.y = (paddingRect.height() - textSize.height()) / 2;
    if (align & Fw::AlignRight)
        alignOffset.x = paddingRect.width() - textSize.width();
    else if (align & Fw::AlignHorizontalCenter)
        alignOffset.x = (paddingRect.width() - textSize.width()) / 2;
    m_drawArea.translate(alignOffset);

    // Glyph rectangles: scrolled, clipped to the padding rectangle. Lines only go down, so the
    // first glyph below the area ends the walk.
    const int lastVisibleTop = m_textVirtualOffset.y + paddingRect.height() - 1 - alignOffset.y;
    // Whole lines above the area are skipped by their breaks: line k lies at y offset + k pitch.
    size_t first = 0;
    if (font) {
        const int pitch = glyphHeight + font->getGlyphSpacing().height();
        int lineTop = font->getYOffset();
        // E.g. with pitch 14, glyph height 12, y offset 0 and scroll 30, the lines at 0 and 14 end
        // at 11 and 25, above 30. So first passes two breaks and the walk stops at the line at 28.
        while (lineTop + alignOffset.y + glyphHeight - 1 < m_textVirtualOffset.y) {
            const size_t lineBreak = m_displayedText.find('\n', first);
            if (lineBreak == std::string::npos)
                break;
            first = lineBreak + 1;
            lineTop += pitch;
        }
    }

    // A left-aligned text places each glyph by the bytes before it alone: when nothing else of
    // the layout changed, the rectangles before the first changed byte stay (typing at the end
    // of a long text builds only the rectangles after it).
    const GlyphRectsKey key{paddingRect, m_textVirtualOffset, alignOffset, font.get(), align, first};
    const bool leftAligned = (align & (Fw::AlignRight | Fw::AlignHorizontalCenter)) == 0;
    size_t kept = 0;
    if (leftAligned && key == m_glyphRectsKey) {
        // kept is where the new text first differs from the text the rectangles were built for,
        // but never before first. E.g. appending one byte to a 500-byte text keeps 500 and builds
        // only index 500.
        kept = std::max(commonPrefix(m_displayedText, m_glyphRectsText), first);
    }
    // Only the entries the last layout set hold rectangles: clearing those past the kept ones
    // empties the rest.
    m_glyphRects.resize(m_displayedText.size());
    // Only the range the last layout set, from m_glyphsSet.first to m_glyphsSet.second, can hold
    // rectangles. Resetting its part at or past kept empties every entry after kept without
    // walking the whole vector.
    for (size_t i = std::max(m_glyphsSet.first, kept); i < std::min(m_glyphsSet.second, m_glyphRects.size()); ++i)
        m_glyphRects[i] = GlyphRect();
    // With nothing kept, no built range survives; otherwise the range is capped at kept, and the
    // loop below extends it.
    m_glyphsSet.second = kept > first ? std::min(m_glyphsSet.second, kept) : 0;
    m_glyphsSet.first = first;
    m_glyphRectsKey = key;
    m_glyphRectsText.assign(m_displayedText);
    // The build starts at kept when that lies past first, and at first otherwise.
    for (size_t i = kept > first ? kept : first; font && i < m_displayedText.size() && i < m_glyphsPositions.size();
         ++i) {
        const auto c = static_cast<uint8_t>(m_displayedText[i]);
        if (c < 32)
            continue;
        const Point& position = m_glyphsPositions[i];
        // Glyphs wholly above the scrolled area are skipped. The first glyph starting below the
        // last visible y ends the walk, since later bytes only move down.
        if (position.y + alignOffset.y + glyphHeight - 1 < m_textVirtualOffset.y)
            continue;
        if (position.y > lastVisibleTop)
            break;
        Rect glyph(position + alignOffset, font->getGlyphsSize()[c]);
        Rect tex = font->getGlyphsTextureCoords()[c];
        if (glyph.bottom() < m_textVirtualOffset.y || glyph.right() < m_textVirtualOffset.x)
            continue;
        // A cut at the top or left trims the same number of texture pixels, keeping texture and
        // screen rectangle aligned. E.g. a glyph at y 25 under a scroll of 30 loses 5 rows from
        // its texture top.
        if (glyph.top() < m_textVirtualOffset.y) {
            tex.setTop(tex.top() + m_textVirtualOffset.y - glyph.top());
            glyph.setTop(m_textVirtualOffset.y);
        }
        if (glyph.left() < m_textVirtualOffset.x) {
            tex.setLeft(tex.left() + m_textVirtualOffset.x - glyph.left());
            glyph.setLeft(m_textVirtualOffset.x);
        }
        // From text coordinates to screen coordinates: the padding origin minus the scroll.
        glyph.translate(paddingRect.topLeft() - m_textVirtualOffset);
        if (!glyph.intersects(paddingRect))
            continue;
        // Glyphs reaching past the padding's bottom or right are cut there, and their texture is
        // cut by the same amount.
        if (glyph.bottom() > paddingRect.bottom()) {
            tex.setBottom(tex.bottom() - (glyph.bottom() - paddingRect.bottom()));
            glyph.setBottom(paddingRect.bottom());
        }
        if (glyph.right() > paddingRect.right()) {
            tex.setRight(tex.right() - (glyph.right() - paddingRect.right()));
            glyph.setRight(paddingRect.right());
        }
        // m_glyphsSet.second ends one past the last rectangle written, which bounds the reset at
        // the next layout.
        m_glyphRects[i] = {glyph, tex};
        m_glyphsSet.second = i + 1;
    }
    // The quads follow at the next draw: several edits between two frames build them once.
    m_coordsDirty = true;
    // Click and hover areas are rebuilt from the rectangles just built, and only when a listener
    // wants them.
    if (hasEventListener(Fw::TextClickEvent | Fw::TextHoverEvent))
        refreshTextEventAreas();

    // The notification is sent only when the offset or a size changed and the caller did not ask
    // for silence.
    if (!silent &&
        (oldOffset != m_textVirtualOffset || oldVirtualSize != m_textVirtualSize || oldTotalSize != m_textTotalSize))
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UITextEdit::fillCoordsBuffers()
{
    // Rebuilds from every stored rectangle. Texture coordinates move by the atlas region's origin,
    // or not at all without a region.
    m_textCoordsBuffer->clear();
    m_colorCoordsBuffer.clear();
    const Point atlas = m_coordsAtlasRegion ? Point(m_coordsAtlasRegion->x, m_coordsAtlasRegion->y) : Point();
    const TextColors& colors = getTextColors();
    for (size_t i = 0; i < m_glyphRects.size(); ++i) {
        const auto& [glyph, tex] = m_glyphRects[i];
        if (!glyph.isValid())
            continue;
        // Without colour ranges every glyph goes into one buffer, drawn in the widget's colour.
        if (colors.empty()) {
            m_textCoordsBuffer->addRect(glyph, tex.translated(atlas));
            continue;
        }
        // Colour ranges start at source positions.
        const int32_t source = sourcePosOf(static_cast<int32_t>(i));
        // The colour is that of the last range in list order whose start is at or before the
        // glyph's source position. When none qualifies, the first range's colour is used.
        Color color = colors.front().second;
        for (const auto& [from, rangeColor] : colors)
            if (from <= source)
                color = rangeColor;
        // A linear search finds one buffer per distinct colour, so separate ranges of the same
        // colour share a buffer.
        auto it = std::find_if(m_colorCoordsBuffer.begin(), m_colorCoordsBuffer.end(),
                               [&](const auto& entry) { return entry.first == color; });
        if (it == m_colorCoordsBuffer.end())
            it = m_colorCoordsBuffer.insert(m_colorCoordsBuffer.end(), {color, std::make_shared<CoordsBuffer>()});
        it->second->addRect(glyph, tex.translated(atlas));
    }
}

// The spans' source ranges go through the index map to the displayed bytes whose rectangles
// the layout keeps, so that the areas follow the wrap and the scrolling.
void UITextEdit::refreshTextEventAreas()
{
    // Source offsets above INT32_MAX are capped before the int32 lookup, which then clamps to the
    // text's end.
    const auto display = [this](uint64_t source) {
        return static_cast<size_t>(displayPosOf(static_cast<int32_t>(std::min<uint64_t>(source, INT32_MAX))));
    };
    std::vector<std::pair<size_t, size_t>> ranges;
    ranges.reserve(getTextEvents().size());
    for (const TextEvent& event : getTextEvents())
        ranges.emplace_back(display(event.start), display(event.end));
    buildTextEventAreas(
        ranges, [this](size_t i) { return m_glyphRects[i].first; }, m_glyphRects.size());
}

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    invokeLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    // false keeps the layout from scrolling the offset back to the cursor.
    updateTextLayout(false);
}

void UITextEdit::setTextHidden(bool hidden)
{
    // An unchanged state returns early, so a repeated call keeps the selection and the layout.
    if (hidden == isTextHidden())
        return;
    setEditFlag(EditTextHidden, hidden);
    m_cursorPos = std::min(m_cursorPos, textLength());
    if (isSelectable()) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
    }
    // Restarts the blink, so the cursor shows at once after the switch.
    blinkCursor();
    updateDisplayedText();
    updateTextLayout(true);
}

// --- text position of a point ---------------------------------------------------------------------

int32_t UITextEdit::getTextPos(const Point& pos) const
{
    // With no glyph on screen every point maps to 0.
    const bool anyGlyph =
        std::any_of(m_glyphRects.begin(), m_glyphRects.end(), [](const GlyphRect& g) { return g.first.isValid(); });
    if (m_displayedText.empty() || !anyGlyph)
        return 0;

    const std::vector<Line> lines = screenLines(LineMode::TextPos);
    // A point above the first line gives 0, and one below the last line gives the text's end.
    if (pos.y < lines.front().box.top())
        return 0;
    if (pos.y > lines.back().box.bottom())
        return textLength();

    size_t n = 0;
    for (; n < lines.size(); ++n) {
        const Rect& box = lines[n].box;
        if (pos.y >= box.top() && pos.y <= box.bottom())
            break;
        // Between this line and the next: the nearer one, the lower only when strictly nearer.
        if (n + 1 < lines.size() && pos.y > box.bottom() && pos.y < lines[n + 1].box.top()) {
            // E.g. between a bottom of 20 and a next top of 26, y 23 is 3 from each and stays on
            // the upper line, while y 24 takes the lower.
            if (lines[n + 1].box.top() - pos.y < pos.y - box.bottom())
                ++n;
            break;
        }
    }
    // n equals lines.size() when no box or gap matched; it is capped to the last line.
    n = std::min(n, lines.size() - 1);
    const Line& line = lines[n];

    int32_t display = line.start;
    if (!line.hasGlyphs || pos.x <= line.box.left()) {
        display = line.start;
    } else if (pos.x < line.box.right()) {
        // Inside the line, the first on-screen glyph whose right edge lies past x wins, so a point
        // on a glyph gives the position before it. When none lies past x, the last on-screen glyph
        // is used.
        int32_t last = line.start;
        display = -1;
        for (int32_t k = line.start; k < line.end; ++k) {
            const Rect& glyph = m_glyphRects[static_cast<size_t>(k)].first;
            if (!glyph.isValid())
                continue;
            last = k;
            if (glyph.right() > pos.x) {
                display = k;
                break;
            }
        }
        if (display < 0)
            display = last;
    } else {
        // Right of the line: the text's end on the last line, else the last source position shown
        // on this line.
        if (n + 1 == lines.size() && line.end == displayedLength())
            return textLength();
        return lastSourceOnLine(line.start, line.end);
    }
    return sourcePosOf(display);
}

// Scans the whole source-to-display map for the largest source position shown within [start, end],
// starting from the source of start. E.g. with "ab cd" shown as "ab\ncd", the line [0, 2] gives 1,
// since source 2 maps to display 3.
int32_t UITextEdit::lastSourceOnLine(int32_t start, int32_t end) const
{
    int32_t best = sourcePosOf(start);
    for (int32_t s = 0; s < static_cast<int32_t>(m_sourceToDisplay.size()); ++s) {
        const int32_t d = m_sourceToDisplay[static_cast<size_t>(s)];
        if (d >= start && d <= end)
            best = std::max(best, s);
    }
    return std::clamp<int32_t>(best, 0, textLength());
}

// --- drawing --------------------------------------------------------------------------------------

void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    // Background, border, image and icon draw before the text, so the text lies over them.
    drawBackground(*pool, getRect());
    drawBorder(*pool, getRect());
    drawImage(*pool, getRect());
    drawIcon(*pool, getRect());

    const BitmapFontPtr& font = getFontPtr();
    if (!font || !font->getTexture())
        return;
    const TexturePtr& texture = font->getTexture();

    // The flag is cleared at the first draw after a layout, so only that draw rebuilds the
    // selection rectangles.
    const bool geometryChanged = hasEditFlag(EditGeometryChanged);
    setEditFlag(EditGeometryChanged, false);
    // The glyph rectangles stay; only the quads follow the font texture into another region.
    const AtlasRegion* region = drawtarget::atlasRegion(*pool, texture);
    if (region != m_coordsAtlasRegion || m_coordsDirty) {
        m_coordsAtlasRegion = region;
        m_coordsDirty = false;
        fillCoordsBuffers();
    }

    const bool anyGlyph =
        std::any_of(m_glyphRects.begin(), m_glyphRects.end(), [](const GlyphRect& g) { return g.first.isValid(); });
    // Without a default font (nothing loaded one yet) the placeholder takes the widget's.
    const BitmapFontPtr& placeholderFont = m_placeholderFont ? m_placeholderFont : font;
    // The placeholder shows only while no glyph is on screen and it has text and a visible colour.
    if ((m_displayedText.empty() || !anyGlyph) && !m_placeholder.empty() && m_placeholderColor.aF() > 0.f)
        placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);

    const Color& color = getColor();
    if (color.aF() > 0.f) {
        // Text draws at the text order, then the pool goes back to FIRST for what follows.
        pool->setDrawOrder(getTextDrawOrder());
        if (m_colorCoordsBuffer.empty())
            pool->add(color, texture, DrawMethod{}, m_textCoordsBuffer, m_coordsAtlasRegion);
        else
            for (const auto& [rangeColor, coords] : m_colorCoordsBuffer)
                pool->add(rangeColor, texture, DrawMethod{}, coords, m_coordsAtlasRegion);
        pool->setDrawOrder(DrawOrder::FIRST);
    }
    // The spans' underlines show whatever the text's alpha.
    if (const CoordsBufferPtr& underline = getTextEventUnderline(); !underline->empty())
        pool->add(color, nullptr, DrawMethod{}, underline);

    if (hasSelection()) {
        const int32_t length = textLength();
        // Bounds are clamped and put in order before mapping, so e.g. a selection from 8 to 3
        // covers display positions of 3 to 8.
        int32_t start = std::clamp(m_selectionStart, 0, length);
        int32_t end = std::clamp(m_selectionEnd, 0, length);
        if (end < start)
            std::swap(start, end);
        const auto glyphs = static_cast<int32_t>(m_glyphRects.size());
        const int32_t from = std::clamp(displayPosOf(start), 0, glyphs);
        const int32_t to = std::clamp(displayPosOf(end), 0, glyphs);
        if (geometryChanged) {
            m_selectionRects.clear();
            // Only glyphs on screen are kept, each with its texture rectangle, so the selected
            // text redraws in the selection colour over the filled background.
            for (int32_t k = from; k < to; ++k)
                if (m_glyphRects[static_cast<size_t>(k)].first.isValid())
                    m_selectionRects.push_back(m_glyphRects[static_cast<size_t>(k)]);
        }
        for (const auto& [dest, src] : m_selectionRects) {
            g_drawPool.addFilledRect(dest, m_selectionBackgroundColor);
            g_drawPool.addTexturedRect(dest, texture, src, m_selectionColor);
        }
    }

    if (hasProp(PropEnabled) && isCursorVisible() && isCursorInRange() && isActive() && m_cursorPos >= 0) {
        const int64_t now = g_clock.millis();
        const int64_t elapsed = now - m_cursorTicks;
        // Within the on phase the cursor draws; between 333 and 666 ms it is hidden; at or past
        // the cycle the timer restarts without drawing in this frame.
        if (elapsed <= CURSOR_ON_MILLIS) {
            const auto glyphs = static_cast<int32_t>(m_glyphRects.size());
            const int32_t u = std::clamp(displayPosOf(m_cursorPos), 0, glyphs);
            const std::vector<Line> lines = screenLines(LineMode::Draw);
            const Line& line = lines[lineOf(lines, u, false)];
            int x = line.box.left();
            // x is the left of the glyph at the cursor, else just right of the glyph before it,
            // else the line's left.
            if (u < glyphs && m_glyphRects[static_cast<size_t>(u)].first.isValid())
                x = m_glyphRects[static_cast<size_t>(u)].first.left();
            else if (u > 0 && m_glyphRects[static_cast<size_t>(u - 1)].first.isValid())
                x = m_glyphRects[static_cast<size_t>(u - 1)].first.right() + 1;
            const Rect cursor(x, line.box.top(), 1, font->getGlyphHeight());
            const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
            g_drawPool.addFilledRect(cursor, inSelection ? m_selectionColor : color);
        } else if (elapsed >= CURSOR_CYCLE_MILLIS) {
            m_cursorTicks = now;
        }
    }
}

void UITextEdit::blinkCursor()
{
    // Restarting the tick puts the next draw in the on phase.
    m_cursorTicks = g_clock.millis();
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

// --- placeholder and style keys -------------------------------------------------------------------

void UITextEdit::setPlaceholder(std::string_view placeholder)
{
    m_placeholder = placeholder;
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UITextEdit::setPlaceholderColor(const Color& color)
{
    m_placeholderColor = color;
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UITextEdit::setPlaceholderAlign(Fw::AlignmentFlag align)
{
    m_placeholderAlign = align;
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UITextEdit::setPlaceholderFont(const std::string& fontName)
{
    // If getFont returns null, drawSelf falls back to the widget's font for the placeholder.
    m_placeholderFont = g_fonts.getFont(fontName);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UITextEdit::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        // Keys apply in the order they appear. For max-length, a negative value becomes 0 before
        // the unsigned cast.
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value());
            setCursorPos(-1, true);
        } else if (tag == "text-hidden")
            setTextHidden(node->value<bool>());
        else if (tag == "shift-navigation")
            setShiftNavigation(node->value<bool>());
        else if (tag == "multiline")
            setMultiline(node->value<bool>());
        else if (tag == "max-length")
            setMaxLength(static_cast<uint32_t>(std::max(node->value<int>(), 0)));
        else if (tag == "editable")
            setEditable(node->value<bool>());
        else if (tag == "selectable")
            setSelectable(node->value<bool>());
        else if (tag == "selection-color")
            setSelectionColor(node->value<Color>());
        else if (tag == "selection-background-color")
            setSelectionBackgroundColor(node->value<Color>());
        else if (tag == "selection") {
            // The point's x is the selection's start and its y the end.
            const Point range = node->value<Point>();
            setSelection(range.x, range.y);
        } else if (tag == "cursor-visible")
            setCursorVisible(node->value<bool>());
        else if (tag == "change-cursor-image")
            setChangeCursorImage(node->value<bool>());
        else if (tag == "auto-scroll")
            setAutoScroll(node->value<bool>());
        else if (tag == "placeholder")
            setPlaceholder(node->value());
        else if (tag == "placeholder-color")
            setPlaceholderColor(node->value<Color>());
        else if (tag == "placeholder-align")
            setPlaceholderAlign(Fw::translateAlignment(node->value()));
        else if (tag == "placeholder-font")
            setPlaceholderFont(node->value());
    }
}
