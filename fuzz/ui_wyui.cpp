// Loads arbitrary text as wyui style and layout declarations into a headless UI: styles are
// registered, widgets built, restyled by their states and destroyed again. wyui files carry Lua
// ("!" keys): the script state runs interpreted with an instruction limit, so that an
// expression cannot loop for ever.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/wyml/wymldocument.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "limitedlua.h"

namespace {

void setUp()
{
    g_logger.setLevel(Fw::LogFatal);
    startLimitedLua();
    g_lua.runBuffer("UIButton = { create = function() return UIWidget.create() end }", "fuzz");
    g_ui.init();
    g_ui.getRootWidget()->setRect(Rect(0, 0, 800, 600));
    g_ui.setPointerPositionReader([] { return Point(10, 10); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As a style file, then as a layout.
    try {
        for (const WYMLNodePtr& node : WYMLDocument::parse(text, "fuzz.wyui")->children())
            g_ui.importStyleFromWYML(node);
    } catch (const std::exception&) { }
    const UIWidgetPtr& root = g_ui.getRootWidget();
    if (const UIWidgetPtr widget = g_ui.loadUIFromString(text, root)) {
        widget->setRect(Rect(0, 0, 100, 100));
        // Hover, press and release it, so that the condition blocks apply and reset.
        for (const auto type : {Fw::MouseMoveInputEvent, Fw::MousePressInputEvent, Fw::MouseReleaseInputEvent}) {
            InputEvent event;
            event.type = type;
            event.mouseButton = Fw::MouseLeftButton;
            event.mousePosition = Point(10, 10);
            g_ui.inputEvent(event);
        }
        widget->disable();
    }
    g_dispatcher.poll();
    root->destroyChildren();
    g_dispatcher.poll();
    g_ui.clearStyles();
    if (g_lua.stackSize() != 0)
        std::abort();
    return 0;
}
