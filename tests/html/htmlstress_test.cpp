#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "htmldump.h"

namespace {

size_t depthOf(const HtmlNodePtr& root)
{
    size_t depth = 0;
    for (HtmlNode* node = root.get(); !node->getChildren().empty(); node = node->getChildren()[0].get())
        ++depth;
    return depth;
}

// Runs the work on a thread with a small stack, where one call per tree level would overflow.
void onSmallStack(std::function<void()> work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<std::function<void()>*>(arg))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(HtmlStress, HundredThousandNestedElements)
{
    onSmallStack([] {
        std::string html;
        for (int i = 0; i < 100000; ++i)
            html += "<div class=c>";
        html += "x";
        HtmlNodePtr root = parseHtml(html);
        // Start tags past the depth limit become childless elements of the deepest open one.
        EXPECT_EQ(depthOf(root), HtmlMaxOpenElements + 1);
        EXPECT_EQ(root->getTextContent(), "x");
        const std::string serialised = serializeHtml(root);
        EXPECT_EQ(dumpHtml(parseHtml(serialised)), dumpHtml(root));
        EXPECT_EQ(root->querySelectorAll("div div.c").size(), 99999u);
        EXPECT_EQ(root->querySelectorAll(".c:empty").size(), 100000u - HtmlMaxOpenElements);
        EXPECT_EQ(root->querySelectorAll("span div").size(), 0u);
        EXPECT_EQ(root->querySelectorAll("div:has(span)").size(), 0u);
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
    onSmallStack([] {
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
