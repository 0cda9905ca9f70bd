/*
 * Tests the WYML reader, node tree and writer. Text is parsed into WYMLNode trees and flattened by
 * dump into a one-line form, so each expected tree is a short string. The tests cover indentation,
 * unique and list nodes, blocks and inline lists, the messages and source lines of errors, stream
 * failures, and the hiding of null children from lookups. They also cover the merge rules of
 * addChild, both with and without a tag index, deep copies, typed value casts, unquoting, and emit
 * with its round trips.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "core/wyml/wymldocument.h"
#include "support/printers.h"

namespace {

// Turns line feeds, carriage returns and tabs into backslash pairs, so expected trees and failure
// messages stay on one line; every other byte is copied as is.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// One line per tree: tag, "!" when unique, "~" when null, "=value" when it has a value,
// "{children}" when it has children; tagless nodes are written "-". Siblings are joined by ";".
std::string dump(const WYMLNode& node)
{
    std::string out;
    bool first = true;
    // Walks allChildren, so null children still show up with '~' even though lookups hide them;
    // nested children are dumped recursively inside braces.
    for (const auto& child : node.allChildren()) {
        if (!first)
            out += ';';
        first = false;
        out += child->hasTag() ? child->tag() : "-";
        if (child->isUnique())
            out += '!';
        if (child->isNull())
            out += '~';
        // A list item without text, such as a lone '-', has no value and gets no '='.
        if (child->hasValue())
            out += "=" + escape(child->rawValue());
        if (child->childCount() > 0)
            out += "{" + dump(*child) + "}";
    }
    return out;
}

// Every tree case parses under the source name t.wyml, which the error messages quote.
std::string parseDump(const std::string& text) { return dump(*WYMLDocument::parse(std::string_view(text), "t.wyml")); }

// Returns the exception text, or "no error" when parsing succeeds, so a missing error shows up as
// a readable mismatch.
std::string parseError(const std::string& text, const std::string& source = "t.wyml")
{
    try {
        WYMLDocument::parse(std::string_view(text), source);
    } catch (const WYMLException& e) {
        return e.what();
    }
    return "no error";
}

struct TreeCase
{
    const char* name;
    std::string text;
    std::string tree;
};

} // namespace

TEST(WymlReader, TextToTree)
{
    // Each row gives the rule, the input and the expected dump. For example, in nesting and
    // climbing, b and c sit two spaces under a and d four spaces under c. Then e at column zero
    // climbs back to the root, and f, two spaces under e, becomes e's child.
    const TreeCase cases[] = {
        {"empty text", "", ""},
        {"only comments and blanks", "// one\n# two\n\n   \n  // indented comment\n    # deeper comment\n", ""},
        {"tag alone is not unique", "a\na", "a;a"},
        {"tag with colon is unique", "a:\na:", "a!"},
        {"key and value, blanks around colon", "key :  value  ", "key!=value"},
        {"later colons belong to the value", "name: a: b", "name!=a: b"},
        {"nesting and climbing", "a\n  b: 1\n  c\n    d: x\ne: 2\n  f", "a{b!=1;c{d!=x}};e!=2{f}"},
        {"list items", "- x\n-y\n- k: v\n-", "-=x;-=y;-!=k: v;-"},
        {"unique replaces in place", "a: 1\nb: 2\na: 3", "a!=3;b!=2"},
        {"null value hides the earlier one", "a: 1\nb: 2\na: ~", "a!~;b!=2"},
        {"quoted tilde stays a value", "a: \"~\"", "a!=\"~\""},
        {"trailing comment text is value", "a: 1 # not a comment", "a!=1 # not a comment"},
        {"inline list", "l: [a, b ,c]", "l!{-=a;-=b;-=c}"},
        {"inline list drops empty pieces", "l: [a,,b,]", "l!{-=a;-=b}"},
        {"inline list keeps blank pieces", "l: [a, ,b]", "l!{-=a;-;-=b}"},
        {"empty inline list", "l: []", "l!"},
        {"inline list of one blank", "l: [ ]", "l!{-}"},
        {"bracket alone is a value", "l: [", "l!=["},
        {"block keeps one final line feed", "a: |\n  x\n  y\nb: 1", "a!=x\\ny\\n;b!=1"},
        {"block strip", "a: |-\n  x\n  y\n\nb: 1", "a!=x\\ny;b!=1"},
        {"block keep", "a: |+\n  x\n\n\nb: 1", "a!=x\\n\\n\\n;b!=1"},
        {"empty block", "a: |\nb: 1", "a!=\\n;b!=1"},
        {"empty strip block", "a: |-\nb: 1", "a!;b!=1"},
        {"block at end without line feed", "a: |\n  x", "a!=x\\n"},
        {"block marker on the last line", "a: |", "a!=\\n"},
        {"keep block at end gains the final line feed", "a: |+\n  x\n", "a!=x\\n\\n"},
        {"deeper block lines keep extra indent", "a: |\n    x\n  y\n      z", "a!=  x\\ny\\n    z\\n"},
        {"blank line inside a block", "a: |\n  x\n\n  y\nb", "a!=x\\n\\ny\\n;b"},
        {"nested block", "a\n  b: |\n    l1\n      l2\n  c: 1", "a{b!=l1\\n  l2\\n;c!=1}"},
        {"tabs and odd spaces inside a block", "a: |\n  \tx\n   y", "a!=\\tx\\n y\\n"},
        {"carriage returns", "a: 1\r\nb: |\r\n  x\r\n", "a!=1;b!=x\\r\\n"},
        // A node joins its parent before its own children are read, so it replaces wholesale.
        {"unique node replaces a same-tag block", "s\n  x: 1\n  y: 2\ns:\n  y: 3\n  v\n  v", "s!{y!=3;v;v}"},
    };
    // Block endings follow the marker: '|' keeps exactly one final line feed, '|-' keeps none, and
    // '|+' keeps every trailing blank line. Lines indented deeper than one level under the key
    // keep the extra spaces, so four spaces under a top-level key become two.
    for (const auto& c : cases)
        EXPECT_EQ(parseDump(c.text), c.tree) << c.name;
}

TEST(WymlReader, Errors)
{
    // Line numbers count comment and blank lines as well. Lines inside a block are checked for
    // tabs and odd indentation like any other line, and a first line that is indented at all, or a
    // jump of two levels, is an invalid depth.
    const struct
    {
        std::string text;
        std::string error;
    } cases[] = {
        {"a\n\tb", "WYML error in 't.wyml' at line 2: indentation with tabs are not allowed"},
        {"a\n  \tb", "WYML error in 't.wyml' at line 2: indentation with tabs are not allowed"},
        {"\t# comment", "WYML error in 't.wyml' at line 1: indentation with tabs are not allowed"},
        {"a\n b", "WYML error in 't.wyml' at line 2: must indent every 2 spaces"},
        {" // comment", "WYML error in 't.wyml' at line 1: must indent every 2 spaces"},
        {"a\n  b\n      c",
         "WYML error in 't.wyml' at line 3: invalid indentation depth, are you indenting correctly?"},
        {"  a: 1", "WYML error in 't.wyml' at line 1: invalid indentation depth, are you indenting correctly?"},
        {"# c\n\n  a", "WYML error in 't.wyml' at line 3: invalid indentation depth, are you indenting correctly?"},
        {"a: |\n  x\n\n  y\nb\n\tc", "WYML error in 't.wyml' at line 6: indentation with tabs are not allowed"},
        {"a: |\n  x\n y", "WYML error in 't.wyml' at line 3: must indent every 2 spaces"},
        {"a: |\n  x\n\ty", "WYML error in 't.wyml' at line 3: indentation with tabs are not allowed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << escape(c.text);
    // With an empty source name the message loses both the quoted source and the line number.
    EXPECT_EQ(parseError("a\n\tb", ""), "WYML error: indentation with tabs are not allowed");
}

TEST(WymlReader, NodesCarrySourceAndLine)
{
    const auto doc = WYMLDocument::parse(std::string_view("a: |\n  x\n  y\nb\n  c: 1"), "ui/x.otui");
    EXPECT_EQ(doc->source(), "ui/x.otui");
    EXPECT_EQ(doc->at("a")->source(), "ui/x.otui:1");
    EXPECT_EQ(doc->at("b")->at("c")->source(), "ui/x.otui:5");
    try {
        doc->at("b")->at("c")->value<int>();
        doc->at("b")->at("missing");
        FAIL() << "no error";
    } catch (const WYMLException& e) {
        EXPECT_STREQ(e.what(), "WYML error in 'ui/x.otui:4': child node with tag 'missing' not found");
    }
}

namespace {

// Gives some text, then fails as a broken device would.
class FailingBuffer : public std::streambuf
{
public:
    // The get area holds the five characters of "a: 1" and its line feed, without the terminator.
    // Once they are read, underflow throws instead of reporting end of file.
    FailingBuffer() { setg(m_text, m_text, m_text + 5); }

protected:
    int_type underflow() override { throw std::runtime_error("device failed"); }

private:
    char m_text[6] = "a: 1\n";
};

} // namespace

TEST(WymlDocument, StreamStates)
{
    std::istringstream good("a: 1\nb: 2\n");
    EXPECT_EQ(dump(*WYMLDocument::parse(good, "s")), "a!=1;b!=2");

    std::istringstream bad("a: 1");
    // A stream that is already failed is refused before any line is read.
    bad.setstate(std::ios::failbit);
    try {
        WYMLDocument::parse(bad, "s");
        FAIL() << "no error";
    } catch (const WYMLException& e) {
        EXPECT_STREQ(e.what(), "WYML error in 's': cannot read from input stream");
    }

    FailingBuffer buffer;
    std::istream broken(&buffer);
    // Whatever way the stream reports the buffer's throw, parse ends in a WYMLException rather
    // than letting the runtime_error through.
    EXPECT_THROW(WYMLDocument::parse(broken, "s"), WYMLException);
}

TEST(WymlNode, NullChildrenAreHiddenFromLookups)
{
    const auto doc = WYMLDocument::parse(std::string_view("a: 1\nb: ~\nc"), "d");
    // childCount and childAt count the null child b. size, get, children, at and childValue skip
    // it, so childValue falls back to its default of 7.
    const auto b = doc->childAt(1);
    EXPECT_TRUE(b->isNull());
    EXPECT_EQ(doc->childCount(), 3u);
    EXPECT_EQ(doc->size(), 2u);
    EXPECT_EQ(doc->get("b"), nullptr);
    EXPECT_EQ(doc->childValue<int>("b", 7), 7);
    EXPECT_EQ(doc->children().size(), 2u);
    EXPECT_THROW(doc->at("b"), WYMLException);

    const auto onlyNull = WYMLNode::create("n");
    const auto child = WYMLNode::create("x", true);
    child->setNull(true);
    onlyNull->addChild(child);
    // hasChildren looks only at non-null children, while clone still copies the null one.
    EXPECT_FALSE(onlyNull->hasChildren());
    EXPECT_EQ(onlyNull->clone()->childCount(), 1u);

    try {
        // Index 3 is one past the last of three children, and the message names the document
        // source 'd'.
        doc->childAt(3);
        FAIL() << "no error";
    } catch (const WYMLException& e) {
        EXPECT_STREQ(e.what(), "WYML error in 'd': child node with index '3' not found");
    }
    // A negative index fails the same way as one past the end.
    EXPECT_THROW(doc->childAt(-1), WYMLException);
    EXPECT_EQ(doc->childAt(2)->tag(), "c");
}

namespace {

// Builds a detached node with the given tag, uniqueness and raw value for the merge and copy
// tests.
WYMLNodePtr node(const std::string& tag, bool unique, const std::string& value = {})
{
    auto n = WYMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

// A parent with many unrelated children, so lookups go through its tag index.
WYMLNodePtr parentWith(size_t fillers)
{
    auto parent = WYMLNode::create("p");
    // Even fillers are unique and odd ones plain. Their tags f0, f1 and so on clash with no tag
    // the tests add.
    for (size_t i = 0; i < fillers; ++i)
        parent->addChild(node("f" + std::to_string(i), i % 2 == 0, "x"));
    return parent;
}

std::string dumpWithout(const WYMLNodePtr& parent, size_t fillers)
{
    // Works on a clone, so removing the fillers leaves the parent under test untouched, and the
    // dump shows only the children the test added.
    auto copy = parent->clone();
    for (size_t i = 0; i < fillers; ++i)
        copy->removeChild(copy->get("f" + std::to_string(i)));
    return dump(*copy);
}

} // namespace

// The parameter is the filler count: 0 keeps the parent small and 40 puts its lookups through the
// tag index, and every merge rule must give the same tree either way.
class WymlAddChild : public testing::TestWithParam<size_t>
{ };

TEST_P(WymlAddChild, MergeRules)
{
    const size_t fillers = GetParam();

    // A unique node replaces the first same-tag child in place and removes the others.
    auto p = parentWith(fillers);
    p->addChild(node("color", false, "red"));
    p->addChild(node("x", false, "1"));
    p->addChild(node("color", false, "blue"));
    EXPECT_EQ(dumpWithout(p, fillers), "color=red;x=1;color=blue");
    // The unique green takes the first color's slot and drops blue, so x keeps its place after it.
    p->addChild(node("color", true, "green"));
    EXPECT_EQ(dumpWithout(p, fillers), "color!=green;x=1");

    // A plain node over a unique one replaces it too; a plain node over a plain one is appended.
    p->addChild(node("color", false, "black"));
    EXPECT_EQ(dumpWithout(p, fillers), "color!=black;x=1");
    p->addChild(node("x", false, "2"));
    // Both x nodes are plain, so the second is appended instead of replacing.
    EXPECT_EQ(dumpWithout(p, fillers), "color!=black;x=1;x=2");

    // Tagless nodes are always appended.
    auto items = parentWith(fillers);
    items->addChild(node("", true, "a"));
    items->addChild(node("", true, "b"));
    EXPECT_EQ(dumpWithout(items, fillers), "-!=a;-!=b");

    // Both with children: old value and flags, old children then new ones, unique ones replacing.
    auto q = parentWith(fillers);
    auto oldStyle = node("s", false, "old");
    oldStyle->setSource("a:1");
    oldStyle->addChild(node("w", true, "1"));
    oldStyle->addChild(node("h", true, "2"));
    q->addChild(oldStyle);
    auto newStyle = node("s", true, "new");
    newStyle->setSource("b:9");
    newStyle->addChild(node("h", true, "3"));
    newStyle->addChild(node("k", false, "4"));
    q->addChild(newStyle);
    // The merged s keeps old's value and plain flag, and keeps old's children first. The new
    // unique h replaces the old h in place, and the plain k is appended.
    EXPECT_EQ(dumpWithout(q, fillers), "s=old{w!=1;h!=3;k=4}");
    // The parent now holds the new node object itself, carrying old's value and flags, while that
    // object keeps its own source b:9.
    EXPECT_EQ(q->get("s"), newStyle);
    EXPECT_EQ(newStyle->source(), "b:9");
}

TEST_P(WymlAddChild, SeesTagChangesOfAdoptedChildren)
{
    const size_t fillers = GetParam();
    auto p = parentWith(fillers);
    auto renamed = node("old", true, "1");
    p->addChild(renamed);
    // The rename after adoption must reach the parent's tag lookup, or the unique k added next
    // would sit beside it instead of replacing it.
    renamed->setTag("k");
    p->addChild(node("k", true, "2"));
    EXPECT_EQ(dumpWithout(p, fillers), "k!=2");

    auto flagged = node("m", false, "1");
    p->addChild(flagged);
    // Likewise, turning m unique after adoption makes the later plain m replace it, as a plain
    // node does over a unique one.
    flagged->setUnique(true);
    p->addChild(node("m", false, "2"));
    EXPECT_EQ(dumpWithout(p, fillers), "k!=2;m!=2");

    // A child of two parents tells both of its new tag.
    auto q = parentWith(fillers);
    auto shared = node("s", true, "1");
    p->addChild(shared);
    // Adding shared to q leaves it in p as well, as p's later dump shows.
    q->addChild(shared);
    shared->setTag("t");
    p->addChild(node("t", true, "3"));
    q->addChild(node("t", true, "3"));
    EXPECT_EQ(dumpWithout(p, fillers), "k!=2;m!=2;t!=3");
    EXPECT_EQ(dumpWithout(q, fillers), "t!=3");

    // A child that left its parent tells it nothing any more, also once the parent is gone.
    auto left = node("l", true, "1");
    q->addChild(left);
    q->addChild(node("y", true, "2"));
    ASSERT_TRUE(q->removeChild(left));
    q.reset();
    // Removed from q and with q destroyed, the node has no parent to tell, and the rename still
    // takes effect.
    left->setTag("r");
    EXPECT_EQ(left->tag(), "r");
}

// Runs every WymlAddChild test once without fillers and once with 40.
INSTANTIATE_TEST_SUITE_P(SmallAndIndexedParents, WymlAddChild, testing::Values(size_t(0), size_t(40)));

TEST(WymlNode, CopiesAreDeep)
{
    auto a = node("a", true, "v");
    a->setSource("f:1");
    a->setNull(false);
    a->addChild(node("c", true, "1"));
    auto c = a->clone();
    // Changing the clone's child leaves a's child at 1, so clone copies children instead of
    // sharing them; source and uniqueness come along too.
    c->at("c")->setValue("2");
    EXPECT_EQ(a->childValue<int>("c"), 1);
    EXPECT_EQ(c->source(), "f:1");
    EXPECT_TRUE(c->isUnique());

    auto b = node("b", false, "bv");
    b->addChild(node("z", false, "9"));
    // copyFrom replaces b's tag, value and children with copies of a's, so b's old child z is
    // gone.
    b->copyFrom(a);
    EXPECT_EQ(dump(*b), "c!=1");
    EXPECT_EQ(b->tag(), "a");
    EXPECT_EQ(b->rawValue(), "v");
    EXPECT_NE(b->at("c"), a->at("c"));

    // merge keeps value and flags, takes tag and source.
    auto m = node("m", false, "mv");
    m->merge(a);
    EXPECT_EQ(m->tag(), "a");
    EXPECT_EQ(m->rawValue(), "mv");
    EXPECT_FALSE(m->isUnique());
    EXPECT_EQ(m->source(), "f:1");

    // Both calls return false for a node that is not a child, even one whose tag and flag match a
    // real child.
    EXPECT_FALSE(a->replaceChild(node("x", false), node("y", false)));
    EXPECT_FALSE(a->removeChild(node("c", true)));
    // A real child is replaced in its place, and the replacement's dump shows it plain.
    EXPECT_TRUE(a->replaceChild(a->at("c"), node("y", false, "3")));
    EXPECT_EQ(dump(*a), "y=3");
}

TEST(WymlNode, TypedValues)
{
    auto v = [](const std::string& text) { return node("t", true, text); };
    const struct
    {
        std::string text;
        bool ok;
        int value;
    } ints[] = {{"42", true, 42},  {"-7", true, -7},  {"", true, 0},    {"-", true, 0},     {"1 2", false, 0},
                {"1-2", false, 0}, {"--1", false, 0}, {"+1", false, 0}, {"0x10", false, 0}, {"1.5", false, 0}};
    // Integers take only an optional leading minus and digits. Empty text and a lone minus read as
    // 0, while a plus sign, hex, an inner blank, a second minus or a fraction throws.
    for (const auto& c : ints) {
        if (c.ok)
            EXPECT_EQ(v(c.text)->value<int>(), c.value) << c.text;
        else
            EXPECT_THROW(v(c.text)->value<int>(), WYMLException) << c.text;
    }
    const struct
    {
        std::string text;
        bool ok;
        double value;
    } doubles[] = {{"1.5", true, 1.5}, {"-.5", true, -0.5}, {"", true, 0},       {"-", true, 0},    {"3", true, 3},
                   {".5", false, 0},   {"5.", false, 0},    {"1.2.3", false, 0}, {"1e3", false, 0}, {" 1", false, 0}};
    // Decimals need digits after the point, and digits before it unless a minus leads: -.5 passes
    // but .5 and 5. fail. Exponents, a second point and a leading blank fail, while a plain
    // integer is accepted.
    for (const auto& c : doubles) {
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v(c.text)->value<double>(), c.value) << c.text;
            EXPECT_FLOAT_EQ(v(c.text)->value<float>(), static_cast<float>(c.value)) << c.text;
        } else {
            EXPECT_THROW(v(c.text)->value<double>(), WYMLException) << c.text;
        }
    }
    // Only the exact lowercase words are booleans; capitals and 1 throw.
    EXPECT_TRUE(v("true")->value<bool>());
    EXPECT_FALSE(v("false")->value<bool>());
    EXPECT_THROW(v("True")->value<bool>(), WYMLException);
    EXPECT_THROW(v("1")->value<bool>(), WYMLException);

    // Unlike double, unsigned short skips a leading blank; 65536 is one past its range and throws.
    EXPECT_EQ(v(" 65535")->value<unsigned short>(), 65535);
    EXPECT_THROW(v("65536")->value<unsigned short>(), WYMLException);
    // Size needs exactly two numbers with one space between them; a trailing space or a missing
    // number throws.
    EXPECT_EQ(v("3 4")->value<Size>(), Size(3, 4));
    EXPECT_THROW(v("3 4 ")->value<Size>(), WYMLException);
    EXPECT_THROW(v("3")->value<Size>(), WYMLException);
    EXPECT_EQ(v("-1 2")->value<Point>(), Point(-1, 2));
    EXPECT_EQ(v("0.5 -2.25")->value<PointF>(), PointF(0.5f, -2.25f));
    EXPECT_EQ(v("0 0 10 10")->value<Rect>(), Rect(0, 0, 10, 10));
    // Rect reads four numbers, and right() of 0 0 10 10 is 9, one less than x plus 10.
    EXPECT_EQ(v("0 0 10 10")->value<Rect>().right(), 9);
    EXPECT_THROW(v("0 0 10")->value<Rect>(), WYMLException);
    // Hex colors take eight digits with alpha or six with alpha 255; five digits throw, and a name
    // such as darkRed gives the named constant.
    EXPECT_EQ(v("#ff000080")->value<Color>(), Color(255, 0, 0, 128));
    EXPECT_EQ(v("#00ff00")->value<Color>(), Color(0, 255, 0, 255));
    EXPECT_EQ(v("darkRed")->value<Color>(), Color::darkRed);
    EXPECT_THROW(v("#12345")->value<Color>(), WYMLException);

    const auto parsed = WYMLDocument::parse(std::string_view("\n\nw: wide"), "m.otui");
    try {
        parsed->childValue<int>("w");
        FAIL() << "no error";
    } catch (const WYMLException& e) {
        EXPECT_STREQ(e.what(), "WYML error in 'm.otui:3': failed to cast node value 'wide' to type 'int'");
    }
    // A default covers only a missing child; a present value that fails the cast still throws.
    EXPECT_THROW(parsed->childValue<int>("w", 5), WYMLException);
    EXPECT_EQ(parsed->childValue<int>("missing", 5), 5);
    EXPECT_EQ(parsed->childValue("missing", "dflt"), "dflt");
}

TEST(WymlNode, StringForm)
{
    const struct
    {
        std::string raw;
        std::string text;
    } cases[] = {
        {"plain \\n stays", "plain \\n stays"},
        {"\"quoted\"", "quoted"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"a\\tb\\nc\\'d\\\"e\"", "a\tb\nc'd\"e"},
        {"\"back\\\\slash\"", "back\\slash"},
        // The backslash pass runs first, so its result can form a later escape.
        {"\"\\\\n\"", "\n"},
        {"\"only start", "\"only start"},
    };
    // value() strips a matching pair of outer quotes and turns backslash escapes for tab, line
    // feed, both quotes and backslash into their characters. A lone quote counts as both ends and
    // gives empty text, while unquoted text or text with only an opening quote comes back raw.
    for (const auto& c : cases)
        EXPECT_EQ(node("t", true, c.raw)->value(), c.text) << c.raw;
}

TEST(WymlNode, StoreAndItems)
{
    auto n = WYMLNode::create("root");
    n->storeChild("flag", true);
    n->storeChild("count", 12);
    n->storeChild("name", "abc");
    n->storeChild("size", Size(3, 4));
    n->storeChild("rect", Rect(1, 2, 3, 4));
    n->storeChild("color", Color(1, 2, 3, 4));
    // storeChild adds unique children, so storing count again replaces 12 in place; appendItem
    // adds tagless plain items at the end.
    n->storeChild("count", 13);
    n->appendItem("x");
    n->appendItem(5);
    // The color is stored as eight hex digits with alpha last, and size and rect as numbers
    // separated by spaces.
    EXPECT_EQ(dump(*n), "flag!=true;count!=13;name!=abc;size!=3 4;rect!=1 2 3 4;color!=#01020304;-=x;-=5");
    EXPECT_EQ(n->childValue<Rect>("rect"), Rect(1, 2, 3, 4));
    EXPECT_EQ(n->childValue<Color>("color"), Color(1, 2, 3, 4));
}

TEST(WymlWriter, Layout)
{
    auto doc = WYMLDocument::create();
    doc->addChild(node("a", false, "1"));
    auto b = node("b", true);
    b->setNull(true);
    doc->addChild(b);
    // A null node is written as ~; the document's emit ends its last line with a line feed, unlike
    // a node's own emit below.
    EXPECT_EQ(doc->emit(), "a: 1\nb: ~\n");

    auto style = node("Style < Base", false);
    style->addChild(node("text", true, "\"quoted\\tvalue\""));
    style->addChild(node("lines", true, "x\ny\n"));
    style->addChild(node("strip", true, "x\ny"));
    style->addChild(node("keep", true, "x\n\n"));
    style->addChild(node("", false, "item"));
    style->addChild(node("flag", true));
    style->addChild(node("plain", false));
    // Values are written as value() gives them, so the quoted text loses its quotes and gains a
    // real tab. A value ending in one line feed becomes a '|' block, one with none a '|-' block,
    // and one with more a '|+' block, with block lines two spaces deeper than their key. An empty
    // unique node is written 'flag:' and an empty plain one by its tag alone.
    EXPECT_EQ(style->emit(), "Style < Base\n"
                             "  text: quoted\tvalue\n"
                             "  lines: |\n    x\n    y\n"
                             "  strip: |-\n    x\n    y\n"
                             "  keep: |+\n    x\n    \n"
                             "  - item\n"
                             "  flag:\n"
                             "  plain");
}

TEST(WymlWriter, RoundTrips)
{
    const std::string texts[] = {
        "a: 1\nb: ~\nc\n  d: two words\n  - item\n  - k: v\n",
        "Button < UIWidget\n  size: 80 20\n  text-offset: 0 1\n  $pressed:\n    color: #ffffff\n  $!on:\n    opacity: "
        "0.5\n",
        "text: |\n  first\n    indented\n\n  last\nstrip: |-\n  x\n  y\nkeep: |+\n  x\n\nafter: 1\n",
        "list:\n  - a\n  - b\n  -\n",
    };
    for (const auto& text : texts) {
        const auto first = WYMLDocument::parse(std::string_view(text), "r");
        const std::string emitted = first->emit();
        const auto second = WYMLDocument::parse(std::string_view(emitted), "r");
        // Parsing the emitted text must give the same tree, and emitting that tree must give the
        // same bytes, so emit is stable after one pass.
        EXPECT_EQ(dump(*second), dump(*first)) << text << "---\n" << emitted;
        EXPECT_EQ(second->emit(), emitted);
    }
}
