// A value type that the engine does not know, converted by overloads declared after the
// engine's headers: the binders and containers must pick them up.
#include "script/luabinder.h"
#include "support/luatest.h"

struct Tag
{
    int id = -1; // the default a nil object call returns
};

// Reads a table's id field into tag; any non-table fails the cast, and t:setTag(5) expects that
// failure as a script error.
bool luavalue_cast(int index, Tag& tag)
{
    if (!g_lua.isTable(index))
        return false;
    g_lua.getField("id", index);
    tag.id = static_cast<int>(g_lua.toInteger(-1));
    g_lua.pop();
    return true;
}

// Pushes a one-field table holding id and reports one pushed value.
int pushLuaValue(const Tag& tag)
{
    g_lua.createTable(0, 1);
    g_lua.pushInteger(tag.id);
    g_lua.setField("id");
    return 1;
}

class Tagged : public LuaObject
{
public:
    const Tag& getTag() const { return tag; }
    void setTag(const Tag& t) { tag = t; }
    // Starts at 7, so a new Tagged has a tag other than Tag's default.
    Tag tag{7};
};

using Extension = LuaTest;

TEST_F(Extension, OwnTypesConvertInArgumentsResultsAndContainers)
{
    g_lua.registerClass<Tagged>();
    g_lua.bindClassStaticFn<Tagged>("create", [] { return std::make_shared<Tagged>(); });
    g_lua.bindClassMemberFn<Tagged>("getTag", &Tagged::getTag);
    g_lua.bindClassMemberFn<Tagged>("setTag", &Tagged::setTag);
    // Takes a vector of Tags and returns both their id sum and the same vector, covering
    // containers of the type in both directions.
    g_lua.bindGlobalFn("ids", [](const std::vector<Tag>& tags) {
        int sum = 0;
        for (const Tag& t : tags)
            sum += t.id;
        return std::make_tuple(sum, tags);
    });
    run("t = Tagged.create(); t:setTag({id = 3})");
    EXPECT_EQ(eval<int>("t:getTag().id"), 3);
    expectLog(Fw::LogWarning, "member function call skipped because the passed object is nil");
    // Calling getTag on nil logs a warning and returns a default Tag, whose id is -1.
    EXPECT_EQ(eval<int>("Tagged.getTag(nil).id"), -1);
    // The non-table 5 adds nothing to the sum, which is 1 plus 2.
    EXPECT_EQ(eval<int>("select(1, ids({{id = 1}, 5, {id = 2}}))"), 3);
    EXPECT_EQ(eval<int>("select(2, ids({{id = 1}, {id = 2}}))[2].id"), 2);
    EXPECT_NE(errorOf("t:setTag(5)").find("attempt to cast a 'number' lua value to 'Tag'"), std::string::npos);
}
