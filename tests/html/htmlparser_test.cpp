/*
 * Checks parseHtml against a table of inputs, each paired with the tree that dumpHtml should write
 * for it. Each row also checks that serializeHtml output parses back to an identical tree. Both
 * parameterised tests run over every row and are named after the row's description. Separate tests
 * cover the tag, class and id lookups on the parsed root, the parent and sibling links, and
 * decodeHtmlEntities called on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/htmlparser.h"
#include "htmldump.h"

namespace {

// One table row, used both as the test parameter and, through its description, as the generated
// test name.
struct ParseCase
{
    const char* name;
    std::string input;
    // The expected dump of the root's children, empty when there are none. Elements read as
    // tag[attributes].classes(children), text in quotes and expressions in braces, with tag="text"
    // where an element keeps its own text.
    const char* tree;
};

// The later rows probe the limits of numeric references: digits only, no surrogates, nothing out
// of range, and the whole reference within 32 bytes.
const ParseCase ParseCases[] = {
    {"empty input", "", ""},
    {"upper-case names, values keep case", "<DIV ID=Main CLASS='A b'>x</DIV>", "div[id=Main;class=A b].A.b(\"x\")"},
    {"doctype and comment", "<!DOCTYPE html><!-- c -->", "<!DOCTYPE html> <!-- c -->"},
    {"unterminated comment", "<p><!--abc", "p(<!--abc-->)"},
    {"unterminated declaration", "<!x", "<!x>"},
    {"p closed by div", "<p>one<div>two</div>", "p(\"one\") div(\"two\")"},
    {"p closed by ul", "<p>a<ul><li>x<li>y</ul>", "p(\"a\") ul(li(\"x\") li(\"y\"))"},
    {"li without end tags", "<ul><li>a<li>b</ul>", "ul(li(\"a\") li(\"b\"))"},
    {"option without end tags keeps text in the element", "<select><option>a<option>b</select>",
     "select(option=\"a\" option=\"b\")"},
    {"option text around a child", "<option>x<b>y</b>z", "option=\"xz\"(b(\"y\"))"},
    {"dt and dd", "<dl><dt>a<dd>b<dt>c</dl>", "dl(dt(\"a\") dd(\"b\") dt(\"c\"))"},
    {"td is not closed by tr", "<table><tr><td>a<td>b<tr><td>c</table>",
     "table(tr(td(\"a\") td(\"b\" tr(td(\"c\")))))"},
    {"stray end tag closes all open elements", "<div><span>x</p>y</div>", "div(span(\"x\")) \"y\""},
    {"void and self-closing tags are not opened", "<br><br/><div/>z", "br br div \"z\""},
    {"unquoted value stops at slash", "<a href=/x/y>", "a[href;x;y]"},
    {"repeated attribute replaces the value", "<div a='x\"y' b=\"1\" B=2>", "div[a=x\"y;b=2]"},
    {"second class attribute adds classes", "<p class=a class='b c'>", "p[class=b c].a.b.c"},
    {"attribute name characters", "<i *for=\"x in y\" @click=f [v]=1 (e)=g #r .m>",
     "i[*for=x in y;@click=f;[v]=1;(e)=g;#r;.m]"},
    {"stray quote in a tag is skipped", "<i \"a=1>", "i[a=1]"},
    {"unterminated quoted value", "<i a=\"x>y", "i[a=x>y]"},
    {"references in attribute values", "<a title='&lt;&amp;&#x263A;'>", "a[title=<&\xE2\x98\xBA]"},
    {"script content is verbatim", "<script>if (a<b) x(\"&amp;\");</script>", "script=\"if (a<b) x(\\\"&amp;\\\");\""},
    {"upper-case end tag does not end a script", "<script>x</SCRIPT><p>", "script=\"x</SCRIPT><p>\""},
    {"style is hoisted to the top", "<html><head><style>a{}</style></head><body>b</body></html>",
     "style=\"a{}\" html(head body(\"b\"))"},
    {"hoisted in document order", "<i><script>1</script><b><style>2</style></b></i><script>3</script>",
     "script=\"1\" style=\"2\" i(b) script=\"3\""},
    {"self-closing script stays in place", "<i><script/></i>", "i(script)"},
    {"named references", "&lt;b&gt; &quot;&apos;&amp;", "\"<b> \\\"'&\""},
    {"numeric references", "&#65;&#x41;&#X41;&#x263a;&#128512;", "\"AAA\xE2\x98\xBA\xF0\x9F\x98\x80\""},
    {"references that stay as written", "&#0;&#x110000;&nbsp;a&b c;&;&AMP;", "\"&#0;&#x110000;&nbsp;a&b c;&;&AMP;\""},
    {"a trailing ampersand", "a&", "\"a&\""},
    {"expression between texts", "Hello {{name}}!", "\"Hello \" {name} \"!\""},
    {"expression blanks are trimmed", "{{\n  a.b  \t}}", "{a.b}"},
    {"adjacent expressions", "<p>{{a}}{{b}}</p>", "p({a} {b})"},
    {"unclosed marker stays text and merges", "a {{ b", "\"a {{ b\""},
    {"blank expression gives nothing", "x{{ }}y", "\"xy\""},
    {"expression text is decoded", "{{a &lt; b}}", "{a < b}"},
    {"white space between elements is dropped", "<b>a</b> <i>b</i>", "b(\"a\") i(\"b\")"},
    {"white space after text stays", "<b>a </b>\n", "b(\"a \")"},
    {"white space merges into text before it", "a</x> \n<!--c--> <b>", "\"a \\n\" <!--c--> b"},
    {"less-than and space opens an empty tag", "a < b c>d", "\"a \" <>[b;c](\"d\")"},
    {"lone less-than at the end", "x<", "\"x\" <>"},
    {"comment inside title", "<title>a<!--c-->b</title>", "title=\"ab\"(<!--c-->)"},
    {"textarea keeps text and blanks", "<textarea> a &amp; b </textarea>", "textarea=\" a & b \""},
    {"end tag with an empty name closes an empty tag", "<>a</>b", "<>(\"a\") \"b\""},

    // A numeric reference needs nothing but digits of its base before ";".
    {"number followed by words", "&#65 is a letter;", "\"&#65 is a letter;\""},
    {"signs, blanks and empty numbers", "&#x;&#-65;&#+65;&# 65;&#x 41;&#6x;", "\"&#x;&#-65;&#+65;&# 65;&#x 41;&#6x;\""},
    {"surrogates make no reference", "&#xD800;&#55296;&#xDFFF;", "\"&#xD800;&#55296;&#xDFFF;\""},
    {"huge numbers make no reference", "&#99999999999999999999;&#x7FFFFFFF;",
     "\"&#99999999999999999999;&#x7FFFFFFF;\""},
    {"reference within 32 bytes", "&#000000000000000000000000000065;", "\"A\""},
    {"reference past 32 bytes", "&#0000000000000000000000000000065;", "\"&#0000000000000000000000000000065;\""},
    {"escaped braces stay text", "&#123;&#123;x&#125;&#125;", "\"{{x}}\""},
    {"escaped brace next to a marker", "&#123;{{x}}", "\"{\" {x}"},
};

class HtmlParseTest : public testing::TestWithParam<ParseCase>
{ };

// Every row, even the empty input, must give a top node tagged "root", so the dump compares only
// what the parser put beneath it.
TEST_P(HtmlParseTest, GivesTree)
{
    const ParseCase& c = GetParam();
    const HtmlNodePtr root = parseHtml(c.input);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->tag, "root");
    EXPECT_EQ(dumpHtml(root), c.tree);
}

// Round trip: serialised text must reparse to the same dump, so serializeHtml's escaping of text,
// attribute values and references has to survive the parser's decoding. On failure the serialised
// form is printed.
TEST_P(HtmlParseTest, SerialisedFormParsesToTheSameTree)
{
    const HtmlNodePtr root = parseHtml(GetParam().input);
    const std::string html = serializeHtml(root);
    EXPECT_EQ(dumpHtml(parseHtml(html)), dumpHtml(root)) << "serialised: " << html;
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore; "a trailing ampersand" gives a_trailing_ampersand.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlParseTest, testing::ValuesIn(ParseCases), [](const auto& info) {
    std::string name;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(HtmlParse, IndexesFollowDocumentOrderWithHoistedElementsLast)
{
    const HtmlNodePtr root =
        parseHtml("<div id=a class='x y'><style>1</style><p class=x>t</p><style>2</style></div><p id=b class='x x'>");
    // Writes each node as its tag followed by its own text, which for a style element is its
    // content, so the two hoisted styles can be told apart.
    const auto tags = [](const HtmlNodeList& nodes) {
        std::string out;
        for (const auto& node : nodes)
            out += node->tag + (node->text.empty() ? "" : node->text) + " ";
        return out;
    };
    EXPECT_EQ(tags(root->getElementsByClassName("x")), "div p p p ");
    // The upper-case query still finds the lower-cased p elements.
    EXPECT_EQ(tags(root->getElementsByTagName("P")), "p p ");
    // Hoisted elements are entered as they are put in front of the top node, the last one first.
    EXPECT_EQ(tags(root->getElementsByTagName("style")), "style2 style1 ");
    EXPECT_EQ(root->getElementById("b")->tag, "p");
    // In the tree the first hoisted style stands first, even though the index lists it last.
    EXPECT_EQ(root->getChildren()[0]->text, "1");
}

// The comment between the items is a sibling in its own right, so the links run li, comment, li.
TEST(HtmlParse, LinksSiblingsAndParents)
{
    const HtmlNodePtr root = parseHtml("<ul><li>a</li><!--c--><li>b</li></ul>");
    const HtmlNodePtr ul = root->getChildren()[0];
    const auto& items = ul->getChildren();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->getNextSibling(), items[1]);
    EXPECT_EQ(items[2]->getPreviousSibling(), items[1]);
    EXPECT_EQ(items[0]->getPreviousSibling(), nullptr);
    EXPECT_EQ(items[2]->getNextSibling(), nullptr);
    EXPECT_EQ(items[1]->getParent(), ul);
    EXPECT_EQ(ul->getParent(), root);
    EXPECT_EQ(root->getParent(), nullptr);
}

TEST(HtmlParse, DecodeEntitiesOnItsOwn)
{
    // Decoding is one pass: "&amp;amp;" yields "&amp;" and is not decoded again, and a reference
    // with no closing semicolon stays as written.
    EXPECT_EQ(decodeHtmlEntities("a &amp;amp; &#x10FFFF; &#x1F600"), "a &amp; \xF4\x8F\xBF\xBF &#x1F600");
    // The numbers sit on either side of the points where UTF-8 output grows from one byte to two,
    // three and four.
    EXPECT_EQ(decodeHtmlEntities("&#127;&#128;&#2047;&#2048;&#65535;&#65536;"),
              "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
}

} // namespace
