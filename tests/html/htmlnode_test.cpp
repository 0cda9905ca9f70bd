/*
 * Unit tests for the HTML node tree. They cover attribute and style lookup, cached alignment
 * keywords, text content, and child insertion, moves and removal. They also check the sibling
 * links and the per-tree id, class and tag indexes those changes must keep in step, plus ownership
 * failures, the widget hook, and serialization round trips. Trees come either from the element()
 * helper or from parseHtml. Results are compared as strings through names(), and links are checked
 * with expectLinked().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "htmldump.h"
#include "ui/uisiblingwork.h"

namespace {

// Builds a detached node with the given tag. An empty id sets no attribute, so names() falls back
// to the tag for it.
HtmlNodePtr element(const std::string& tag, const std::string& id = {})
{
    HtmlNodePtr node = HtmlNode::create();
    node->tag = tag;
    if (!id.empty())
        node->setAttribute("id", id);
    return node;
}

// The ids (or tags) of the nodes, space-separated.
std::string names(const HtmlNodeList& nodes)
{
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty())
            out += ' ';
        const std::string& id = node->getAttribute("id");
        // A node with id "a" gives "a", and an id-less <li> gives "li", so the list [li#a, li]
        // reads "a li".
        out += id.empty() ? node->tag : id;
    }
    return out;
}

// Checks that sibling links agree with the child list.
void expectLinked(const HtmlNodePtr& parent)
{
    const auto& children = parent->getChildren();
    // For three children, child 0 must have a null previous sibling, child 2 a null next sibling,
    // and every child must point back to the parent.
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i]->getParent(), parent);
        EXPECT_EQ(children[i]->getPreviousSibling(), i > 0 ? children[i - 1] : nullptr) << "child " << i;
        EXPECT_EQ(children[i]->getNextSibling(), i + 1 < children.size() ? children[i + 1] : nullptr) << "child " << i;
    }
}

TEST(HtmlNode, NewNodeIsADetachedElement)
{
    const HtmlNodePtr node = HtmlNode::create();
    EXPECT_EQ(node->type, HtmlNodeType::Element);
    EXPECT_TRUE(node->tag.empty());
    EXPECT_FALSE(node->hovered || node->focused || node->active || node->isExpression || node->htmlProcessed);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(node->widget, nullptr);
    // Element and type indexes are 1-based, so a lone detached node counts as the first of its
    // kind.
    EXPECT_EQ(node->getElementIndex(), 1);
    EXPECT_EQ(node->getTypeIndex(), 1);
}

TEST(HtmlNode, AttributeNamesIgnoreLetterCase)
{
    const HtmlNodePtr node = HtmlNode::create();
    // Setting "data-x" later replaces this entry rather than adding one, which is why the
    // attribute count stays at 2.
    node->setAttribute("Data-X", "Value");
    // An empty value still counts as present for hasAttribute, while a missing name reads back as
    // "".
    node->setAttribute("empty", "");
    EXPECT_EQ(node->getAttribute("DATA-x"), "Value");
    EXPECT_TRUE(node->hasAttribute("EMPTY"));
    EXPECT_FALSE(node->hasAttribute("missing"));
    EXPECT_EQ(node->getAttribute("missing"), "");
    node->setAttribute("data-x", "Other");
    EXPECT_EQ(node->attributes.size(), 2u);
    EXPECT_EQ(node->getAttribute("data-x"), "Other");
    // removeAttribute returns true only when an entry was actually removed, so the second call
    // returns false.
    EXPECT_TRUE(node->removeAttribute("DATA-X"));
    EXPECT_FALSE(node->removeAttribute("data-x"));
    EXPECT_FALSE(node->hasAttribute("data-x"));
}

TEST(HtmlNode, StyleValuePrefersTheInlineStyle)
{
    const HtmlNodePtr node = HtmlNode::create();
    // With no styles ever touched, findStyles() is null and every lookup yields "".
    EXPECT_EQ(node->getStyleValue("color"), "");
    EXPECT_EQ(node->findStyles(), nullptr);
    // Only the first field, the value, matters to these lookups.
    node->styles().stateStyles["styles"]["color"] = {"red", "", false};
    EXPECT_EQ(node->getStyleValue("color"), "red");
    node->styles().inlineStyle["color"] = "blue";
    EXPECT_EQ(node->getStyleValue("color"), "blue");
    // Unlike attribute names, style names are matched with their exact case, so "Color" finds
    // nothing.
    EXPECT_EQ(node->getStyleValue("Color"), "");
    EXPECT_EQ(node->getStyleValue("width"), "");
}

TEST(HtmlNode, InheritingTheTextFollowsEveryChangeOfTheStyles)
{
    const HtmlNodePtr node = HtmlNode::create();
    EXPECT_FALSE(node->inheritsText());
    node->styles().stateStyles["styles"]["inherit-text"] = {"true", "", false};
    EXPECT_TRUE(node->inheritsText());
    // Asking twice checks that a kept answer stays stable until the styles change.
    EXPECT_TRUE(node->inheritsText());
    node->styles().inlineStyle["inherit-text"] = "false"; // the inline style comes first
    EXPECT_FALSE(node->inheritsText());
    node->styles().inlineStyle.clear();
    EXPECT_TRUE(node->inheritsText());
    node->styles().stateStyles["styles"].erase("inherit-text");
    EXPECT_FALSE(node->inheritsText());
}

// The keywords are read once and kept: every change made through styles() must reach them, and
// only the exact values the alignment pass tells apart become keywords.
TEST(HtmlNode, AlignmentKeywordsFollowEveryChangeOfTheStyles)
{
    using K = HtmlAlignKeyword;
    const HtmlNodePtr node = HtmlNode::create();
    // Reads all three keywords through alignStyles() on every call, so each check sees whatever
    // the node holds after the latest change.
    const auto keywords = [&] {
        const HtmlAlignStyles& styles = node->alignStyles();
        return std::vector<K>{styles.textAlign, styles.verticalAlign, styles.alignItems};
    };
    EXPECT_EQ(keywords(), (std::vector<K>{K::Unset, K::Unset, K::Unset}));
    // Only the exact lowercase words become keywords. Other casing, other words or leading spaces
    // give Other, and an empty value gives Unset.
    const struct
    {
        const char* value;
        K keyword;
    } cases[] = {{"center", K::Center}, {"right", K::Right}, {"middle", K::Middle}, {"bottom", K::Bottom},
                 {"Center", K::Other},  {"left", K::Other},  {" right", K::Other},  {"", K::Unset}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        node->styles().stateStyles["styles"]["vertical-align"] = {entry.value, "", false};
        EXPECT_EQ(keywords(), (std::vector<K>{K::Unset, entry.keyword, K::Unset}));
    }
    // A value under the "$hover" state still sets text-align, so keywords are not read only from
    // "styles".
    node->styles().stateStyles["$hover"]["text-align"] = {"right", "", false};
    node->styles().inlineStyle["align-items"] = "center";
    EXPECT_EQ(keywords(), (std::vector<K>{K::Right, K::Unset, K::Center}));
    node->styles().inlineStyle["text-align"] = "center"; // the inline style comes first
    EXPECT_EQ(keywords(), (std::vector<K>{K::Center, K::Unset, K::Center}));
    node->styles().inlineStyle.clear();
    // Clearing the inline style drops align-items to Unset and lets text-align fall back to the
    // "$hover" value. vertical-align stays Unset because the last case set it to "".
    EXPECT_EQ(keywords(), (std::vector<K>{K::Right, K::Unset, K::Unset}));
}

TEST(HtmlNode, TextContentPutsTheOwnTextFirst)
{
    const HtmlNodePtr root = parseHtml("<title>a<b>x<!--c-->{{e}}</b>z</title><p>1<i>2</i>3</p>");
    // The title's own text "az" comes before the text "xe" of its <b>, the comment adds nothing,
    // and the expression contributes its name "e".
    EXPECT_EQ(root->getChildren()[0]->getTextContent(), "azxe");
    EXPECT_EQ(root->getTextContent(), "azxe123");
    // Child 1 of <b> is the comment, which follows the text "x", and it has no text content.
    EXPECT_EQ(root->getChildren()[0]->getChildren()[0]->getChildren()[1]->getTextContent(), "");
}

TEST(HtmlNode, MoveWithinTheParentPastTheEndLandsLast)
{
    const HtmlNodePtr parent = element("ul");
    for (const char* id : {"a", "b", "c"})
        parent->insertChild(element("li", id), parent->getChildren().size());
    const HtmlNodePtr a = parent->getChildren()[0];
    // Index 3 equals the child count and lies past the last slot once a is taken out, so a lands
    // last.
    parent->insertChild(a, 3);
    EXPECT_EQ(names(parent->getChildren()), "b c a");
    expectLinked(parent);
    EXPECT_EQ(a->getElementIndex(), 3);
    EXPECT_EQ(parent->getChildren()[0]->getElementIndex(), 1);

    // After this move the tree order is b a c, yet the tag lookup below still answers a b c, the
    // order in which the elements were first indexed.
    parent->insertChild(a, 1);
    EXPECT_EQ(names(parent->getChildren()), "b a c");
    expectLinked(parent);
    // Moving within one tree keeps a single index entry per element.
    EXPECT_EQ(names(parent->getElementsByTagName("li")), "a b c");
}

TEST(HtmlNode, MoveAcrossTreesReindexes)
{
    const HtmlNodePtr first =
        parseHtml("<div id=box class=k><p id=moved class=k><b id=inner class=k></b></p><p id=stay></p></div>");
    const HtmlNodePtr second = parseHtml("<section id=target></section>");
    const HtmlNodePtr moved = first->getElementById("moved");
    // Moving the subtree must take moved and its descendant inner out of the first tree's indexes
    // and put both into the second's.
    second->getElementById("target")->insertChild(moved, 0);

    EXPECT_EQ(names(first->querySelectorAll(".k")), "box");
    EXPECT_EQ(names(first->querySelectorAll("p")), "stay");
    EXPECT_EQ(first->getElementById("inner"), nullptr);
    EXPECT_EQ(names(first->getElementsByClassName("k")), "box");
    EXPECT_EQ(names(second->querySelectorAll(".k")), "moved inner");
    // A combinator selector sees the new ancestry section > p > b after the move.
    EXPECT_EQ(names(second->querySelectorAll("section > p > b")), "inner");
    EXPECT_EQ(second->getElementById("inner")->tag, "b");
    expectLinked(first->getElementById("box"));
}

TEST(HtmlNode, FormerTopNodeStartsWithEmptyIndexes)
{
    const HtmlNodePtr inner = parseHtml("<p id=a class=k></p><p id=b class=k></p>");
    const HtmlNodePtr outer = parseHtml("<div id=host></div>");
    // The elements of inner's tree become reachable through outer's lookups once inner is placed
    // under host.
    outer->getElementById("host")->insertChild(inner, 0);
    EXPECT_EQ(names(outer->querySelectorAll(".k")), "a b");
    outer->getElementById("a")->remove();
    inner->remove();
    // Detached again, the former top node answers like any detached subtree: no ids, walks.
    EXPECT_EQ(inner->getElementById("b"), nullptr);
    EXPECT_EQ(names(inner->querySelectorAll(".k")), "b");
    EXPECT_EQ(names(outer->querySelectorAll(".k")), "");
}

TEST(HtmlNode, NthChildFollowsARemoval)
{
    const HtmlNodePtr root = parseHtml("<ul>x<li id=a></li><li id=b></li><li id=c></li></ul>");
    const HtmlNodePtr ul = root->getChildren()[0];
    // The leading text "x" is not counted by nth-child, so a is the first <li>.
    EXPECT_EQ(names(root->querySelectorAll("li:nth-child(1)")), "a");
    ul->removeChild(root->getElementById("a"));
    EXPECT_EQ(names(root->querySelectorAll("li:nth-child(1)")), "b");
    EXPECT_EQ(names(root->querySelectorAll("li:last-child")), "c");
    expectLinked(ul);
    // Child indexes do count the text node. After the removal the children are x, b and c, so
    // index 2 puts d between b and c.
    ul->insertChild(element("li", "d"), 2); // after the text and b
    EXPECT_EQ(names(root->querySelectorAll("li:nth-child(2)")), "d");
    EXPECT_EQ(names(root->querySelectorAll("li:nth-last-child(1)")), "c");
}

TEST(HtmlNode, RemoveAndClearUnindex)
{
    const HtmlNodePtr root =
        parseHtml("<div id=d><p id=p1 class=c></p><p id=p2 class=c><i id=i1 class=c></i></p></div>");
    const HtmlNodePtr p2 = root->getElementById("p2");
    // remove() detaches the whole subtree, so the nested i1 also disappears from the root's id
    // lookup.
    p2->remove();
    EXPECT_EQ(p2->getParent(), nullptr);
    EXPECT_EQ(names(root->getElementsByClassName("c")), "p1");
    EXPECT_EQ(root->getElementById("i1"), nullptr);
    p2->remove(); // no parent: nothing happens

    const HtmlNodePtr div = root->getElementById("d");
    const HtmlNodePtr p1 = div->getChildren()[0];
    // clearChildren() detaches each child, clearing its parent and sibling links and its index
    // entries.
    div->clearChildren();
    EXPECT_TRUE(div->getChildren().empty());
    EXPECT_EQ(p1->getParent(), nullptr);
    EXPECT_EQ(p1->getNextSibling(), nullptr);
    EXPECT_TRUE(root->getElementsByTagName("p").empty());

    // Removing something that is not a child does nothing.
    div->removeChild(p1);
    // A null node passed to removeChild or insertChild is ignored, just like a node that is not a
    // child.
    div->removeChild(nullptr);
    div->insertChild(nullptr, 0);
    EXPECT_TRUE(div->getChildren().empty());
}

// Elements removed one by one, each from a parent of its own, cost a bounded share of index work
// however many others share their tag, class and id; their entries answer no lookup after, and
// an element put back answers once.
TEST(HtmlNode, RemovingManyElementsOneByOneVisitsTheIndexesBoundedTimes)
{
    constexpr size_t kItems = 10000;
    std::string html;
    for (size_t i = 0; i < kItems; ++i)
        html += "<ul><li class=c id=x></li></ul>";
    const HtmlNodePtr root = parseHtml(html);
    const HtmlNodeList items = root->getElementsByTagName("li");
    ASSERT_EQ(items.size(), kItems);
    // g_siblingVisits counts the index work. A bound of 16 visits per item shows that the cost per
    // removal does not grow with the number of elements sharing the tag, class or id.
    ui::g_siblingVisits = 0;
    for (const HtmlNodePtr& item : items)
        item->remove();
    EXPECT_LE(ui::g_siblingVisits, 16u * kItems);
    EXPECT_TRUE(root->getElementsByTagName("li").empty());
    EXPECT_TRUE(root->getElementsByClassName("c").empty());
    EXPECT_EQ(root->getElementById("x"), nullptr);
    EXPECT_TRUE(root->querySelectorAll("li, .c, #x").empty());
    EXPECT_EQ(root->querySelectorAll("ul").size(), kItems);

    const HtmlNodePtr first = items.front();
    // Putting one item back into the last <ul> must make it the single answer to each lookup: no
    // stale entries remain from removed items, and the returned item has no duplicate entry.
    root->getChildren().back()->insertChild(first, 0);
    EXPECT_EQ(root->getElementsByTagName("li"), HtmlNodeList{first});
    EXPECT_EQ(root->getElementsByClassName("c"), HtmlNodeList{first});
    EXPECT_EQ(root->getElementById("x"), first);
    EXPECT_EQ(root->querySelectorAll("ul > li.c#x"), HtmlNodeList{first});
}

TEST(HtmlNode, InsertingAnAncestorIsIgnored)
{
    const HtmlNodePtr root = parseHtml("<a id=outer><b id=inner></b></a>");
    const HtmlNodePtr outer = root->getElementById("outer");
    const HtmlNodePtr inner = root->getElementById("inner");
    // Inserting an ancestor or the node itself is ignored, and the tree stays as it was.
    inner->insertChild(outer, 0);
    inner->insertChild(inner, 0);
    EXPECT_TRUE(inner->getChildren().empty());
    EXPECT_EQ(inner->getParent(), outer);
    EXPECT_EQ(outer->getParent(), root);
}

TEST(HtmlNode, DuplicateIdFallsBackToTheOtherElement)
{
    const HtmlNodePtr root = parseHtml("<p id=x class=first></p><p id=x class=second></p>");
    // With two elements sharing id x, the lookup returns the later one. Once that one is removed,
    // the lookup falls back to the earlier one.
    const HtmlNodePtr second = root->getElementById("x");
    EXPECT_EQ(second->classes[0], "second");
    second->remove();
    const HtmlNodePtr first = root->getElementById("x");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->classes[0], "first");
    EXPECT_EQ(names(root->querySelectorAll("#x")), "x");
    first->remove();
    EXPECT_EQ(root->getElementById("x"), nullptr);
}

TEST(HtmlNode, NodesWithoutAnOwnerFailWithBadWeakPtr)
{
    // This node lives on the stack and is not owned by a shared pointer, so the calls that need a
    // shared pointer to it throw std::bad_weak_ptr.
    HtmlNode unowned;
    const HtmlNodePtr child = HtmlNode::create();
    EXPECT_THROW(unowned.insertChild(child, 0), std::bad_weak_ptr);
    // The insertion throws before linking anything, so the child stays detached.
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_THROW(unowned.remove(), std::bad_weak_ptr);
    EXPECT_THROW(unowned.getElementById("x"), std::bad_weak_ptr);
    EXPECT_THROW(unowned.getElementsByTagName("p"), std::bad_weak_ptr);
    EXPECT_THROW(unowned.getElementsByClassName("c"), std::bad_weak_ptr);
    EXPECT_THROW(unowned.querySelectorAll("p"), std::bad_weak_ptr);
    // The "*" query is expected to return without throwing.
    EXPECT_NO_THROW(unowned.querySelectorAll("*"));
}

TEST(HtmlNode, ChildOutlivesItsParent)
{
    HtmlNodePtr kept;
    HtmlNodePtr sibling;
    {
        const HtmlNodePtr root = parseHtml("<ul><li id=a></li><li id=b></li></ul>");
        kept = root->getElementById("a");
        sibling = root->getElementById("b");
    }
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getNextSibling(), nullptr);
    EXPECT_EQ(sibling->getPreviousSibling(), nullptr);
    // Destroying the parent clears its children's parent and sibling links, and a surviving child
    // becomes its own document root.
    EXPECT_EQ(kept->getDocumentRoot(), kept);
}

TEST(HtmlNode, InsertingUnderAWidgetCallsTheHook)
{
    // Kept static so the capture-free lambda can record into it.
    static const UIWidget* seen = nullptr;
    HtmlNode::setChildInsertedHook([](const std::shared_ptr<UIWidget>& widget) { seen = widget.get(); });
    // The node layer only stores and hands on the widget pointer; any owner will do here.
    const auto owner = std::make_shared<int>();
    const std::shared_ptr<UIWidget> widget(owner, reinterpret_cast<UIWidget*>(owner.get()));
    const HtmlNodePtr parent = element("div");
    parent->insertChild(element("p"), 0);
    // The parent has no widget yet, so the hook is not called.
    EXPECT_EQ(seen, nullptr);
    parent->widget = widget;
    parent->insertChild(element("p"), 0);
    EXPECT_EQ(seen, widget.get());
    // Resets the hook so later tests run without it.
    HtmlNode::setChildInsertedHook(nullptr);
}

// An input for parseHtml, paired with the exact markup serializeHtml must produce from it.
struct SerializeCase
{
    const char* input;
    const char* html;
};

class HtmlSerializeTest : public testing::TestWithParam<SerializeCase>
{ };

TEST_P(HtmlSerializeTest, WritesMarkupThatParsesBack)
{
    const HtmlNodePtr root = parseHtml(GetParam().input);
    const std::string html = serializeHtml(root);
    EXPECT_EQ(html, GetParam().html);
    // Comparing dumps checks that reparsing the output rebuilds the same tree as the original
    // input.
    EXPECT_EQ(dumpHtml(parseHtml(html)), dumpHtml(root));
}

// Empty elements self-close and an empty attribute value is written as a bare name. Spaces inside
// an expression are trimmed, so "{{ b }}" becomes "{{b}}". A title's children are written before
// its text, and repeated class attributes are both kept. The decoded text "{{a}}" is written with
// its first brace as &#123;, so it does not reparse as an expression.
INSTANTIATE_TEST_SUITE_P(
    Forms, HtmlSerializeTest,
    testing::Values(SerializeCase{"<div><!----></div>", "<div><!----></div>"},
                    SerializeCase{"<div></div><br>", "<div /><br />"},
                    SerializeCase{"<input disabled value=''>", "<input disabled value />"},
                    SerializeCase{"<!doctype html>x", "<!doctype html>x"}, SerializeCase{"a {{ b }} c", "a {{b}} c"},
                    SerializeCase{"<title>t<i></i></title>", "<title><i />t</title>"},
                    SerializeCase{"<root><a></a></root>", "<root><a /></root>"},
                    // Escapes that keep text from turning into markup.
                    SerializeCase{"&lt;script&gt;x&amp;", "&lt;script&gt;x&amp;"},
                    SerializeCase{"<a title='&quot;x&amp;y&apos;'>", "<a title=\"&quot;x&amp;y'\" />"},
                    SerializeCase{"&#123;&#123;a}}", "&#123;{a}}"},
                    SerializeCase{"&#123;&#123;&#123;", "&#123;&#123;&#123;"},
                    SerializeCase{"{{a &lt; b &#125;}}", "{{a &lt; b &#125;}}"},
                    SerializeCase{"<option>&lt;b&gt;</option>", "<option>&lt;b&gt;</option>"},
                    SerializeCase{"<script>a<b&amp;</script>", "<script>a<b&amp;</script>"},
                    SerializeCase{"<p class=a class='b c'>", "<p class=\"a\" class=\"b c\" />"},
                    SerializeCase{"<p class=a class=''>", "<p class=\"a\" class />"}));

TEST(HtmlSerialize, DecodedMarkupStaysTextThroughAHookRoundTrip)
{
    // The entities decode into text that looks like a script tag. Serialization must escape it
    // again, so reparsing yields no script element and the same text.
    const HtmlNodePtr root = parseHtml("<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>");
    const HtmlNodePtr again = parseHtml(serializeHtml(root));
    EXPECT_TRUE(again->getElementsByTagName("script").empty());
    EXPECT_EQ(again->getTextContent(), "<script>alert(1)</script>");
}

TEST(HtmlSerialize, SubtreeAndDetachedNodes)
{
    const HtmlNodePtr root = parseHtml("<ul><li a=1>x</li></ul>");
    // Serializing a subtree writes the node itself along with its children.
    EXPECT_EQ(serializeHtml(root->getChildren()[0]), "<ul><li a=\"1\">x</li></ul>");
    const HtmlNodePtr text = HtmlNode::create();
    text->type = HtmlNodeType::Text;
    text->text = "a<b";
    // A detached text node is escaped on its own, and a null pointer gives an empty string.
    EXPECT_EQ(serializeHtml(text), "a&lt;b");
    EXPECT_EQ(serializeHtml(HtmlNodePtr()), "");
}

} // namespace
