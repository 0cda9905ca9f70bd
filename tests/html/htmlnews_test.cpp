// The news document of the login module, built with the project's HTML styles and the stub
// library: the widget tree and the hook calls match the dump kept in tests/html/data.
#include <fstream>
#include <regex>
#include <sstream>

#include "htmlbuildtest.h"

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

} // namespace
