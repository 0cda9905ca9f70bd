#pragma once

#include <memory>
#include <string>

#include "core/wyml/wymldocument.h"
#include "graphics/fontfixture.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "ui/uitextedit.h"
#include "uidrawtest.h"

// Text edits under a watched "form" widget, with a font whose every glyph (the space too) is
// 10 x 10 pixels without spacing: a line of n bytes is 10 n wide, line k starts at y 10 k.
// Keys and text reach the edit through g_ui, so routing, the script's "onKeyPress" and the
// edit's own key table act together; a key the edit leaves unhandled reaches the form's
// handler, which notes it.
class TextEditTest : public UIDrawTest
{
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        g_lua.registerClass<UITextEdit, UIWidget>();
        GlyphSheet sheet({10, 10}, 16);
        BitmapFontMetrics metrics;
        metrics.glyphSize = {10, 10};
        metrics.height = 10;
        metrics.spaceWidth = 10;
        metrics.fixedGlyphWidth = 10;
        font = makeFont(metrics, &sheet, std::make_shared<Texture>(std::make_shared<Image>(sheet.size)));
        g_fonts.setDefaultWidgetFont(font);
        form = place("form", Rect(0, 0, 400, 300));
        run("areaUpdates = {}");
    }

    void TearDown() override
    {
        g_fonts.setDefaultWidgetFont(nullptr);
        UIDrawTest::TearDown();
    }

    // A focused edit inside the form at the rectangle.
    UITextEditPtr edit(const Rect& rect, const std::string& text = "")
    {
        auto e = std::make_shared<UITextEdit>();
        made.push_back(e);
        e->setId("edit");
        form->addChild(e);
        e->setRect(rect);
        e->setText(text);
        form->focus();
        e->focus();
        takeEvents();
        return e;
    }

    void key(Fw::Key code, int32_t modifiers = Fw::KeyboardNoModifier)
    {
        InputEvent event;
        event.type = Fw::KeyPressInputEvent;
        event.keyCode = code;
        event.keyboardModifiers = modifiers;
        g_ui.inputEvent(event);
    }

    void type(const std::string& text)
    {
        for (const char c : text) {
            InputEvent event;
            event.type = Fw::KeyTextInputEvent;
            event.keyText = std::string(1, c);
            g_ui.inputEvent(event);
        }
    }

    // True when the key reached the edit and the edit kept it.
    bool handled(Fw::Key code, int32_t modifiers = Fw::KeyboardNoModifier)
    {
        takeEvents();
        key(code, modifiers);
        return takeEvents().find("form.onKeyPress") == std::string::npos;
    }

    static void apply(const UIWidgetPtr& w, const std::string& keys)
    {
        w->applyStyle(WYMLDocument::parse("W < UIWidget\n  " + keys + "\n", "/test.wyui")->childAt(0));
    }

    std::shared_ptr<BitmapFont> font;
    UIWidgetPtr form;
};
