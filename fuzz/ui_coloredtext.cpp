// Random coloured-text markup into a widget, then a wrapped layout and its glyph coordinates;
// the same bytes with "[text-event]" spans mixed in (closed and unclosed, nested, with and
// without the 0x01 that drops the underline) as plain text with text-event listeners and as
// coloured text. Short inputs are also scanned with std::regex, whose matches both markup
// scanners must give exactly (std::regex recurses per character, so long inputs are left to the
// scanners alone).
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "ui/coloredtext.h"
#include "ui/uiwidget.h"

namespace {

constexpr size_t REGEX_CHECK_LIMIT = 512;

void setUp()
{
    g_logger.setLevel(Fw::LogFatal);
    g_lua.init();
    // Geometry events reach the widget's script fields.
    g_lua.registerClass<UIWidget>();
    BitmapFontMetrics metrics;
    metrics.glyphSize = {6, 8};
    metrics.height = 8;
    metrics.fixedGlyphWidth = 5;
    auto font = std::make_shared<BitmapFont>("fuzz");
    font->setup(metrics, nullptr, Size(96, 128), Size(96, 128), nullptr);
    g_fonts.setDefaultWidgetFont(font);
}

void compareWithRegex(std::string_view markup)
{
    static const std::regex expression(R"(\{([^\}]+),[ ]*([^\}]+)\})", std::regex::ECMAScript);
    const std::string text(markup);
    auto begin = text.cbegin();
    size_t pos = 0;
    std::smatch m;
    while (true) {
        const bool found = std::regex_search(begin, text.cend(), m, expression);
        const auto mine = findColoredTextGroup(markup, pos);
        if (found != mine.has_value())
            std::abort();
        if (!found)
            return;
        const auto start = static_cast<size_t>(m[0].first - text.cbegin());
        const auto end = static_cast<size_t>(m[0].second - text.cbegin());
        if (start != mine->begin || end != mine->end || m[1].str() != mine->text || m[2].str() != mine->color)
            std::abort();
        begin = m[0].second;
        pos = end;
    }
}

void compareTextEventsWithRegex(std::string_view markup)
{
    static const std::regex expression(R"(\[text-event\](.*?)\[/text-event\])", std::regex::ECMAScript);
    const std::string text(markup);
    size_t pos = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        const auto mine = findTextEventSpan(markup, pos);
        if (!mine || mine->begin != static_cast<size_t>(it->position(0)) ||
            mine->end != static_cast<size_t>(it->position(0) + it->length(0)))
            std::abort();
        std::string shown = (*it)[1].str();
        if (mine->noUnderline != shown.starts_with('\x01'))
            std::abort();
        if (mine->noUnderline)
            shown.erase(0, 1);
        if (shown != mine->text)
            std::abort();
        pos = mine->end;
    }
    if (findTextEventSpan(markup, pos))
        std::abort();
}

// The input with markers inserted where its bytes say: every byte below 8 becomes an opening
// marker, a closing marker, 0x01 or a newline, so that spans nest, stay open and break lines.
std::string withTextEvents(std::string_view markup)
{
    std::string out;
    out.reserve(markup.size() * 4);
    for (const char c : markup) {
        switch (static_cast<uint8_t>(c)) {
        case 2: out += "[text-event]"; break;
        case 3: out += "[/text-event]"; break;
        case 4: out += "[text-event]\x01"; break;
        case 5: out += "[text-event]{"; break;
        case 6: out += "}[/text-event]"; break;
        default: out += c;
        }
    }
    return out;
}

void checkSpans(const UIWidgetPtr& widget)
{
    const size_t shown = widget->getText().size();
    for (const TextEvent& event : widget->getTextEvents())
        if (event.start > event.end || event.end > shown)
            std::abort();
    for (const auto& [area, text] : widget->getTextEventAreas())
        if (!area.isValid() || !widget->getRect().translated(widget->getTextOffset()).contains(area))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::string_view markup(reinterpret_cast<const char*>(data), size);
    if (size <= REGEX_CHECK_LIMIT)
        compareWithRegex(markup);

    const auto widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, 90, 40));
    widget->setTextWrap(true);
    widget->setColoredText(markup, true);
    if (widget->getText().size() > markup.size())
        std::abort();
    widget->setTextOverflowLength(static_cast<uint16_t>(size % 64));
    widget->setTextAutoResize(true);
    widget->setColor(Color::red);
    widget->destroy();

    const std::string spans = withTextEvents(markup);
    if (spans.size() <= REGEX_CHECK_LIMIT)
        compareTextEventsWithRegex(spans);
    const auto plain = std::make_shared<UIWidget>();
    plain->setRect(Rect(0, 0, 90, 40));
    plain->setTextWrap(size % 2 == 0);
    plain->setEventListener(Fw::TextClickEvent);
    plain->setEventListener(Fw::TextHoverEvent);
    plain->setText(spans, true);
    checkSpans(plain);
    plain->setColoredText(spans, true);
    checkSpans(plain);
    plain->setColor(Color::blue);
    plain->removeEventListener(Fw::TextClickEvent);
    plain->destroy();
    g_dispatcher.poll();
    return 0;
}
