/*
 * Checks that the html nodes under a widget's node follow its child widgets through every
 * reordering call, skipping children that have no node. It also checks that destroying a widget
 * takes its node out of the document and cuts the link in both directions.
 */
#include "html/htmlnode.h"
#include "uitest.h"

using WidgetHtmlNodes = UITest;

namespace {

// The ids of the widgets of a node's children, in node order.
std::string nodeOrder(const UIWidgetPtr& parent)
{
    std::string ids;
    for (const HtmlNodePtr& node : parent->getHtmlNode()->getChildren())
        ids += node->widget ? node->widget->getId() : "?";
    return ids;
}

} // namespace

TEST_F(WidgetHtmlNodes, NodesFollowTheWidgetOrder)
{
    // Links a new widget and a fresh div node to each other.
    const auto onHtml = [this](const std::string& id) {
        const UIWidgetPtr widget = create(id);
        const HtmlNodePtr node = HtmlNode::create();
        node->tag = "div";
        node->widget = widget;
        widget->setHtmlNode(node);
        return widget;
    };
    const UIWidgetPtr parent = onHtml("p");
    const UIWidgetPtr plain = create("x");
    EXPECT_TRUE(parent->isOnHtml());
    EXPECT_FALSE(plain->isOnHtml());
    for (const char* id : {"a", "b", "c"})
        parent->addChild(onHtml(id));
    parent->addChild(plain);
    EXPECT_EQ(nodeOrder(parent), "abc") << "a widget without a node adds none";

    struct Step
    {
        std::function<void()> call;
        const char* nodes;
    };
    const UIWidgetPtr a = parent->getChildById("a"), b = parent->getChildById("b"), c = parent->getChildById("c");
    // moveChildToIndex and insertChild count from 1: a moved to index 2 lands second, and b
    // inserted at 1 comes first.
    for (const Step& step :
         {Step{[&] { parent->lowerChild(c); }, "cab"}, Step{[&] { parent->raiseChild(c); }, "abc"},
          Step{[&] { parent->moveChildToIndex(a, 2); }, "bac"},
          Step{[&] {
                   parent->reorderChildren({c, plain, b, a});
               },
               "cba"},
          Step{[&] { parent->removeChild(b); }, "ca"}, Step{[&] { parent->insertChild(1, b); }, "bca"}}) {
        step.call();
        EXPECT_EQ(nodeOrder(parent), step.nodes);
    }

    // A destroyed widget's node leaves the document and lets go of the widget.
    const HtmlNodePtr node = c->getHtmlNode();
    c->destroy();
    EXPECT_EQ(nodeOrder(parent), "ba");
    // All three links must be empty.
    EXPECT_FALSE(node->getParent() || node->widget || c->getHtmlNode());
}
