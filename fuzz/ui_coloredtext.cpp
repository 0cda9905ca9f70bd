// Random coloured-text markup into a widget, then a wrapped layout and its glyph coordinates.
// Short inputs are also scanned with std::regex, whose matches the markup scanner must give
// exactly (std::regex recurses per character, so long inputs are left to the scanner alone).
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
    g_dispatcher.poll();
    return 0;
}
