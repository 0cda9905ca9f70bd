// The news document of the login module, built with the project's HTML styles and the stub
// library: the widget tree and the hook calls match the dump kept in tests/html/data.
#include <fstream>
#include <regex>
#include <sstream>

#include "htmllayouttest.h"

namespace {

std::string readSourceFile(const std::string& path)
{
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One line per widget: its depth, style name, own id (when the element has one) and text.
void dump(const UIWidgetPtr& widget, int depth, std::string& out)
{
    out += std::string(depth * 2, ' ') + widget->getStyleName();
    if (widget->getHtmlNode() && widget->getHtmlNode()->hasAttribute("id"))
        out += " #" + widget->getId();
    if (!widget->getText().empty())
        out += " \"" + widget->getText() + "\"";
    out += "\n";
    for (const UIWidgetPtr& child : widget->getChildren())
        dump(child, depth + 1, out);
}

// The styles without the keys that need fonts and images, which need the graphics layer.
std::string withoutGraphics(const std::string& styles)
{
    std::istringstream in(styles);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.find("font:") != std::string::npos || line.find("image-") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

// The html ids counted from the first widget of the document, which is "html_1".
std::string relativeHtmlIds(const std::string& text, int first)
{
    std::string out;
    const std::regex id("html_([0-9]+)");
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        out += "html_" + std::to_string(std::stoi((*it)[1].str()) - first + 1);
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

using HtmlNewsTest = HtmlBuildTest;

TEST_F(HtmlNewsTest, TheNewsPanelMatchesItsDump)
{
    writeFile("styles/data-html.wyui", withoutGraphics(readSourceFile("data/styles/html.wyui")));
    ASSERT_TRUE(g_ui.importStyle("/styles/data-html.wyui"));
    writeFile("modules/login/news.html", readSourceFile("data/modules/login/news.html"));
    writeFile("modules/login/news.css", readSourceFile("data/modules/login/news.css"));
    const UIWidgetPtr panel = create("newsPanel");
    root->addChild(panel);
    const uint32_t id = g_html.load("login", "news.html", panel);
    ASSERT_NE(id, 0u);

    std::string out;
    dump(panel->getChildren().at(0), 0, out);
    out += "--\n" + takeHooks() + "\n";
    out = relativeHtmlIds(out, std::stoi(panel->getChildren().at(0)->getHtmlId().substr(5)));
    const std::string expected = readSourceFile("tests/html/data/news_dump.txt");
    EXPECT_EQ(out, expected);
    if (out != expected && std::getenv("QLN_WRITE_DUMPS"))
        std::ofstream(std::string(QLN_SOURCE_DIR) + "/tests/html/data/news_dump.txt", std::ios::binary) << out;
    g_html.destroy(id);
}

using HtmlNewsLayoutTest = HtmlLayoutTest;

// The page in the login's panel, every glyph 10 px wide: laid out, then the panel widened as
// the login module does when the screen grows.
TEST_F(HtmlNewsLayoutTest, TheNewsReflowsWithItsPanel)
{
    writeFile("styles/data-html.wyui", withoutGraphics(readSourceFile("data/styles/html.wyui")));
    ASSERT_TRUE(g_ui.importStyle("/styles/data-html.wyui"));
    writeFile("modules/login/news.html", readSourceFile("data/modules/login/news.html"));
    writeFile("modules/login/news.css", readSourceFile("data/modules/login/news.css"));
    const UIWidgetPtr panel = create("newsPanel");
    root->addChild(panel);
    panel->setRect(Rect(8, 8, 234, 200));
    const uint32_t id = g_html.load("login", "news.html", panel);
    ASSERT_NE(id, 0u);
    poll();

    const UIWidgetPtr news = find(id, "#news");
    EXPECT_EQ(rectText(news->getRect()), "8 8 234 " + std::to_string(news->getHeight()));
    EXPECT_EQ(find(id, "#newsTitle")->getRect(), Rect(14, 14, 222, 10));
    const UIWidgetPtr entry = find(id, "p");
    EXPECT_EQ(entry->getWidth(), 222);
    EXPECT_EQ(entry->getHeight(), 30) << "48 glyphs wrap into three lines of 22";
    // 90 + 8 + 130 does not fit in 222: the second link starts a new line, the third joins it.
    const UIWidgetPtr more = find(id, "#newsMore");
    const UIWidgetPtr notes = find(id, "#newsNotes");
    const UIWidgetPtr forum = find(id, "#newsForum");
    EXPECT_EQ(more->getRect(), Rect(14, more->getY(), 90, 10));
    EXPECT_EQ(notes->getRect(), Rect(14, more->getY() + 12, 130, 10));
    EXPECT_EQ(forum->getRect(), Rect(14 + 130 + 8, notes->getY(), 50, 10));
    EXPECT_GT(more->getY(), entry->getRect().bottom());
    EXPECT_GE(news->getRect().bottom(), notes->getRect().bottom());
    expectStableRelayout(id);

    panel->setRect(Rect(8, 8, 400, 200));
    g_html.getRootWidget(id)->setWidth("100%");
    poll();
    EXPECT_EQ(entry->getWidth(), 388);
    EXPECT_EQ(entry->getHeight(), 20);
    EXPECT_EQ(notes->getY(), more->getY()) << "one line of links";
    EXPECT_EQ(forum->getY(), more->getY());
    EXPECT_EQ(notes->getX(), more->getRect().right() + 1 + 8);
    g_html.destroy(id);
}

} // namespace
