#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/uiwidget.h"

// An editable text: single-line fields, chat input, multi-line notes. The text is the widget's
// own; on top of it the edit keeps a cursor, a selection, the displayed form of the text (masked
// for passwords, wrapped for multi-line fields) with index maps between the two, a scrolled text
// area and the screen rectangle of every displayed glyph.
//
// Positions of the cursor and the selection are byte indexes into the text (source positions);
// glyph rectangles are indexed by bytes of the displayed text (display positions). Every
// conversion goes through the index maps, clamped to the valid range.
//
// A hidden text (a password) never leaves the widget except through getText: it is displayed,
// copied and cut as nothing.
//
// uitextedit.cpp holds the model, the layout and the drawing; uitexteditinput.cpp the editing,
// the keys, the clipboard and the mouse.
class UITextEdit : public UIWidget
{
public:
    // Bits of the edit's flag word.
    enum EditFlag : uint32_t
    {
        EditTextHidden = 1,
        EditShiftNavigation = 2,
        EditMultiline = 4,
        EditCursorInRange = 8, // computed by the layout
        EditCursorVisible = 16,
        EditEditable = 32,
        EditChangeCursorImage = 64,
        EditAutoScroll = 256,
        EditSelectable = 512,
        EditGeometryChanged = 1024 // set by layouts and selections, taken by the next draw
    };
    // Where a glyph is drawn and which part of the font texture it shows.
    using GlyphRect = std::pair<Rect, Rect>;

    UITextEdit();
    ~UITextEdit() override;

    // --- cursor ---------------------------------------------------------------------------------
    // A negative position means the end of the text.
    void setCursorPos(int32_t pos, bool scroll = true);
    int32_t getCursorPos() const { return m_cursorPos; }
    // Wraps from the end to 0 and from 0 to the end.
    void moveCursorHorizontally(bool right);
    // Keeps the screen x of the first vertical move over consecutive ones.
    void moveCursorVertically(bool up);
    void blinkCursor();

    // --- selection ------------------------------------------------------------------------------
    // An end of -1 means the end of the text; equal values mean no selection.
    void setSelection(int32_t start, int32_t end);
    void selectAll() { setSelection(0, textLength()); }
    void clearSelection() { setSelection(0, 0); }
    std::string getSelection() const;
    int32_t getSelectionStart() const { return m_selectionStart; }
    int32_t getSelectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }

    // --- editing --------------------------------------------------------------------------------
    // Inserts at the cursor, replacing the selection. An insertion that is too long or holds a
    // byte outside the valid characters is refused whole.
    void appendText(std::string_view text);
    // The byte at the cursor (right) or before it; nothing at the end going right or at 0
    // going left.
    void removeCharacter(bool right);
    // The selection when there is one, else removeCharacter.
    void del(bool right);
    void paste(std::string_view text);
    // The selected text, also put on the clipboard; empty (clipboard untouched) without a
    // selection or when the text is hidden.
    std::string copy();
    // copy, then the selection is deleted; without a selection or when hidden nothing changes.
    std::string cut();
    // Replaces the text by its wrapped form at the widget's width.
    void wrapText();

    // --- text -------------------------------------------------------------------------------------
    // The text as displayed: asterisks for a hidden text, with the wrap's line breaks.
    const std::string& getDisplayedText() const { return m_displayedText; }
    // The source position nearest to a screen point.
    int32_t getTextPos(const Point& pos) const;
    void setTextVirtualOffset(const Point& offset);
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    // The text area on screen: the padding rectangle shifted by the text alignment.
    const Rect& getDrawArea() const { return m_drawArea; }
    const std::vector<int32_t>& getSourceToDisplay() const { return m_sourceToDisplay; }
    const std::vector<int32_t>& getDisplayToSource() const { return m_displayToSource; }
    const std::vector<GlyphRect>& getGlyphRects() const { return m_glyphRects; }

    // --- switches -------------------------------------------------------------------------------
    // Each only sets its bit, except setTextHidden, which lays the text out again.
    void setTextHidden(bool hidden);
    void setShiftNavigation(bool enable) { setEditFlag(EditShiftNavigation, enable); }
    void setMultiline(bool enable) { setEditFlag(EditMultiline, enable); }
    void setEditable(bool enable) { setEditFlag(EditEditable, enable); }
    void setSelectable(bool enable) { setEditFlag(EditSelectable, enable); }
    void setCursorVisible(bool enable) { setEditFlag(EditCursorVisible, enable); }
    void setChangeCursorImage(bool enable) { setEditFlag(EditChangeCursorImage, enable); }
    void setAutoScroll(bool enable) { setEditFlag(EditAutoScroll, enable); }
    bool isTextHidden() const { return hasEditFlag(EditTextHidden); }
    bool isShiftNavigation() const { return hasEditFlag(EditShiftNavigation); }
    bool isMultiline() const { return hasEditFlag(EditMultiline); }
    bool isEditable() const { return hasEditFlag(EditEditable); }
    bool isSelectable() const { return hasEditFlag(EditSelectable); }
    bool isCursorVisible() const { return hasEditFlag(EditCursorVisible); }
    bool isChangingCursorImage() const { return hasEditFlag(EditChangeCursorImage); }
    bool isAutoScroll() const { return hasEditFlag(EditAutoScroll); }
    bool isCursorInRange() const { return hasEditFlag(EditCursorInRange); }
    bool hasEditFlag(EditFlag flag) const { return (m_editFlags & flag) != 0; }

    // --- values ---------------------------------------------------------------------------------
    // Empty allows every byte.
    void setValidCharacters(std::string_view characters) { m_validCharacters = characters; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    // 0 is no limit; the current text is not shortened.
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    uint32_t getMaxLength() const { return m_maxLength; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    void setPlaceholder(std::string_view placeholder);
    void setPlaceholderColor(const Color& color);
    void setPlaceholderAlign(Fw::AlignmentFlag align);
    void setPlaceholderFont(const std::string& fontName);
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Color& getPlaceholderColor() const { return m_placeholderColor; }
    Fw::AlignmentFlag getPlaceholderAlign() const { return m_placeholderAlign; }

    // --- widget overrides ----------------------------------------------------------------------
    // Draws only into the foreground pool; writes only drawing caches and the blink timer.
    void drawSelf(DrawPoolType drawPane) override;
    void updateText() override;
    bool isTextEdit() const override { return true; }
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(std::string_view keyText) override;
    bool onKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    // Raises "onTextAreaUpdate" with the virtual offset, the virtual size and the total size.
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    // A displayed line: display positions from `start` to `end`, its line break or the end of the
    // displayed text. `box` is the bounding box of its glyphs, or the place of an empty line.
    struct Line
    {
        int32_t start = 0;
        int32_t end = 0;
        Rect box;
        bool hasGlyphs = false;
    };
    // Which placement of lines without glyphs a computation uses.
    enum class LineMode
    {
        Draw,
        TextPos,
        Vertical
    };

    int32_t textLength() const { return static_cast<int32_t>(getText().size()); }
    int32_t displayedLength() const { return static_cast<int32_t>(m_displayedText.size()); }
    void setEditFlag(EditFlag flag, bool on)
    {
        if (on)
            m_editFlags |= flag;
        else
            m_editFlags &= ~static_cast<uint32_t>(flag);
    }

    // The displayed text and both index maps, from the text.
    void updateDisplayedText();
    // Glyph positions, scrolling, the text area and the glyph rectangles.
    void updateTextLayout(bool scroll, bool silent = false);
    // The spans' hit areas and underlines from the glyph rectangles of the last layout.
    void refreshTextEventAreas() override;
    // The glyph quads from the glyph rectangles, for the atlas region last drawn with.
    void fillCoordsBuffers();
    int32_t displayPosOf(int32_t sourcePos) const;
    int32_t sourcePosOf(int32_t displayPos) const;
    // The line holding a display position in text coordinates (glyph positions), and every line
    // on screen (glyph rectangles).
    Line textLineAt(int32_t displayPos) const;
    std::vector<Line> screenLines(LineMode mode) const;
    static size_t lineOf(const std::vector<Line>& lines, int32_t displayPos, bool firstWhenNone);
    // The screen x of the caret before display position u.
    int32_t caretX(int32_t u) const;
    // The largest source position shown between two display positions (a line's start and end).
    int32_t lastSourceOnLine(int32_t start, int32_t end) const;

    // Moves the cursor, forgets the preferred x, restarts the blink and lays out.
    void moveCursorTo(int32_t pos, bool scroll);
    void deleteSelection();
    void insertLineBreak();
    void deleteWord();
    int32_t homeTarget() const;
    int32_t endTarget() const;
    // Shift selection from `from` to the cursor, or none under shift navigation.
    void extendSelection(int32_t from, bool consultShiftNavigation = true);
    // The inserted text as it would be stored, or nothing when refused.
    bool normaliseInsertion(std::string& text) const;
    bool handleKey(Fw::Key keyCode, int32_t keyboardModifiers);

    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    Rect m_drawArea;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_cursorTicks = 0;
    uint32_t m_editFlags = EditCursorInRange | EditCursorVisible | EditEditable | EditChangeCursorImage |
                           EditAutoScroll | EditSelectable | EditGeometryChanged;
    int32_t m_selectionAnchor = 0;
    int32_t m_selectionStart = 0;
    int32_t m_selectionEnd = 0;
    int32_t m_cursorPos = 0;
    int32_t m_preferredCursorX = -1;
    std::vector<int32_t> m_sourceToDisplay;
    std::vector<int32_t> m_displayToSource;
    bool m_identityMaps = false; // the maps are 0, 1, 2, ...: the text is shown as it is
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    std::vector<GlyphRect> m_glyphRects;
    // The display positions [first, second) outside which every glyph rectangle is empty.
    std::pair<size_t, size_t> m_glyphsSet{0, 0};
    // What the glyph rectangles were built from besides the glyph positions: the text they
    // show and the layout that placed them.
    struct GlyphRectsKey
    {
        Rect paddingRect;
        Point offset;
        Point alignOffset;
        const BitmapFont* font = nullptr;
        Fw::AlignmentFlag align = Fw::AlignNone;
        size_t firstShown = 0;
        bool operator==(const GlyphRectsKey&) const = default;
    };
    GlyphRectsKey m_glyphRectsKey;
    std::string m_glyphRectsText;
    std::vector<GlyphRect> m_selectionRects;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{160, 160, 160, 255};
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignLeftCenter;
    BitmapFontPtr m_placeholderFont;
    // The atlas region the coordinate buffers address, and whether a layout changed the glyph
    // rectangles since they were built; drawing caches like them.
    const AtlasRegion* m_coordsAtlasRegion = nullptr;
    bool m_coordsDirty = true;
};

using UITextEditPtr = std::shared_ptr<UITextEdit>;
