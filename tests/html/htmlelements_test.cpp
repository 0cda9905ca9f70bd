/*
 * Tests how each kind of element is built into widgets and script calls. The cases cover which
 * style a tag or input type gets, and how select options, radio names, repeated children and
 * images are handed to the script's hooks. They also cover which attributes reach
 * `__applyOrBindHtmlAttribute` and under what names, and how text widgets, class styles and the
 * layout attribute come out. `takeHooks(name)` gives one line per noted call, holding the widget's
 * id and the call's arguments.
 */
#include "htmlbuildtest.h"

namespace {

using HtmlElementsTest = HtmlBuildTest;

TEST_F(HtmlElementsTest, ASelectHandsItsOptionsToTheScriptInsteadOfBuildingThem)
{
    const uint32_t id = load("<html><select id='s'><option value='1'>One</option><option value='2'>Two</option>"
                             "</select></html>");
    const UIWidgetPtr select = find(id, "select");
    // A select becomes a combo box with no child widgets; its options arrive only through
    // `addOptionFromHtml`.
    EXPECT_EQ(select->getStyleName(), "QtComboBox");
    EXPECT_EQ(select->getChildCount(), 0);
    EXPECT_EQ(takeHooks("addOptionFromHtml"), "s(One, 1)\ns(Two, 2)");
}

TEST_F(HtmlElementsTest, ElementsGetTheStyleOfTheirKind)
{
    // Input types are matched case by case: "CHECKBOX" gets the same style as a plain input. A tag
    // with no style of its own, such as article, gets UIHTML.
    const std::pair<const char*, const char*> cases[] = {
        {"<input>", "TextEdit"},
        {"<input type='CHECKBOX'>", "TextEdit"},
        {"<input type='checkbox'>", "QtCheckBox"},
        {"<input type='radio'>", "QtCheckBox"},
        {"<input type='password'>", "TextEdit"},
        {"<textarea>x</textarea>", "MultilineTextEdit"},
        {"<hr>", "HorizontalSeparator"},
        {"<div></div>", "div"},
        {"<article></article>", "UIHTML"},
    };
    for (const auto& [html, style] : cases) {
        const uint32_t id = load(std::string("<html>") + html + "</html>");
        EXPECT_EQ(g_html.getRootWidget(id)->getStyleName(), style) << html;
        g_html.destroy(id);
    }
}

TEST_F(HtmlElementsTest, RadiosOfOneNameShareOneGroup)
{
    load("<html><input type='radio' name='g' id='a'><div><input type='radio' name='g' id='b'></div>"
         "<input type='radio' id='c'></html>");
    const std::string hooks = takeHooks();
    EXPECT_NE(hooks.find("UIRadioGroup.create\ngroup1:addWidget(a)"), std::string::npos) << hooks;
    EXPECT_NE(hooks.find("group1:addWidget(b)"), std::string::npos) << hooks;
    // Only the first radio named "g" creates a group; b joins that same group. c has no name and
    // joins none.
    EXPECT_EQ(hooks.find("UIRadioGroup.create", hooks.find("addWidget(a)")), std::string::npos) << hooks;
    EXPECT_EQ(hooks.find("addWidget(c)"), std::string::npos) << hooks;
}

TEST_F(HtmlElementsTest, ARadioGroupThatCannotBeMadeIsReportedAndJoinedByNone)
{
    // `create` is replaced by one that returns nothing, so each of the two radios warns once and
    // none is added to a group.
    run("UIRadioGroup = { create = function() table.insert(hooks, 'UIRadioGroup.create') end }");
    log.expect(Fw::LogWarning, "UIRadioGroup.create gave no group for the radio group 'g'", 2);
    load("<html><input type='radio' name='g' id='a'><input type='radio' name='g' id='b'></html>");
    EXPECT_EQ(takeHooks("addWidget"), "");
}

TEST_F(HtmlElementsTest, TheProgramsOwnAttributesNeverReachTheHook)
{
    load("<html><div id='d' onclick='f()' anchor='x' style='color: red' *for='i in t' title='t' value='v'>"
         "</div></html>");
    // "*for" on an element without an HTML parent is built, and its attribute skipped.
    EXPECT_EQ(takeHooks("__applyOrBindHtmlAttribute"), "d(title, t, false, test)\nd(text, v, false, test)");
}

TEST_F(HtmlElementsTest, ValueKeepsItsNameOnlyOnCheckBoxAndComboBoxStyles)
{
    // Declares CheckBox and ComboBox styles, both derived from UIHTML, so that those tags can be
    // built here.
    writeFile("styles/boxes.wyui", "CheckBox < UIHTML\nComboBox < UIHTML\n");
    ASSERT_TRUE(g_ui.importStyle("/styles/boxes.wyui"));
    load("<html><CheckBox id='c' value='1' *value='x'></CheckBox><ComboBox id='o' value='2'></ComboBox>"
         "<div id='d' *value='y'></div></html>");
    // On those two styles "value" and "*value" keep their names, while on a div "*value" is passed
    // as "*text".
    EXPECT_EQ(
        takeHooks("__applyOrBindHtmlAttribute"),
        "c(value, 1, false, test)\nc(*value, x, false, test)\no(value, 2, false, test)\nd(*text, y, false, test)");
}

TEST_F(HtmlElementsTest, AnImageHandsItsAttributesOnAsImageKeys)
{
    load("<html><img id='i' src='a.png' width='10' smooth='true' alt='x'><div id='d' width='10' color='red'></div>"
         "</html>");
    // Of the img's attributes, src, width and smooth gain an "image-" name and alt passes as it
    // is. On a div, width keeps its name, and color is the only one passed with `true` as its
    // third argument.
    EXPECT_EQ(takeHooks("__applyOrBindHtmlAttribute"),
              "i(image-source, a.png, false, test)\ni(image-width, 10, false, test)\n"
              "i(image-smooth, true, false, test)\ni(alt, x, false, test)\n"
              "d(width, 10, false, test)\nd(color, red, true, test)");
}

TEST_F(HtmlElementsTest, TextWidgetsArePhantomUnfocusableAndTopLeft)
{
    const uint32_t id = load("<html><p id='p'>Hello <b>{{name}}</b></p></html>");
    // The text before the b element becomes its own widget, and the trailing space is dropped from
    // "Hello".
    const UIWidgetPtr text = find(id, "p")->getChildren().at(0);
    EXPECT_TRUE(text->isPhantom());
    EXPECT_FALSE(text->isFocusable());
    EXPECT_EQ(text->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(text->getText(), "Hello");
    EXPECT_EQ(text->getStyleName(), "UIHTML");
    const std::string hooks = takeHooks("__applyOrBindHtmlAttribute");
    // The `{{name}}` expression becomes a "*text" binding to "name" on the text widget inside b.
    EXPECT_NE(hooks.find("<UIHTML>(*text, name, false, test)"), std::string::npos) << hooks;
}

TEST_F(HtmlElementsTest, ARepeatedChildGoesToItsParentsScriptWithoutItsForAttribute)
{
    // Installs a `__childFor` that only notes its arguments, so the test can read what the
    // repeated element passes on.
    run("function UIWidget:__childFor(module, expression, html, count) note(self, '__childFor', module, expression, "
        "html, count) end");
    const uint32_t id =
        load("<html><div id='list'><p>a</p><p *for='item in items' class='x'>{{item}}</p></div></html>");
    // The list receives the p's HTML without its `*for` attribute and with its other attributes
    // kept. The repeated p itself is not built, so only the first p becomes a child.
    EXPECT_EQ(takeHooks("__childFor"), "list(test, item in items, <p class=\"x\">{{item}}</p>, 1)");
    EXPECT_EQ(find(id, "#list")->getChildCount(), 1);
}

TEST_F(HtmlElementsTest, ClassStylesMergeInOrderAfterTheCss)
{
    const uint32_t id =
        load("<style>div { width: 5px; height: 7px }</style><html><div class='wide  tall nostyle'></div>"
             "<p class='tall wide'></p></html>");
    const UIWidgetPtr div = find(id, "div");
    // The class styles from the fixture override the sheet's 5px and 7px. The div and the p name
    // wide and tall in opposite orders and end up with different widths, so the order of the
    // classes decides which values win.
    EXPECT_EQ(styleValue(div, "width"), "50");
    EXPECT_EQ(styleValue(div, "height"), "30");
    EXPECT_EQ(styleValue(find(id, "p"), "width"), "40");
}

TEST_F(HtmlElementsTest, TheLayoutAttributeBecomesALayoutNode)
{
    const uint32_t id = load("<html><div layout='type: verticalBox; spacing: 4'></div></html>");
    // The layout attribute is read as "key: value" pairs separated by ";", and each pair becomes a
    // child of the style's layout node.
    const WYMLNodePtr layout = find(id, "div")->getStyle()->get("layout");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->get("type")->rawValue(), "verticalBox");
    EXPECT_EQ(layout->get("spacing")->rawValue(), "4");
}

} // namespace
