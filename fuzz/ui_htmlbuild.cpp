// Feeds arbitrary text to g_html on a headless UI with a stub script library: as a whole
// document loaded from a file, then as fragments inserted into one of its widgets, with the
// document helpers and the task queue's drains after each step. The first zero byte splits
// the input: a style sheet before it (a global sheet), the HTML after it. Hooks bind nothing;
// the script state runs interpreted with an instruction limit. Once the loaded document has
// settled, a second drain of the layout and alignment passes must move no widget.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "limitedlua.h"

namespace {

std::filesystem::path g_folder;

void writeFile(const std::string& name, std::string_view contents)
{
    std::ofstream(g_folder / name, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void setUp()
{
    g_logger.setLevel(Fw::LogFatal);
    g_folder = std::filesystem::temp_directory_path() / ("qln_fuzz_htmlbuild_" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_folder / "modules" / "fuzz");
    g_resources.init(nullptr);
    g_resources.addSearchPath(g_folder.string(), true);
    startLimitedLua();
    g_lua.runBuffer(R"(
        calls = 0
        for _, name in ipairs({ '__childFor', 'addOptionFromHtml', '__onHtmlProcessFinished', 'onCreateByHTML',
                                '__scriptHtml', '__applyOrBindHtmlAttribute', 'setVerticalScrollBar' }) do
          UIWidget[name] = function() calls = calls + 1 end
        end
        UIRadioGroup = { create = function()
          local group = UIWidget.create()
          group.addWidget = function() calls = calls + 1 end
          return group
        end }
        UIScrollBar = { create = function() return UIWidget.create() end }
    )",
                    "fuzz");
    g_ui.init();
    g_ui.getRootWidget()->setRect(Rect(0, 0, 800, 600));
    for (const char* style :
         {"UIHTML < UIWidget", "div < UIHTML", "p < UIHTML", "select < UIHTML", "QtComboBox < UIHTML",
          "QtCheckBox < UIHTML", "TextEdit < UIHTML", "VerticalScrollBar < UIScrollBar"})
        g_ui.importStyleFromWYML(WYMLDocument::parse(style, "fuzz.wyui")->childAt(0));
}

void collectWidgets(const HtmlNodePtr& node, std::vector<UIWidgetPtr>& widgets)
{
    if (node->widget && !node->widget->isDestroyed())
        widgets.push_back(node->widget);
    for (const HtmlNodePtr& child : node->getChildren())
        collectWidgets(child, widgets);
}

std::vector<Rect> rectsOf(const std::vector<UIWidgetPtr>& widgets)
{
    std::vector<Rect> rects;
    for (const UIWidgetPtr& widget : widgets)
        rects.push_back(widget->isDestroyed() ? Rect() : widget->getRect());
    return rects;
}

// Once the page has settled (a poll moves nothing; work beyond a poll's rounds waits for the
// next one), drains both passes once more for every widget of the document: that must move
// nothing either.
void drainAgain(uint32_t id)
{
    const HtmlDocument* document = g_html.getDocument(id);
    if (!document)
        return;
    std::vector<UIWidgetPtr> widgets;
    collectWidgets(document->root, widgets);
    std::vector<Rect> before = rectsOf(widgets);
    bool settled = false;
    for (int poll = 0; poll < 16 && !settled; ++poll) {
        g_dispatcher.poll();
        std::vector<Rect> after = rectsOf(widgets);
        settled = after == before;
        before = std::move(after);
    }
    for (const UIWidgetPtr& widget : widgets) {
        widget->scheduleHtmlTask(PropHtmlLayoutTask);
        widget->scheduleHtmlTask(PropHtmlAlignmentTask);
    }
    g_dispatcher.poll();
    if (settled && rectsOf(widgets) != before)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view css = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view html = split == std::string_view::npos ? input : input.substr(split + 1);

    const UIWidgetPtr& root = g_ui.getRootWidget();
    try {
        writeFile("global.css", css);
        g_html.addGlobalStyle("/global.css");
        writeFile("modules/fuzz/page.html", html);
        const uint32_t id = g_html.load("fuzz", "page.html", root);
        g_dispatcher.poll();
        drainAgain(id);
        if (const UIWidgetPtr top = g_html.getRootWidget(id)) {
            const std::string text(html);
            top->append(text);
            top->prepend(text);
            top->insert(2, text);
            g_dispatcher.poll();
            for (const UIWidgetPtr& widget : top->querySelectorAll("*"))
                if (!widget->isDestroyed())
                    widget->setHtmlOverflow(css::Overflow::Scroll);
            top->remove("p, div > *");
            top->html(text);
            g_dispatcher.poll();
        }
        g_html.destroy(id);
    } catch (const std::exception&) { }
    g_dispatcher.poll();
    // Each input starts from an empty UI and no global sheet.
    g_html.terminate();
    for (const UIWidgetPtr& child : UIWidgetList(root->getChildren()))
        child->destroy();
    g_dispatcher.poll();
    return 0;
}
