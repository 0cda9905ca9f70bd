// Random key presses, typed text and clicks into three text edits: a hidden one, a wrapped one
// and a multi-line one. After every event the index maps, the cursor and the selection must lie
// inside the texts, and the hidden field must show asterisks only.
//
// Each event takes bytes of the input: an opcode, then its arguments.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "ui/uitextedit.h"

namespace {

void setUp()
{
    g_logger.setLevel(Fw::LogFatal);
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    g_lua.registerClass<UITextEdit, UIWidget>();
    BitmapFontMetrics metrics;
    metrics.glyphSize = {6, 8};
    metrics.height = 8;
    metrics.fixedGlyphWidth = 5;
    auto font = std::make_shared<BitmapFont>("fuzz");
    font->setup(metrics, nullptr, Size(96, 128), Size(96, 128), nullptr);
    g_fonts.setDefaultWidgetFont(font);
}

void check(const UITextEdit& e)
{
    const auto length = static_cast<int32_t>(e.getText().size());
    const auto shown = static_cast<int32_t>(e.getDisplayedText().size());
    const auto& s2d = e.getSourceToDisplay();
    const auto& d2s = e.getDisplayToSource();
    if (!s2d.empty() && (s2d.size() != static_cast<size_t>(length) + 1 || d2s.size() != static_cast<size_t>(shown) + 1))
        std::abort();
    for (size_t k = 0; k < s2d.size(); ++k)
        if (s2d[k] < 0 || s2d[k] > shown || (k > 0 && s2d[k] < s2d[k - 1]))
            std::abort();
    for (size_t k = 0; k < d2s.size(); ++k)
        if (d2s[k] < 0 || d2s[k] > length || (k > 0 && d2s[k] < d2s[k - 1]))
            std::abort();
    if (e.getCursorPos() < 0 || e.getCursorPos() > length)
        std::abort();
    if (e.getSelectionStart() < 0 || e.getSelectionStart() > e.getSelectionEnd() || e.getSelectionEnd() > length)
        std::abort();
    if (e.isTextHidden() && e.getDisplayedText().find_first_not_of('*') != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;

    std::shared_ptr<UITextEdit> edits[3];
    for (auto& e : edits)
        e = std::make_shared<UITextEdit>();
    edits[0]->setRect(Rect(0, 0, 80, 12));
    edits[0]->setTextHidden(true);
    edits[1]->setRect(Rect(0, 20, 40, 60));
    edits[1]->setMultiline(true);
    edits[1]->setTextWrap(true);
    edits[2]->setRect(Rect(50, 20, 60, 30));
    edits[2]->setMultiline(true);

    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = next();
        UITextEdit& e = *edits[op % 3];
        switch ((op / 3) % 6) {
        case 0: {
            // A key with its modifiers (Ctrl, Alt, Shift bits).
            const auto key = static_cast<Fw::Key>(next() % 128);
            e.onKeyPress(key, next() & 7, 0);
            break;
        }
        case 1: {
            const std::string text(1, static_cast<char>(next()));
            e.onKeyText(text);
            break;
        }
        case 2: {
            // A pasted run of up to 15 bytes.
            const size_t n = next() % 16;
            std::string text;
            for (size_t k = 0; k < n && at < size; ++k)
                text += static_cast<char>(next());
            e.paste(text);
            break;
        }
        case 3: {
            const Point p(next() - 20, next() - 20);
            e.onMousePress(p, Fw::MouseLeftButton);
            if (next() & 1)
                e.onDoubleClick(p);
            break;
        }
        case 4: e.setSelection(static_cast<int8_t>(next()), static_cast<int8_t>(next())); break;
        default:
            e.setMaxLength(next() % 64);
            if (e.getText().size() > 512)
                e.setText(e.getText().substr(0, 256));
            break;
        }
        check(e);
    }
    for (auto& e : edits)
        e->destroy();
    g_dispatcher.poll();
    // Copies go to the window's thread, which a fuzz run does not have.
    g_windowDispatcher.poll();
    return 0;
}
