#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/wyml/wymlnode.h"
#include "html/htmlmanager.h"
#include "ui/uitest.h"

// `count` copies of `text` end to end: the markup of pages of many alike elements.
inline std::string repeat(std::string_view text, int count)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Documents built by g_html under the UI root, with a small set of widget styles and a stub
// script library whose hooks note each call with its arguments, in order, in `hooks`.
//
// A widget is named in the notes by its id when it has one of its own (an "id" attribute), else
// by its style name in angle brackets ("<UIHTML>" for a text).
class HtmlBuildTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.bindClassMemberFn<UIWidget>("getStyleName", &UIWidget::getStyleName);
        g_lua.bindClassMemberFn<UIWidget>("getHtmlId", &UIWidget::getHtmlId);
        g_lua.bindClassMemberFn<UIWidget>("getText", &UIWidget::getText);
        g_lua.bindClassMemberFn<UIWidget>("setId", &UIWidget::setId);
        g_lua.bindClassMemberFn<UIWidget>("destroy", &UIWidget::destroy);
        g_lua.bindClassMemberFn<UIWidget>("isDestroyed", &UIWidget::isDestroyed);
        g_ui.init();
        root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 800, 600));
        writeFile("styles/html.wyui", R"(UIHTML < UIWidget
div < UIHTML
p < UIHTML
span < UIHTML
b < UIHTML
a < UIHTML
img < UIHTML
button < UIHTML
QtCheckBox < UIHTML
TextEdit < UIHTML
MultilineTextEdit < UIHTML
QtComboBox < UIHTML
HorizontalSeparator < UIHTML
VerticalScrollBar < UIWidget
CheckBox < UIHTML
wide < UIWidget
  width: 40
tall < UIWidget
  height: 30
  width: 50
)");
        ASSERT_TRUE(g_ui.importStyle("/styles/html.wyui"));
        run(R"(
            hooks = {}
            function describe(v)
              if type(v) == 'userdata' then
                local id = v:getId()
                if id:match('^widget%d+$') or id:match('^html_%d+$') then return '<' .. v:getStyleName() .. '>' end
                return id
              end
              if type(v) == 'table' then
                local keys = {}
                for k, x in pairs(v) do table.insert(keys, k .. '=' .. describe(x)) end
                table.sort(keys)
                return '{' .. table.concat(keys, ',') .. '}'
              end
              return tostring(v)
            end
            function note(self, name, ...)
              local parts = {}
              for i = 1, select('#', ...) do table.insert(parts, describe((select(i, ...)))) end
              table.insert(hooks, describe(self) .. ':' .. name .. '(' .. table.concat(parts, ', ') .. ')')
            end
            for _, name in ipairs({ '__childFor', 'addOptionFromHtml', '__onHtmlProcessFinished', 'onCreateByHTML',
                                    '__scriptHtml', 'setVerticalScrollBar', 'setStep', 'setPixelsScroll' }) do
              UIWidget[name] = function(self, ...) note(self, name, ...) end
            end
            -- The element's HTML is left out of the notes: it is checked where it matters.
            function UIWidget:__applyOrBindHtmlAttribute(name, value, inherited, module, html)
              note(self, '__applyOrBindHtmlAttribute', name, value, inherited, module)
            end
            groups = 0
            UIRadioGroup = {
              create = function()
                groups = groups + 1
                local group = UIWidget.create()
                group:setId('group' .. groups)
                group.addWidget = function(self, w) note(self, 'addWidget', w) end
                table.insert(hooks, 'UIRadioGroup.create')
                return group
              end
            }
        )");
        log.check();
    }

    void TearDown() override
    {
        g_ui.terminate();
        UITest::TearDown();
    }

    // Writes "/modules/test/<name>" and loads it under `parent` (the root when null).
    uint32_t load(const std::string& html, const std::string& name = "page.html", const UIWidgetPtr& parent = nullptr)
    {
        writeFile("modules/test/" + name, html);
        return g_html.load("test", name, parent);
    }

    // The hook notes since the last call, one per line.
    std::string takeHooks()
    {
        const std::string noted = eval<std::string>("table.concat(hooks, '\\n')");
        run("hooks = {}");
        return noted;
    }

    // The notes of one hook only, without the hook's name: "self(args)" per line.
    std::string takeHooks(const std::string& name)
    {
        std::string out;
        const std::string all = takeHooks();
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = std::min(all.find('\n', start), all.size());
            const std::string line = all.substr(start, end - start);
            const std::string marker = ":" + name + "(";
            if (const size_t at = line.find(marker); at != std::string::npos)
                out += (out.empty() ? "" : "\n") + line.substr(0, at) + line.substr(at + marker.size() - 1);
            start = end + 1;
        }
        return out;
    }

    // The widget of the first element that matches, searched from the document's html element.
    static UIWidgetPtr find(uint32_t id, const std::string& selector)
    {
        const HtmlDocument* document = g_html.getDocument(id);
        if (!document)
            return nullptr;
        const HtmlNodePtr node = document->root->querySelector(selector);
        return node ? node->widget : nullptr;
    }

    // The value of a plain key of the widget's style, or of a key in one of its condition blocks.
    static std::string styleValue(const UIWidgetPtr& widget, const std::string& key, const std::string& block = "")
    {
        WYMLNodePtr node = widget->getStyle();
        if (node && !block.empty())
            node = node->get(block);
        const WYMLNodePtr value = node ? node->get(key) : nullptr;
        return value ? value->rawValue() : "(none)";
    }

    UIWidgetPtr root;
};
