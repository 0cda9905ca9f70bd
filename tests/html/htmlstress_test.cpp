#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "htmldump.h"
#include "support/stackthread.h"

namespace {

size_t depthOf(const HtmlNodePtr& root)
{
    size_t depth = 0;
    for (HtmlNode* node = root.get(); !node->getChildren().empty(); node = node->getChildren()[0].get())
        ++depth;
    return depth;
}

// The depth of the deepest element below the top node, walked without recursion.
size_t elementDepthOf(const HtmlNodePtr& root)
{
    size_t deepest = 0;
    std::vector<std::pair<const HtmlNode*, size_t>> pending{{root.get(), 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const HtmlNodePtr& child : node->getChildren())
            if (child->isElement())
                pending.emplace_back(child.get(), depth + 1);
    }
    return deepest;
}

// A small stack, where one call per tree level would overflow.
constexpr size_t kSmallStack = 1 << 20;

TEST(HtmlStress, HundredThousandNestedElements)
{
    runOnStackOf(kSmallStack, [] {
        std::string html;
        for (int i = 0; i < 100000; ++i)
            html += "<div class=c>";
        html += "x";
        size_t leftOut = 0;
        HtmlNodePtr root = parseHtml(html, HtmlDefaultMaxDepth, &leftOut);
        // Start tags past the depth limit are left out; the text goes to the deepest element.
        EXPECT_EQ(depthOf(root), HtmlDefaultMaxDepth + 1);
        EXPECT_EQ(leftOut, 100000u - HtmlDefaultMaxDepth);
        EXPECT_EQ(root->getTextContent(), "x");
        const std::string serialised = serializeHtml(root);
        EXPECT_EQ(dumpHtml(parseHtml(serialised)), dumpHtml(root));
        EXPECT_EQ(root->querySelectorAll("div div.c").size(), HtmlDefaultMaxDepth - 1);
        EXPECT_EQ(root->querySelectorAll(".c:empty").size(), 0u);
        EXPECT_EQ(root->querySelectorAll("span div").size(), 0u);
        EXPECT_EQ(root->querySelectorAll("div:has(span)").size(), 0u);
        root.reset();
    });
}

// No element lies deeper than the limit, whatever kind of element would: each left-out start
// tag is counted, and what it held goes to the deepest element. Script and style elements are
// read raw at any depth (their text never becomes elements) and go to the top.
TEST(HtmlStress, TheDepthLimitLeavesOutWhatWouldNestDeeper)
{
    struct Case
    {
        const char* name;
        std::string html;
        size_t maxDepth;
        const char* tree;
        size_t leftOut;
    };
    std::string cells = "<table><tr>";
    for (int i = 0; i < 30000; ++i)
        cells += "<td><b>c";
    const Case cases[] = {
        {"nothing deeper", "<a><b>x</b></a>", 2, "<a><b>x</b></a>", 0},
        {"an element, a void one, a self-closed one", "<a><b><i>x</i><br><p/>y</b>z</a>", 2, "<a><b>xy</b>z</a>", 3},
        {"a limit of 0 counts as 1", "<a><b>x</b></a>", 0, "<a>x</a>", 1},
        {"script and style at the limit", "<a><script><i>s</i></script><style>i{}</style>x</a>", 1,
         "<script><i>s</i></script><style>i{}</style><a>x</a>", 0},
        // Its end tag closes the left-out element, not those built around it.
        {"end tags of left-out elements", "<a><b><i>x</i>y</b>z</a>w", 2, "<a><b>xy</b>z</a>w", 1},
        {"a left-out element closed by a start tag", "<ul><li>1<li>2</ul>3", 1, "<ul>12</ul>3", 2},
    };
    for (const Case& c : cases) {
        size_t leftOut = 99;
        const HtmlNodePtr root = parseHtml(c.html, c.maxDepth, &leftOut);
        EXPECT_EQ(serializeHtml(root), c.tree) << c.name;
        EXPECT_EQ(leftOut, c.leftOut) << c.name;
    }
    runOnStackOf(kSmallStack, [&] {
        size_t leftOut = 0;
        HtmlNodePtr root = parseHtml(cells, 64, &leftOut);
        EXPECT_EQ(elementDepthOf(root), 64u);
        EXPECT_EQ(leftOut, 30000u * 2 + 2 - 64);
        EXPECT_EQ(root->getTextContent(), std::string(30000, 'c'));
        root.reset();
    });
}

TEST(HtmlStress, MillionAmpersands)
{
    const std::string html(1000000, '&');
    const HtmlNodePtr root = parseHtml(html);
    ASSERT_EQ(root->getChildren().size(), 1u);
    EXPECT_EQ(root->getChildren()[0]->text, html);
    const std::string serialised = serializeHtml(root);
    EXPECT_EQ(serialised.size(), html.size() * 5);
    EXPECT_EQ(parseHtml(serialised)->getTextContent(), html);
    EXPECT_EQ(root->querySelectorAll(":nodes").size(), 1u);

    // References that never close, and long numbers, are given up after a few bytes.
    std::string numbers;
    for (int i = 0; i < 100000; ++i)
        numbers += "&#1234567890";
    EXPECT_EQ(decodeHtmlEntities(numbers), numbers);
}

TEST(HtmlStress, DeepTreeBuiltByInsertion)
{
    runOnStackOf(kSmallStack, [] {
        HtmlNodePtr root = parseHtml("");
        HtmlNode* parent = root.get();
        for (int i = 0; i < 20000; ++i) {
            HtmlNodePtr child = HtmlNode::create();
            child->tag = i % 2 ? "b" : "i";
            child->classes.push_back("k");
            if (i == 19999) {
                HtmlNodePtr text = HtmlNode::create();
                text->type = HtmlNodeType::Text;
                text->text = "end";
                child->insertChild(text, 0);
            }
            parent->insertChild(child, 0);
            parent = child.get();
        }
        EXPECT_EQ(root->getTextContent(), "end");
        EXPECT_EQ(serializeHtml(root).size(), 10000u * (3 + 3 + 4 + 4) + 3);
        EXPECT_EQ(root->querySelectorAll("i > b.k").size(), 10000u);
        EXPECT_EQ(root->querySelectorAll("b:first-child:last-child").size(), 10000u);
        EXPECT_EQ(root->getElementsByClassName("k").size(), 20000u);
        HtmlNodePtr middle = root->getElementsByTagName("i")[5000];
        middle->remove();
        EXPECT_EQ(root->getElementsByClassName("k").size(), 10000u);
        root.reset();
        middle.reset();
    });
}

} // namespace
