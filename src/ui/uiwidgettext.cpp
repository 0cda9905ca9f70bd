// The widget's text: setting it (plain or coloured), its style keys, the layout (overflow cut,
// wrap, glyph positions, automatic resize) on the logic task, and its drawing.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logger.h"
#include "core/stdext/cast.h"
#include "core/wyml/wymlnode.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/drawtarget.h"
#include "graphics/fontmanager.h"
#include "html/htmlnode.h"
#include "script/luavaluecasts.h"
#include "ui/coloredtext.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

namespace {

std::string_view untilZeroByte(std::string_view text) { return text.substr(0, text.find('\0')); }

// Only "a" to "z": the bytes of other scripts and of UTF-8 sequences stay as they are.
void upperCase(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

} // namespace

// --- setting the text ---------------------------------------------------------------------------

void UIWidget::setText(std::string_view text, bool dontFireLuaEvent)
{
    std::string newText(untilZeroByte(text));
    if (hasProp(PropTextOnlyUpperCase))
        upperCase(newText);
    if (setHtmlContentText(newText, dontFireLuaEvent))
        return;
    if (newText == m_text && m_textColors.empty())
        return;

    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffer.clear();
    m_textEvents.clear();
    std::string oldText = std::exchange(m_text, std::move(newText));
    if (!m_htmlNode || isTextEdit()) {
        updateText();
    } else {
        applyHtmlWhiteSpace();
        scheduleHtmlTask(PropHtmlLayoutTask);
        refreshFitContentAncestors(true);
    }
    if (!dontFireLuaEvent)
        onTextChange(m_text, oldText);
}

// An element such as a link or a paragraph draws no text of its own: the widgets of its text
// nodes draw it, each sized by the HTML layout. A page's script that sets the element's text
// means that text, as it would set the element's text content in a browser: the first text
// widget takes it and the other pieces of text leave, in the node tree too. Giving the element
// a text of its own instead would draw nothing (the HTML layout never lays it out) or draw it
// over its content. An inherit-text element is left alone: it shows its own text.
bool UIWidget::setHtmlContentText(const std::string& text, bool dontFireLuaEvent)
{
    if (!m_htmlNode || !m_htmlNode->isElement() || m_children.empty() || isTextEdit() || isHtmlTextWidget())
        return false;
    std::vector<UIWidgetPtr> pieces;
    std::string oldText;
    for (const UIWidgetPtr& child : m_children) {
        // A widget a script added without HTML is not part of the content.
        if (!child->m_htmlNode)
            continue;
        if (child->m_htmlNode->type != HtmlNodeType::Text)
            return false;
        pieces.push_back(child);
        oldText += child->m_text;
    }
    if (pieces.empty())
        return false;

    const UIWidgetPtr shown = pieces.front();
    HtmlNode& node = *shown->m_htmlNode;
    node.text = text;
    if (node.isExpression) {
        node.isExpression = false;
        node.removeAttribute("*text");
    }
    for (size_t i = 1; i < pieces.size(); ++i)
        pieces[i]->destroy();
    shown->setText(text, dontFireLuaEvent);
    // The element's box follows its content, and its siblings follow the box.
    scheduleHtmlTask(PropHtmlLayoutTask);
    refreshFitContentAncestors(true);
    if (!dontFireLuaEvent && shown->m_text != oldText)
        onTextChange(shown->m_text, oldText);
    return true;
}

void UIWidget::setColoredText(std::string_view coloredText, bool dontFireLuaEvent)
{
    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffer.clear();
    m_textCoordsBuffer->clear();
    m_textEvents.clear();

    const std::string_view markup = untilZeroByte(coloredText);
    const Color baseColor = m_color;
    m_defaultTextColor = baseColor;
    m_textColors.reserve(markup.size() / 20 + 5);

    std::string result;
    // Each part gives up its text-event spans at once, listener or not.
    const auto append = [&](std::string_view part, const Color& color) {
        m_textColors.emplace_back(static_cast<int>(result.size()), color);
        result.append(extractTextEvents(part, m_textEvents, result.size()));
    };
    size_t pos = 0;
    while (const std::optional<ColoredTextMatch> match = findColoredTextGroup(markup, pos)) {
        if (match->begin > pos)
            append(markup.substr(pos, match->begin - pos), baseColor);
        Color color = baseColor;
        if (!stdext::try_cast(match->color, color)) {
            // The group's text stays, in the base colour.
            g_logger.warning("invalid color '{}' in colored text of widget '{}'", match->color, getId());
            color = baseColor;
        }
        append(match->text, color);
        pos = match->end;
    }
    if (pos < markup.size())
        append(markup.substr(pos), baseColor);

    if (hasProp(PropTextOnlyUpperCase))
        upperCase(result);
    std::string oldText = std::exchange(m_text, std::move(result));
    updateText();
    if (!dontFireLuaEvent)
        onTextChange(m_text, oldText);
}

void UIWidget::setFont(const std::string& fontName)
{
    m_font = g_fonts.getFont(fontName);
    if (m_htmlNode)
        updateNaturalTextSize();
    updateText();
    onFontChange(fontName);
    if (m_htmlNode) {
        scheduleHtmlTask(PropHtmlLayoutTask);
        refreshFitContentAncestors(true);
    }
}

// --- white space on HTML ------------------------------------------------------------------------

namespace {

bool isCollapsible(char c, bool keepNewlines)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || (c == '\n' && !keepNewlines);
}

void dropLeadingNewline(std::string& text)
{
    if (text.starts_with("\r\n"))
        text.erase(0, 2);
    else if (text.starts_with('\n'))
        text.erase(0, 1);
}

// Runs of white space become one space; a newline that stays ends its run. Then both ends are
// trimmed.
void collapseWhiteSpace(std::string& text, bool keepNewlines)
{
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        if (isCollapsible(c, keepNewlines)) {
            if (!inRun)
                out += ' ';
            inRun = true;
            continue;
        }
        out += c;
        inRun = false;
    }
    const std::string_view trim = keepNewlines ? " \t\r\f\v" : " \t\r\n\f\v";
    const size_t first = out.find_first_not_of(trim);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = out.substr(first, out.find_last_not_of(trim) - first + 1);
}

} // namespace

void UIWidget::applyHtmlWhiteSpace()
{
    std::string mode = m_htmlNode->getStyleValue("white-space");
    setProp(PropTextHorizontalAutoResize, false);
    setProp(PropTextVerticalAutoResize, false);
    if (mode == "nowrap" || mode == "pre") {
        setProp(PropTextWrap, false);
        setProp(PropTextHorizontalAutoResize, true);
        setProp(PropTextVerticalAutoResize, true);
    } else {
        setProp(PropTextWrap, true);
    }
    if (mode == "pre" || mode == "pre-wrap" || mode == "pre-line")
        dropLeadingNewline(m_text);
    if (mode == "pre-line")
        collapseWhiteSpace(m_text, true);
    else if (mode != "pre" && mode != "pre-wrap")
        collapseWhiteSpace(m_text, false);
    updateNaturalTextSize();
}

void UIWidget::updateNaturalTextSize()
{
    if (!m_font)
        return;
    // One scratch list for every widget: only the size is kept.
    static std::vector<Point> positions;
    m_font->calculateGlyphsPositions(m_text, Fw::AlignTopLeft, positions, &m_naturalTextSize);
}

std::string UIWidget::getFont() const { return m_font ? m_font->getName() : std::string(); }

void UIWidget::onTextChange(std::string_view text, std::string_view oldText)
{
    invokeLuaField("onTextChange", std::string(text), std::string(oldText));
}

void UIWidget::onFontChange(std::string_view font) { invokeLuaField("onFontChange", std::string(font)); }

// --- text properties ----------------------------------------------------------------------------

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (align == m_textAlign)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    if (offset == m_textOffset)
        return;
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool wrap)
{
    if (wrap == hasProp(PropTextWrap))
        return;
    setProp(PropTextWrap, wrap);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    if (autoResize == hasProp(PropTextHorizontalAutoResize))
        return;
    setProp(PropTextHorizontalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    if (autoResize == hasProp(PropTextVerticalAutoResize))
        return;
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    if (autoResize == hasProp(PropTextHorizontalAutoResize) && autoResize == hasProp(PropTextVerticalAutoResize))
        return;
    setProp(PropTextHorizontalAutoResize, autoResize);
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextOnlyUpperCase(bool upperCase)
{
    setProp(PropTextOnlyUpperCase, upperCase);
    setText(std::string(m_text));
}

void UIWidget::setFontScale(float scale)
{
    m_fontScale = scale;
    m_textCachedScreenCoords = Rect();
    updateText();
}

void UIWidget::setTextOverflowLength(uint16_t length)
{
    m_textOverflowLength = length;
    updateText();
}

void UIWidget::setTextOverflowCharacter(const std::string& characters)
{
    m_textOverflowCharacter = characters;
    updateText();
}

// --- style keys ---------------------------------------------------------------------------------

void UIWidget::parseTextStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "text")
            setText(node->value());
        else if (tag == "text-align")
            setTextAlign(Fw::translateAlignment(node->value()));
        else if (tag == "text-offset")
            setTextOffset(node->value<Point>());
        else if (tag == "text-wrap")
            setTextWrap(node->value<bool>());
        else if (tag == "text-auto-resize")
            setTextAutoResize(node->value<bool>());
        else if (tag == "text-horizontal-auto-resize")
            setTextHorizontalAutoResize(node->value<bool>());
        else if (tag == "text-vertical-auto-resize")
            setTextVerticalAutoResize(node->value<bool>());
        else if (tag == "text-only-upper-case")
            setTextOnlyUpperCase(node->value<bool>());
        else if (tag == "font")
            setFont(node->value());
        else if (tag == "font-scale")
            setFontScale(node->value<float>());
        else if (tag == "font-size")
            setFontScale(static_cast<float>(node->value<int>() / 10.0));
        else if (tag == "word-break") {
            const std::string word = node->value();
            m_textWrapOptions.wordBreak = word == "break-all"  ? TextWrapOptions::WordBreakAll
                                          : word == "keep-all" ? TextWrapOptions::WordBreakKeepAll
                                                               : TextWrapOptions::WordBreakNormal;
        } else if (tag == "overflow-wrap") {
            const std::string word = node->value();
            m_textWrapOptions.overflowWrap = word == "anywhere"     ? TextWrapOptions::OverflowWrapAnywhere
                                             : word == "break-word" ? TextWrapOptions::OverflowWrapBreakWord
                                                                    : TextWrapOptions::OverflowWrapNormal;
        } else if (tag == "hyphens") {
            const std::string word = node->value();
            m_textWrapOptions.hyphens = word == "none"   ? TextWrapOptions::HyphensNone
                                        : word == "auto" ? TextWrapOptions::HyphensAuto
                                                         : TextWrapOptions::HyphensManual;
        } else if (tag == "text-lang")
            m_textWrapOptions.lang = node->value();
        else if (tag == "text-overflow-length")
            setTextOverflowLength(node->value<unsigned short>());
        else if (tag == "text-overflow-character")
            setTextOverflowCharacter(node->value());
    }
}

// --- layout -------------------------------------------------------------------------------------

// A text longer than the overflow length keeps its first bytes and ends with the overflow
// characters, never longer than the length: when the characters do not fit beside one byte of
// text, the text is cut at the length and nothing is appended.
void UIWidget::applyOverflow(std::string& text) const
{
    if (m_textOverflowLength == 0 || m_textOverflowLength >= text.size())
        return;
    if (m_textOverflowLength <= m_textOverflowCharacter.size()) {
        text.resize(m_textOverflowLength);
        return;
    }
    text.resize(m_textOverflowLength - m_textOverflowCharacter.size());
    text += m_textOverflowCharacter;
}

// The widget size that holds the text with its paddings and offset; a scale below 1 sizes as 1.
Size UIWidget::textBoxSize() const
{
    const float scale = std::max(1.f, m_fontScale);
    const int width = static_cast<int>(
        static_cast<float>(m_padding.left + m_padding.right + m_textSize.width() + m_textOffset.x) * scale);
    const int height = static_cast<int>(
        static_cast<float>(m_textSize.height() + m_textOffset.y + m_padding.top + m_padding.bottom) * scale);
    return {width, height};
}

void UIWidget::updateText()
{
    const bool listening = hasEventListener(Fw::TextClickEvent | Fw::TextHoverEvent);
    takePlainTextEvents();

    std::string text = m_text;
    applyOverflow(text);
    m_drawTextColors = m_textColors;
    // The wrap uses the default options; the text edit wraps with the widget's own. The spans'
    // bounds ride along with the colour runs, so that they stay on their characters when the
    // wrap inserts line breaks.
    m_textEventDrawRanges.clear();
    if (hasProp(PropTextWrap) && m_rect.isValid() && m_font) {
        const size_t colorCount = m_drawTextColors.size();
        if (listening)
            for (const TextEvent& event : m_textEvents) {
                m_drawTextColors.emplace_back(static_cast<int>(std::min<uint64_t>(event.start, INT32_MAX)), Color());
                m_drawTextColors.emplace_back(static_cast<int>(std::min<uint64_t>(event.end, INT32_MAX)), Color());
            }
        m_drawText = m_font->wrapText(text, m_rect.width() - m_textOffset.x, TextWrapOptions{}, &m_drawTextColors);
        for (size_t i = colorCount; i + 1 < m_drawTextColors.size(); i += 2)
            m_textEventDrawRanges.emplace_back(m_drawTextColors[i].first, m_drawTextColors[i + 1].first);
        m_drawTextColors.resize(colorCount);
    } else
        m_drawText = std::move(text);

    if (m_font) {
        m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_glyphsPositions, &m_textSize);

        const bool autoResize = hasProp(PropTextHorizontalAutoResize) || hasProp(PropTextVerticalAutoResize);
        if (!m_rect.isValid() || autoResize) {
            const Size box = textBoxSize();
            Size size = m_rect.size();
            if (size.width() <= 0 || (hasProp(PropTextHorizontalAutoResize) && !hasProp(PropTextWrap)))
                size.setWidth(box.width());
            if (size.height() <= 0 || hasProp(PropTextVerticalAutoResize))
                size.setHeight(box.height());
            setRect(Rect(m_rect.topLeft(), size));
        }
    }

    if (listening)
        refreshTextEventAreas();

    m_textCachedScreenCoords = Rect();
    m_textCoordsBuffer->clear();
    m_colorCoordsBuffer.clear();
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

// --- text events --------------------------------------------------------------------------------

void UIWidget::setEventListener(int32_t events)
{
    if (hasEventListener(events))
        return;
    m_eventListeners |= events;
    if ((events == Fw::TextClickEvent || events == Fw::TextHoverEvent) && m_textEventAreas.empty())
        refreshTextEventAreas();
}

void UIWidget::removeEventListener(int32_t events)
{
    if (!hasEventListener(events))
        return;
    m_eventListeners &= ~events;
    if (events == Fw::TextClickEvent || events == Fw::TextHoverEvent) {
        std::vector<std::pair<Rect, std::string>>().swap(m_textEventAreas);
        m_textEventUnderline = std::make_shared<CoordsBuffer>();
    }
}

void UIWidget::refreshTextEventAreas()
{
    updateGlyphRects();
    updateTextEventAreas();
}

// Where each byte of the drawn text lands: the layout's positions in the rectangle the text is
// drawn in (the widget's, moved by the text offset), aligned and cut to it as the drawing does,
// so that a hit area covers exactly what is seen.
void UIWidget::updateGlyphRects()
{
    if (!m_rect.isValid() || !m_font)
        return;
    const Rect box = m_rect.translated(m_textOffset);
    const int freeHeight = box.height() - m_textSize.height();
    const int freeWidth = box.width() - m_textSize.width();
    int dy = 0;
    if (m_textAlign & Fw::AlignBottom)
        dy = freeHeight;
    else if (m_textAlign & Fw::AlignVerticalCenter)
        dy = freeHeight / 2;
    int dx = 0;
    if (m_textAlign & Fw::AlignRight)
        dx = freeWidth;
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        dx = freeWidth / 2;

    const auto& glyphSizes = m_font->getGlyphsSize();
    m_glyphRects.assign(m_drawText.size(), Rect());
    const size_t count = std::min(m_drawText.size(), m_glyphsPositions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(m_drawText[i]);
        if (c < 32)
            continue;
        const Point& p = m_glyphsPositions[i];
        const Size& size = glyphSizes[c];
        const int left = box.left() + dx + p.x;
        const int top = box.top() + dy + p.y;
        const Rect glyph = Rect::fromEdges(left, top, left + size.width() - 1, top + size.height() - 1);
        // A text wider or higher than the box overhangs on every side its alignment gives it.
        if (glyph.isValid() && glyph.intersects(box))
            m_glyphRects[i] = glyph.intersection(box);
    }
}

namespace {

// Squares of 2 x 2 pixels along the rectangle's bottom two rows, every 4 pixels; the last one
// is cut at the right edge.
void addDottedUnderline(const Rect& rect, CoordsBuffer& buffer)
{
    for (int x = rect.left(); x <= rect.right(); x += 4)
        buffer.addRect(Rect::fromEdges(x, rect.bottom() - 1, std::min(x + 1, rect.right()), rect.bottom()));
}

} // namespace

bool UIWidget::takePlainTextEvents()
{
    if (!hasEventListener(Fw::TextClickEvent | Fw::TextHoverEvent) || !m_textEvents.empty())
        return false;
    std::string text = extractTextEvents(m_text, m_textEvents);
    if (m_textEvents.empty())
        return false;
    m_text = std::move(text);
    return true;
}

void UIWidget::updateTextEventAreas()
{
    const bool wrapped = m_textEventDrawRanges.size() == m_textEvents.size();
    std::vector<std::pair<size_t, size_t>> ranges;
    ranges.reserve(m_textEvents.size());
    for (size_t k = 0; k < m_textEvents.size(); ++k) {
        const auto [first, last] =
            wrapped ? m_textEventDrawRanges[k] : std::pair(m_textEvents[k].start, m_textEvents[k].end);
        ranges.emplace_back(static_cast<size_t>(first), static_cast<size_t>(last));
    }
    buildTextEventAreas(
        ranges, [this](size_t i) { return m_glyphRects[i]; }, m_glyphRects.size());
}

// One area per line of each span: its glyph rectangles joined from the first drawn one of the
// line, each later glyph widening the area by its own width.
void UIWidget::buildTextEventAreas(const std::vector<std::pair<size_t, size_t>>& ranges,
                                   const std::function<Rect(size_t)>& glyphAt, size_t glyphCount)
{
    m_textEventAreas.clear();
    m_textEventUnderline->clear();
    if (glyphCount == 0)
        return;
    for (size_t k = 0; k < m_textEvents.size() && k < ranges.size(); ++k) {
        const TextEvent& event = m_textEvents[k];
        const size_t start = std::min(ranges[k].first, glyphCount);
        const size_t end = std::min(ranges[k].second, glyphCount);
        std::optional<Rect> line;
        const auto closeLine = [&] {
            if (line && line->isValid()) {
                m_textEventAreas.emplace_back(*line, event.text);
                if (!event.noUnderline)
                    addDottedUnderline(*line, *m_textEventUnderline);
            }
            line.reset();
        };
        for (size_t i = start; i < end; ++i) {
            if (i < m_drawText.size() && m_drawText[i] == '\n') {
                closeLine();
                continue;
            }
            const Rect glyph = glyphAt(i);
            if (!line) {
                // A byte scrolled or cut out of sight starts no area.
                if (glyph.isValid())
                    line = glyph;
            } else {
                line->setRight(line->right() + glyph.width());
            }
        }
        closeLine();
    }
}

void UIWidget::resizeToText() { setRect(Rect(m_rect.topLeft(), textBoxSize())); }

// --- drawing ------------------------------------------------------------------------------------

void UIWidget::fillTextCoords()
{
    Rect rect = m_textCachedScreenCoords;
    Point offset = m_textOffset;
    if (m_fontScale != 1.f) {
        // The pool draws the text scaled up by the font scale: lay it out in unscaled units.
        const float f = 1.f - 1.f / m_fontScale;
        const auto unscale = [f](int v) {
            const auto value = static_cast<float>(v);
            return static_cast<int>(value - value * f);
        };
        rect =
            Rect::fromEdges(unscale(rect.left()), unscale(rect.top()), unscale(rect.right()), unscale(rect.bottom()));
        offset = Point(unscale(offset.x), unscale(offset.y));
    }
    rect.translate(offset);

    if (m_drawTextColors.empty())
        m_font->fillTextCoords(m_textCoordsBuffer, m_drawText, m_textSize, m_textAlign, rect, m_glyphsPositions,
                               m_textAtlasRegion);
    else
        m_font->fillTextColorCoords(m_colorCoordsBuffer, m_drawText, m_drawTextColors, m_textSize, m_textAlign, rect,
                                    m_glyphsPositions, m_textAtlasRegion);
}

void UIWidget::drawText(DrawPool& pool, const Rect& screenCoords)
{
    // A scale of 0 or below has nothing to show (and no unscaled layout).
    if (m_drawText.empty() || m_color.aF() <= 0.f || !m_font || !(m_fontScale > 0.f))
        return;

    // A font texture that moved to another atlas region needs new texture coordinates only:
    // the glyph positions stay, so the layout is not run again here.
    const TexturePtr& fontTexture = m_font->getTexture();
    const AtlasRegion* region = fontTexture ? drawtarget::atlasRegion(pool, fontTexture) : nullptr;
    if (region != m_textAtlasRegion) {
        m_textAtlasRegion = region;
        m_textCachedScreenCoords = Rect();
    }
    if (screenCoords != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = screenCoords;
        fillTextCoords();
    }

    // The coordinates are laid out in unscaled units; the pool's transform scales them back.
    const bool scaled = m_fontScale != 1.f;
    if (scaled) {
        pool.pushTransformMatrix();
        pool.scaleBy(m_fontScale);
    }
    pool.setScaleFactor(m_fontScale);
    pool.setDrawOrder(m_textDrawOrder);
    if (m_drawTextColors.empty() || m_colorCoordsBuffer.empty()) {
        pool.add(m_color, fontTexture, DrawMethod{}, m_textCoordsBuffer, m_textAtlasRegion);
    } else {
        for (const auto& [color, coords] : m_colorCoordsBuffer)
            pool.add(color, fontTexture, DrawMethod{}, coords, m_textAtlasRegion);
    }
    // Underlines are only ever drawn along hit areas: the areas, held in the widget, spare the
    // many widgets without any a look into the underline's own buffer.
    if (!m_textEventAreas.empty() && !m_textEventUnderline->empty())
        pool.add(m_color, nullptr, DrawMethod{}, m_textEventUnderline);
    pool.setDrawOrder(DrawOrder::FIRST);
    pool.setScaleFactor(1.f);
    if (scaled)
        pool.popTransformMatrix();
}
