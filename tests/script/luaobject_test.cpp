/*
 * Exercises how C++ objects registered through g_lua behave in Lua: the per-class tables and their
 * link to a base, the lookup order among own fields, field accessors and bound methods, equality,
 * the lifetime of the wrapped shared objects, and the rejection of userdata that is not such an
 * object. Each test starts with a fresh state where the shape classes are registered. It drives
 * that state through Lua code and checks the values read back.
 */
#include "script/shapes.h"
#include "support/luatest.h"

class Objects : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerShapes();
    }
};

TEST_F(Objects, ClassTablesAreChainedToTheirBase)
{
    // Each class gets three globals: the class table, its "_fieldmethods" table and its "_mt"
    // metatable. All three carry the class name and the base name.
    for (const char* suffix : {"", "_fieldmethods", "_mt"}) {
        const std::string global = std::string("Square") + suffix;
        EXPECT_EQ(eval<std::string>(global + ".__name"), "Square") << global;
        EXPECT_EQ(eval<std::string>(global + ".__baseName"), "Shape") << global;
    }
    EXPECT_TRUE(eval<bool>("Square_mt.methods == Square and Square_mt.fieldmethods == Square_fieldmethods"));
    // LuaObject sits at the root, so its base name is its own name.
    EXPECT_EQ(eval<std::string>("LuaObject.__baseName"), "LuaObject");
    // getX is bound on Shape only, getClassName on LuaObject only.
    run("sq = Square.create(7)");
    EXPECT_EQ(eval<int>("sq:getX()"), 7);
    EXPECT_EQ(eval<std::string>("sq:getClassName()"), "Square");
    EXPECT_EQ(eval<std::string>("sq:kind()"), "square"); // virtual dispatch on the object's class
    // The name comes from the object's own class, not from the class on which the method was
    // bound.
    EXPECT_EQ(eval<std::string>("Shape.create(1):getClassName()"), "Shape");
}

TEST_F(Objects, RegistrationLeavesTheStackAsItWas)
{
    // Sits below the registration calls. Each call must pop whatever it pushes, so the size stays
    // at one, and the final pop leaves the stack empty for TearDown's check.
    g_lua.pushString("keep");
    g_lua.registerClass<Note, Shape>();
    g_lua.bindClassMemberFn<Shape>("getX2", &Shape::getX);
    g_lua.bindClassStaticFn<Shape>("make", [] { return 1; });
    g_lua.registerSingletonClass("g_thing");
    g_lua.bindGlobalFn("globalFn", [] {});
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

TEST_F(Objects, OwnFieldsShadowMethodsAndLiveInTheFieldsTable)
{
    run("sq = Square.create(3)");
    // An object has no fields table until its first own field is written.
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(sq) == nil"));
    run("sq.getX = 5; sq.label = 'x'");
    // The own field named getX now hides the bound method, but only for this object.
    EXPECT_EQ(eval<int>("sq.getX"), 5);
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(sq).label == 'x'"));
    // A value that is not an object gives nil here, not an error.
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(42) == nil"));
    // Another object of the class still sees the method.
    EXPECT_EQ(eval<int>("Square.create(9):getX()"), 9);
    run("sq.label = nil");
    EXPECT_TRUE(eval<bool>("sq.label == nil"));
}

// Methods are found without the full lookup only while nothing can shadow them: each way of
// getting a field or accessor in front of a method still wins.
TEST_F(Objects, FieldsAddedBeforeTheirMethodStillShadowIt)
{
    // The field exists before Square:spin is defined, and it still wins over the method added
    // later.
    run("sq = Square.create(3); sq.spin = 5; function Square:spin() return 'method' end");
    EXPECT_EQ(eval<int>("sq.spin"), 5);
    EXPECT_EQ(eval<std::string>("Square.create(1):spin()"), "method");
}

TEST_F(Objects, FieldsSetThroughOneUserdataShadowMethodsForEveryOther)
{
    auto square = std::make_shared<Square>(4);
    // Both globals are separate userdata that hold the same shared object.
    for (const char* name : {"u1", "u2"}) {
        g_lua.pushSharedObject(square);
        g_lua.setGlobal(name);
    }
    EXPECT_EQ(eval<int>("u2:getX()"), 4);
    run("u1.getX = 7");
    // Own fields are kept on the C++ object, not on the userdata, so a write through u1 is seen
    // through u2.
    EXPECT_EQ(eval<int>("u2.getX"), 7);
    // A null value set from C++ leaves the method visible, while the non-null object set below
    // shadows it.
    square->setField("kind", nullptr);
    EXPECT_EQ(eval<std::string>("u2:kind()"), "square");
    auto note = std::make_shared<Note>();
    square->setField("kind", note);
    EXPECT_TRUE(eval<bool>("u2.kind ~= Square.kind"));
}

TEST_F(Objects, FieldsTableWritesAndLaterAccessorsShadowMethods)
{
    // sq.tag = 1 creates the fields table. Writing into that table directly, not through the
    // object, still shadows the method on the next read.
    run("sq = Square.create(2); sq.tag = 1; LuaObject.getFieldsTable(sq).kind = 'field'");
    EXPECT_EQ(eval<std::string>("sq.kind"), "field");
    run("other = Shape.create(2)");
    EXPECT_EQ(eval<int>("other:getX()"), 2);
    // An accessor added after the method was already reached through this object still takes
    // precedence on the next read.
    run("Shape_fieldmethods.get_getX = function() return 'accessor' end");
    EXPECT_EQ(eval<std::string>("other.getX"), "accessor");
}

TEST_F(Objects, AssigningOnKeysMarksThemPresent)
{
    auto square = std::make_shared<Square>(1);
    g_lua.pushSharedObject(square);
    g_lua.setGlobal("sq");
    // Of these keys, only those beginning with "on" reach the presence cache: "o" is shorter than
    // that prefix and "setStep" lacks it.
    run("sq.onClick = function() end; sq.o = 1; sq.setStep = 2; sq.on = 3");
    const auto& presence = square->luaFieldPresence();
    EXPECT_TRUE(presence.contains("onClick") && presence.at("onClick"));
    EXPECT_TRUE(presence.contains("on"));
    EXPECT_FALSE(presence.contains("o"));
    EXPECT_FALSE(presence.contains("setStep"));
}

TEST_F(Objects, EqualityComparesTheHeldObjects)
{
    auto a = std::make_shared<Square>(1);
    auto b = std::make_shared<Square>(1);
    for (const auto& [name, object] : {std::pair{"a1", a}, std::pair{"a2", a}, std::pair{"b", b}}) {
        g_lua.pushSharedObject(object);
        g_lua.setGlobal(name);
    }
    EXPECT_TRUE(eval<bool>("a1 == a2"));
    // The two globals are distinct userdata, so the equality above comes from comparing the
    // objects they hold; b has the same x but is another object.
    EXPECT_FALSE(eval<bool>("rawequal(a1, a2)"));
    EXPECT_FALSE(eval<bool>("a1 == b"));
    EXPECT_FALSE(eval<bool>("a1 == 1"));
}

TEST_F(Objects, CollectedUserdataReleasesItsReference)
{
    auto square = std::make_shared<Square>(1);
    std::weak_ptr<Square> watch = square;
    g_lua.pushSharedObject(square);
    g_lua.setGlobal("sq");
    run("sq.extra = {}");
    // There are two owners, the local pointer and the userdata. The table stored as an own field
    // adds none.
    EXPECT_EQ(square->getUseCount(), 2);
    square.reset();
    EXPECT_FALSE(watch.expired());
    run("sq = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(watch.expired());
}

TEST_F(Objects, UseCountIsZeroWithoutSharedOwners)
{
    Shape onStack;
    // An object not managed by a shared pointer reports zero owners.
    EXPECT_EQ(onStack.getUseCount(), 0);
    auto owned = std::make_shared<Shape>();
    auto other = owned;
    EXPECT_EQ(owned->getUseCount(), 2);
}

TEST_F(Objects, FieldAccessorsComeFirst)
{
    g_lua.bindGlobalFn("noop", [] {});
    // Functions named "get_<key>" and "set_<key>" in the fieldmethods table handle reads and
    // writes of that key. With x = 2 the getter gives 2 * 10 = 20. Writing 70 calls setX(70 / 10),
    // which is expected to read back as 7.
    run("Shape_fieldmethods.get_size = function(self) return self:getX() * 10 end\n"
        "Shape_fieldmethods.set_size = function(self, v) self:setX(v / 10) end\n"
        "sq = Square.create(2); before = sq.size; sq.size = 70; after = sq:getX()");
    EXPECT_EQ(eval<int>("before"), 20);
    EXPECT_EQ(eval<int>("after"), 7);
    // The setter took the write, so no own field was stored and no fields table was created.
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(sq) == nil"));
    // A failing getter is logged and reads nil.
    run("Shape_fieldmethods.get_bad = function() error('no') end; v = sq.bad");
    EXPECT_TRUE(eval<bool>("v == nil"));
    EXPECT_FALSE(logged(Fw::LogError).empty());
}

TEST_F(Objects, ClearFieldAndCopiesKeepThePresenceCacheOnly)
{
    auto square = std::make_shared<Square>(1);
    g_lua.pushSharedObject(square);
    g_lua.setGlobal("sq");
    run("sq.onMove = print; sq.tag = 'a'");
    // clearField from C++ removes a value that was set from Lua.
    square->clearField("tag");
    EXPECT_TRUE(eval<bool>("sq.tag == nil"));
    // The copy keeps the original's presence cache, so "onMove" is still listed, but it gets no
    // fields table and so no field values.
    auto copy = std::make_shared<Square>(*square);
    EXPECT_TRUE(copy->luaFieldPresence().contains("onMove"));
    EXPECT_FALSE(copy->hasFieldsTable());
}

TEST_F(Objects, ForeignUserdataIsNotAnObject)
{
    // A file handle is a userdata of the standard library, not one of ours.
    const std::string error = errorOf("Shape.getX(io.stdout)");
    EXPECT_NE(error.find("attempt to cast a 'userdata' lua value to 'std::shared_ptr<Shape>'"), std::string::npos)
        << error;
    // Comparing an object with foreign userdata gives false instead of raising an error.
    EXPECT_FALSE(eval<bool>("Square.create(1) == io.stdout"));
    EXPECT_TRUE(eval<bool>("LuaObject.getFieldsTable(io.stdout) == nil"));
    // The hidden carrier of a native function is no object either.
    EXPECT_NE(errorOf("Shape.getX(select(2, debug.getupvalue(Shape.getX, 1)))").find("attempt to cast"),
              std::string::npos);
}
