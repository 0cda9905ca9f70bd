/*
 * Tests conversion between WYML node trees and Lua values in both directions. pushLuaValue turns a
 * node into a table: leaf text becomes a number, boolean or string, untagged children form a list
 * starting at 1, and tagged children become fields. luavalue_cast goes the other way, from a table
 * at a stack index to a node tree. It fails on values that are not tables, on cycles, and on
 * nesting past a depth limit. Each test gets a fresh Lua state and must leave the stack empty.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/wyml/wymlnode.h"
#include "script/luavaluecasts.h"
#include "script/wymlcasts.h"

namespace {

class WymlCastsTest : public ::testing::Test
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.terminate();
    }

    // Pushes the node as the global "t".
    void pushAsT(const WYMLNodePtr& node)
    {
        pushLuaValue(node);
        g_lua.setGlobal("t");
    }

    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return g_lua.popString();
    }

    // List items are made with an empty tag and unique set to false. Tagged fields use the
    // default, true.
    static WYMLNodePtr leaf(std::string tag, std::string value, bool unique = true)
    {
        WYMLNodePtr node = WYMLNode::create(std::move(tag), unique);
        node->setValue(std::move(value));
        return node;
    }
};

TEST_F(WymlCastsTest, LeafValuesBecomeScriptTypes)
{
    struct Case
    {
        const char* value;
        const char* luaType;
        const char* luaText;
    };
    // Only integers and decimals with digits after the point become numbers: "007" reads as 7,
    // while "1." and "1.2.3" stay strings. "4294967296" is beyond 32 bits and still becomes a
    // number.
    const Case cases[] = {
        {"007", "number", "7"},        {"-5", "number", "-5"},
        {"1.5", "number", "1.5"},      {"1.2.3", "string", "1.2.3"},
        {"1.", "string", "1."},        {"true", "boolean", "true"},
        {"false", "boolean", "false"}, {"-", "string", "-"},
        {"abc", "string", "abc"},      {"4294967296", "number", "4294967296"},
    };
    for (const Case& c : cases) {
        WYMLNodePtr root = WYMLNode::create();
        root->addChild(leaf("k", c.value));
        pushAsT(root);
        EXPECT_EQ(eval("type(t.k)"), c.luaType) << c.value;
        EXPECT_EQ(eval("tostring(t.k)"), c.luaText) << c.value;
    }
}

TEST_F(WymlCastsTest, ListItemsStartAtOneAndNullsAreSkipped)
{
    WYMLNodePtr root = WYMLNode::create();
    root->addChild(leaf("", "a", false));
    WYMLNodePtr nullItem = leaf("", "", false);
    nullItem->setNull(true);
    root->addChild(nullItem);
    root->addChild(leaf("", "b", false));
    root->addChild(leaf("", "c", false));
    root->addChild(leaf("name", "x"));
    pushAsT(root);
    // The null item is skipped without leaving a hole, so ipairs sees b at 2 and c at 3. The
    // tagged child sits beside the list as a field.
    EXPECT_EQ(eval("(function() local s = '' for i, v in ipairs(t) do s = s .. i .. v end return s end)()"), "1a2b3c");
    EXPECT_EQ(eval("t.name"), "x");
}

TEST_F(WymlCastsTest, NestedNodesAndEmptyOnes)
{
    WYMLNodePtr root = WYMLNode::create();
    WYMLNodePtr window = WYMLNode::create("window", true);
    window->addChild(leaf("width", "640"));
    root->addChild(window);
    root->addChild(WYMLNode::create("empty", true));
    pushAsT(root);
    EXPECT_EQ(eval("tostring(t.window.width)"), "640");
    // A node with neither a value nor children becomes nil.
    EXPECT_EQ(eval("tostring(t.empty)"), "nil");

    // A null node pointer pushes nil.
    pushLuaValue(WYMLNodePtr());
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(WymlCastsTest, TablesBuildNodeTrees)
{
    g_lua.evaluateExpression("{ k = 'v', n = 5, flag = true, m = { x = 1 }, 'item' }");
    WYMLNodePtr node;
    // Scalar values turn into text: 5 becomes "5" and true becomes "true". Nested tables become
    // unique child nodes.
    ASSERT_TRUE(luavalue_cast(-1, node));
    g_lua.pop();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isUnique());
    EXPECT_EQ(node->childValue<std::string>("k"), "v");
    EXPECT_EQ(node->childValue<std::string>("n"), "5");
    EXPECT_EQ(node->childValue<std::string>("flag"), "true");
    ASSERT_TRUE(node->get("m"));
    EXPECT_TRUE(node->get("m")->isUnique());
    EXPECT_EQ(node->get("m")->childValue<std::string>("x"), "1");
    // A list entry keeps its index as the tag.
    EXPECT_EQ(node->childValue<std::string>("1"), "item");

    for (const char* notATable : {"nil", "'text'", "5"}) {
        g_lua.evaluateExpression(notATable);
        WYMLNodePtr out;
        EXPECT_FALSE(luavalue_cast(-1, out)) << notATable;
        g_lua.pop();
    }
}

TEST_F(WymlCastsTest, CyclesAndRunawayNestingFailTheCast)
{
    struct Case
    {
        const char* name;
        const char* build; // a chunk returning the table
        bool converts;
    };
    // A table reached twice without a cycle is allowed. "To the limit" adds 99 tables below the
    // root for 100 levels and converts. The loop to 101 makes 101 levels and fails. 100000 levels
    // must fail the same way.
    const Case cases[] = {
        {"contains itself", "local t = {} t.self = t return t", false},
        {"cycle through a child", "local t = { a = { b = {} } } t.a.b.back = t return t", false},
        {"cycle in a list", "local t = {} t[1] = { t } return t", false},
        {"one table twice, no cycle", "local shared = { x = 1 } return { a = shared, b = shared }", true},
        {"nested to the limit", "local t = {} local c = t for i = 2, 100 do c.n = {} c = c.n end return t", true},
        {"nested past the limit", "local t = {} local c = t for i = 2, 101 do c.n = {} c = c.n end return t", false},
        {"nested very deep", "local t = {} local c = t for i = 1, 100000 do c.n = {} c = c.n end return t", false},
    };
    for (const Case& c : cases) {
        g_lua.runBuffer(std::string("cast_me = (function() ") + c.build + " end)()");
        g_lua.getGlobal("cast_me");
        WYMLNodePtr node;
        EXPECT_EQ(luavalue_cast(-1, node), c.converts) << c.name;
        // Whether the cast succeeds or fails, only the table pushed by getGlobal remains on the
        // stack.
        EXPECT_EQ(g_lua.stackSize(), 1) << c.name;
        g_lua.pop();
    }
}

} // namespace
