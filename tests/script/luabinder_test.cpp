/*
 * Tests the Lua binding layer g_lua: how bound member, static, global and singleton functions
 * convert arguments and results, what they return when self is nil or of another class, and how
 * long bound callables and string views live. Gadget has one member per result kind. Counter and
 * LoudCounter serve the singleton bindings. Cube, Badge and GoldBadge add a third class level and
 * a class whose LuaObject base is not its first base. Binders registers Gadget's members, and
 * MemberSelf adds the other classes and one Lua global per object before each test.
 */
#include <functional>

#include "script/shapes.h"
#include "support/luatest.h"

// A class with one getter per result kind, for the nil-object defaults.
class Gadget : public LuaObject
{
public:
    void touch() { ++touched; }
    bool getBool() { return true; }
    int getInt() { return 5; }
    float getFloat() { return 1.5f; }
    std::string getText() { return "text"; }
    // Returns the object's own shared pointer, so g:getSelf() compares equal to g in Lua.
    std::shared_ptr<Gadget> getSelf() { return std::static_pointer_cast<Gadget>(shared_from_this()); }
    Point getPoint() { return {3, 4}; }
    Size getSize() { return {3, 4}; }
    Rect getRect() { return {1, 2, 3, 4}; }
    Color getColor() { return Color::red; }
    const std::vector<int>& getList() { return list; }
    // Takes the interface itself and pushes the stack size it sees, which shows how many arguments
    // reached the member. Returning 1 tells the binder there is one result.
    int raw(LuaInterface* lua)
    {
        ++touched;
        lua->pushInteger(lua->stackSize());
        return 1;
    }
    // Mixes an int, a std::string and a string_view, so one call exercises a conversion of each
    // kind.
    std::string joined(int a, const std::string& b, std::string_view c)
    {
        return std::to_string(a) + "|" + b + "|" + std::string(c);
    }

    int touched = 0;
    std::vector<int> list{1, 2};
};

class Counter
{
public:
    // Returns the running total, so successive calls on one Counter add up.
    int add(int v) { return total += v; }
    // Virtual, so a binding made through a Counter pointer still reaches an override.
    virtual std::string who() { return "counter"; }
    virtual ~Counter() = default;
    int total = 0;
};

class LoudCounter : public Counter
{
public:
    std::string who() override { return "loud"; }
};

class Binders : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerShapes();
        g_lua.registerClass<Gadget>();
        g_lua.bindClassStaticFn<Gadget>("create", [] { return std::make_shared<Gadget>(); });
        g_lua.bindClassMemberFn<Gadget>("touch", &Gadget::touch);
        g_lua.bindClassMemberFn<Gadget>("getBool", &Gadget::getBool);
        g_lua.bindClassMemberFn<Gadget>("getInt", &Gadget::getInt);
        g_lua.bindClassMemberFn<Gadget>("getFloat", &Gadget::getFloat);
        g_lua.bindClassMemberFn<Gadget>("getText", &Gadget::getText);
        g_lua.bindClassMemberFn<Gadget>("getSelf", &Gadget::getSelf);
        g_lua.bindClassMemberFn<Gadget>("getPoint", &Gadget::getPoint);
        g_lua.bindClassMemberFn<Gadget>("getSize", &Gadget::getSize);
        g_lua.bindClassMemberFn<Gadget>("getRect", &Gadget::getRect);
        g_lua.bindClassMemberFn<Gadget>("getColor", &Gadget::getColor);
        g_lua.bindClassMemberFn<Gadget>("getList", &Gadget::getList);
        g_lua.bindClassMemberFn<Gadget>("raw", &Gadget::raw);
        g_lua.bindClassMemberFn<Gadget>("joined", &Gadget::joined);
    }

    // Counts only the exact warning the binder logs when it skips a member call on a nil or
    // foreign self.
    size_t nilWarnings() const
    {
        size_t n = 0;
        for (const auto& m : logged(Fw::LogWarning))
            n += m == "WARNING: Lua warning: member function call skipped because the passed object is nil";
        return n;
    }
};

struct NilDefaultCase
{
    const char* call;     // called on nil, on a Shape and with a dot and no object
    const char* expected; // the result as a Lua expression
};
// Names each parameterised case by its call in test output.
inline void PrintTo(const NilDefaultCase& c, std::ostream* os) { *os << c.call; }

class NilObjectDefaults : public Binders, public ::testing::WithParamInterface<NilDefaultCase>
{ };

TEST_P(NilObjectDefaults, WarnAndReturnTheDefaultOfTheResultType)
{
    const std::string call = GetParam().call;
    const std::string expected = GetParam().expected;
    const std::string same = "local function same(a, b) if type(a) ~= 'table' then return a == b end "
                             "for k, v in pairs(b) do if a[k] ~= v then return false end end "
                             "for k in pairs(a) do if b[k] == nil then return false end end return true end ";
    // nil and a Shape, which is an object of another class, must both take the default path.
    for (const std::string object : {"nil", "Shape.create(1)"}) {
        run(same + "ok = same(Gadget." + call + "(" + object + "), " + expected + ")");
        EXPECT_TRUE(eval<bool>("ok")) << call << " on " << object;
    }
    // A dot call with no argument at all is the third skipped call, hence three warnings.
    run(same + "ok = same(Gadget." + call + "(), " + expected + ")");
    EXPECT_TRUE(eval<bool>("ok")) << call << " without object";
    EXPECT_EQ(nilWarnings(), 3u);
}

INSTANTIATE_TEST_SUITE_P(ByResultType, NilObjectDefaults,
                         ::testing::Values(NilDefaultCase{"touch", "nil"}, NilDefaultCase{"getBool", "false"},
                                           NilDefaultCase{"getInt", "0"}, NilDefaultCase{"getFloat", "0"},
                                           NilDefaultCase{"getText", "''"}, NilDefaultCase{"getSelf", "nil"},
                                           NilDefaultCase{"getPoint", "{x = 0, y = 0}"},
                                           NilDefaultCase{"getSize", "{width = -1, height = -1}"},
                                           NilDefaultCase{"getRect", "{x = 0, y = 0, width = 0, height = 0}"},
                                           NilDefaultCase{"getColor", "{r = 255, g = 255, b = 255, a = 255}"},
                                           NilDefaultCase{"getList", "{}"}));

TEST_F(Binders, VoidMemberOnNilReturnsNoValueAtAll)
{
    expectLog(Fw::LogWarning, "member function call skipped because the passed object is nil", 3);
    // A skipped void member returns no value at all, and so does raw. getInt still returns its
    // single default.
    EXPECT_EQ(eval<int>("select('#', Gadget.touch(nil))"), 0);
    EXPECT_EQ(eval<int>("select('#', Gadget.raw(nil))"), 0);
    EXPECT_EQ(eval<int>("select('#', Gadget.getInt(nil))"), 1);
}

TEST_F(Binders, MembersRunOnTheObjectWithResultsOfTheirType)
{
    run("g = Gadget.create()");
    EXPECT_TRUE(eval<bool>("g:getSelf() == g"));
    EXPECT_EQ(eval<std::string>("g:getText()"), "text");
    EXPECT_EQ(eval<int>("g:getRect().width"), 3);
    EXPECT_EQ(eval<int>("#g:getList()"), 2);
    EXPECT_FLOAT_EQ(eval<float>("g:getFloat()"), 1.5f);
    // Each create makes a new object, so two of them are unequal.
    EXPECT_TRUE(eval<bool>("Gadget.create() ~= Gadget.create()"));
}

TEST_F(Binders, ArgumentCountIsNormalisedBeforeConversion)
{
    run("g = Gadget.create()");
    // Surplus arguments are dropped, even ones that could not convert, and missing ones take
    // defaults. joined(7) gives "7||" and joined() gives "0||".
    EXPECT_EQ(eval<std::string>("g:joined(1, 'b', 'c', 'surplus', {}, print)"), "1|b|c");
    EXPECT_EQ(eval<std::string>("g:joined(7)"), "7||");
    EXPECT_EQ(eval<std::string>("g:joined()"), "0||");
    // A surplus value that would not convert is dropped before any conversion.
    g_lua.bindGlobalFn("noArgs", [] { return 1; });
    EXPECT_EQ(eval<int>("noArgs({}, true, 'x')"), 1);
}

// Number-only calls convert straight from the stack as the script left it: missing values
// read as nil, surplus ones are never looked at and stay below the result.
TEST_F(Binders, NumberOnlyCallsReadMissingArgumentsAsNilAndIgnoreSurplusOnes)
{
    // Worked example: mix(1, nil, true, 2) gives 1 × 1000 + 0 + 10 + 2 = 1012. mix('4', '0.25')
    // converts both strings to numbers, giving 4000 + 25 = 4025.
    g_lua.bindGlobalFn("mix", [](int a, double b, bool c, Fw::LogLevel d) {
        return a * 1000 + static_cast<int>(b * 100) + (c ? 10 : 0) + static_cast<int>(d);
    });
    struct Case
    {
        const char* call;
        int expected;
    };
    for (const Case& c :
         {Case{"mix()", 0}, Case{"mix(1)", 1000}, Case{"mix(1, 0.5)", 1050}, Case{"mix(1, nil, true, 2)", 1012},
          Case{"mix(1, 2, true, 3, {}, 'x', print)", 1213}, Case{"mix('4', '0.25')", 4025}}) {
        // However many values the call passes, exactly one result comes back.
        EXPECT_EQ(eval<int>(std::string("select('#', ") + c.call + ")"), 1) << c.call;
        EXPECT_EQ(eval<int>(c.call), c.expected) << c.call;
    }
    EXPECT_NE(errorOf("mix(1, {})").find("'table' lua value to 'double'"), std::string::npos);
}

// Callables with state live in their closure and go with it; those without need none.
TEST_F(Binders, CallablesWithStateAreDestroyedWithTheirClosure)
{
    auto held = std::make_shared<int>(40);
    std::weak_ptr<int> watch = held;
    g_lua.bindGlobalFn("plus", [held](int v) { return *held + v; });
    // After the reset only the closure's copy owns the int, so watch expires exactly when the
    // closure is destroyed.
    held.reset();
    g_lua.bindGlobalFn("twice", [](int v) { return 2 * v; });
    g_lua.setGlobalFunction("wrapped", [](LuaInterface* lua) {
        lua->pushInteger(lua->toInteger(1) + 1);
        return 1;
    });
    // plus(2) is 40 + 2, twice(3) is 6 and wrapped(4) is 5, which makes 53.
    EXPECT_EQ(eval<int>("plus(2) + twice(3) + wrapped(4)"), 42 + 6 + 5);
    EXPECT_FALSE(watch.expired());
    run("plus = nil");
    // Once the global is cleared, a collection destroys the closure and, with it, the last owner
    // of held.
    g_lua.collectGarbage();
    EXPECT_TRUE(watch.expired());
    // The callables that hold no state keep working after the collection.
    EXPECT_EQ(eval<int>("twice(4) + wrapped(1)"), 10);
}

TEST_F(Binders, ConversionRunsLastArgumentFirstAndBeforeTheNilCheck)
{
    // Only the first statement runs. Its table in the int slot fails with the "C++ call failed:
    // LUA ERROR: " prefix before the second statement is reached.
    const std::string both = errorOf("Gadget.create():joined({}, 'b', 'c') ; Gadget.joined(Gadget.create(), true)");
    EXPECT_NE(both.find("attempt to cast a 'table' lua value to 'int'"), std::string::npos) << both;
    EXPECT_TRUE(both.starts_with("C++ call failed: LUA ERROR: ")) << both;
    g_lua.bindGlobalFn("pair", [](int, int) { return 0; });
    // Arguments convert from last to first, so the boolean in the second slot is reported, not the
    // string in the first.
    const std::string last = errorOf("pair('a', true)");
    EXPECT_NE(last.find("'boolean' lua value to 'int'"), std::string::npos) << last;
    // A nil object with an argument that fails: the cast error, and no warning.
    const std::string onNil = errorOf("Gadget.joined(nil, {})");
    EXPECT_NE(onNil.find("'table' lua value to 'int'"), std::string::npos) << onNil;
    EXPECT_EQ(nilWarnings(), 0u);
    // A string in the object position is a cast error, not a nil object.
    EXPECT_NE(errorOf("Gadget.getInt('me')").find("'string' lua value to 'std::shared_ptr<Gadget>'"),
              std::string::npos);
}

TEST_F(Binders, RawMembersReadTheirOwnArguments)
{
    auto gadget = std::make_shared<Gadget>();
    g_lua.pushSharedObject(gadget);
    g_lua.setGlobal("g");
    // The colon call passes self and three values, but the member sees 3 on the stack, so self is
    // taken off before the member runs.
    EXPECT_EQ(eval<int>("g:raw(1, 2, 3)"), 3);
    EXPECT_EQ(gadget->touched, 1);
    // No argument at all: a cast error, and the member does not run.
    EXPECT_NE(errorOf("Gadget.raw()").find("attempt to cast a 'no value' lua value"), std::string::npos);
    EXPECT_EQ(gadget->touched, 1);
}

TEST_F(Binders, InheritedAndVirtualMembers)
{
    // A Shape member is bound on Square's table, so it accepts only Square or objects of classes
    // below it.
    g_lua.bindClassMemberFn<Square>("getXOfSquare", &Shape::getX);
    run("sq = Square.create(4)");
    EXPECT_EQ(eval<int>("sq:getXOfSquare()"), 4);
    EXPECT_EQ(eval<std::string>("Shape.kind(sq)"), "square");
    // A Square member refuses a plain Shape like an object of another class.
    EXPECT_EQ(eval<int>("Square.getXOfSquare(Shape.create(3))"), 0);
    EXPECT_EQ(nilWarnings(), 1u);
}

// A third level, and a class whose LuaObject part does not start the object, so that its
// members reach it through a pointer adjustment.
class Cube : public Square
{
public:
    using Square::Square;
};

class Painted
{
public:
    virtual ~Painted() = default;
    // Badge starts with colour 7, and GoldBadge sets 9, so the value read shows which object the
    // adjusted pointer reached.
    int colour = 7;
};

class Badge : public Painted, public LuaObject
{
public:
    int getColour() const { return colour; }
    // Badge.raw(gold, 1, 2) gives 9 + 2 = 11, showing both the adjustment to GoldBadge's colour
    // and that self is off the stack.
    int raw(LuaInterface* lua)
    {
        lua->pushInteger(colour + lua->stackSize());
        return 1;
    }
};

class GoldBadge : public Badge
{
public:
    GoldBadge() { colour = 9; }
};

class MemberSelf : public Binders
{
protected:
    void SetUp() override
    {
        Binders::SetUp();
        // Cube is registered under Square, which makes it the third level below Shape.
        g_lua.registerClass<Cube, Square>();
        g_lua.bindClassStaticFn<Cube>("create", [](int x) { return std::make_shared<Cube>(x); });
        g_lua.bindClassMemberFn<Square>("getXOfSquare", &Shape::getX);
        g_lua.registerClass<Badge>();
        g_lua.registerClass<GoldBadge, Badge>();
        g_lua.bindClassStaticFn<Badge>("create", [] { return std::make_shared<Badge>(); });
        g_lua.bindClassStaticFn<GoldBadge>("create", [] { return std::make_shared<GoldBadge>(); });
        g_lua.bindClassMemberFn<Badge>("getColour", &Badge::getColour);
        g_lua.bindClassMemberFn<Badge>("raw", &Badge::raw);
        // getGoldColour and goldRaw are Badge members bound on GoldBadge's table, so a plain Badge
        // is refused as self.
        g_lua.bindClassMemberFn<GoldBadge>("getGoldColour", &Badge::getColour);
        g_lua.bindClassMemberFn<GoldBadge>("goldRaw", &Badge::raw);
        // note is an object outside both the Shape and Badge lines, so every member call on it in
        // these tests is skipped.
        run("shape, square, cube, note = Shape.create(3), Square.create(4), Cube.create(5), Note.create() "
            "badge, gold = Badge.create(), GoldBadge.create()");
    }
};

// Calls through a class's table take `self` of that class or of one below it; any other
// object is skipped like nil, whichever class declares the member.
TEST_F(MemberSelf, CallsThroughAClassTableCheckSelfAgainstThatClass)
{
    struct Case
    {
        const char* call;
        const char* expected; // a Lua expression
        bool warns;
    };
    const Case cases[] = {
        {"Shape.getX(square)", "4", false},
        {"Shape.getX(cube)", "5", false},
        {"Square.getXOfSquare(cube)", "5", false},
        {"Square.getX(cube)", "5", false},
        {"Square.getXOfSquare(shape)", "0", true},
        // Found through the base's table: the base's own function, which takes a Shape.
        {"Square.getX(shape)", "3", false},
        {"Shape.getX(note)", "0", true},
        {"Square.getXOfSquare(badge)", "0", true},
        {"Shape.kind(cube)", "'square'", false},
        {"Square.getXOfSquare(note)", "0", true},
        {"Badge.getColour(badge)", "7", false},
        {"Badge.getColour(gold)", "9", false},
        {"GoldBadge.getGoldColour(gold)", "9", false},
        {"GoldBadge.getGoldColour(badge)", "0", true},
        {"Badge.getColour(shape)", "0", true},
        {"Badge.raw(gold, 1, 2)", "11", false},
        {"GoldBadge.goldRaw(gold, 1)", "10", false},
        {"select('#', GoldBadge.goldRaw(badge, 1))", "0", true},
        {"select('#', Badge.raw(note))", "0", true},
    };
    for (const Case& c : cases) {
        // The history is cleared so each case counts only its own warning.
        g_logger.clearHistory();
        EXPECT_TRUE(eval<bool>(std::string(c.call) + " == " + c.expected)) << c.call;
        EXPECT_EQ(nilWarnings(), c.warns ? 1u : 0u) << c.call;
    }
}

// One call site that meets objects of several classes in turn converts each by its own class.
TEST_F(MemberSelf, OneCallSiteServesObjectsOfSeveralClassesInTurn)
{
    run("local site = function(o) return Badge.getColour(o) end "
        "seen = {} for _, o in ipairs({ badge, gold, gold, badge, shape, gold }) do seen[#seen + 1] = site(o) end");
    // Each object converts by its own class. The shape alone gets the default 0 and a warning.
    EXPECT_EQ(eval<std::string>("table.concat(seen, ',')"), "7,9,9,7,0,9");
    run("local site = function(o) return Square.getXOfSquare(o) end "
        "seen = {} for _, o in ipairs({ cube, square, shape, cube, note }) do seen[#seen + 1] = site(o) end");
    EXPECT_EQ(eval<std::string>("table.concat(seen, ',')"), "5,4,0,5,0");
    // Three warnings: the shape in the first run, and the shape and note in the second.
    EXPECT_EQ(nilWarnings(), 3u);
}

// Registering a class again keeps what the classes below it take.
TEST_F(MemberSelf, RegisteringAClassAgainKeepsItsLineage)
{
    g_lua.registerClass<Square, Shape>();
    g_lua.bindClassMemberFn<Square>("getXOfSquare", &Shape::getX);
    // Cube still counts as a Square after re-registration: 5 + 5 + 4 = 14.
    EXPECT_EQ(eval<int>("Shape.getX(cube) + Square.getXOfSquare(cube) + Square.getXOfSquare(square)"), 14);
    EXPECT_EQ(eval<int>("Square.getXOfSquare(shape)"), 0);
    EXPECT_EQ(nilWarnings(), 1u);
}

TEST_F(Binders, SingletonTables)
{
    Counter counter;
    LoudCounter loud;
    // A value is left on the stack first, so the size check below shows the binders leave the
    // stack as they found it.
    g_lua.pushString("keep");
    g_lua.registerSingletonClass("g_counter");
    EXPECT_TRUE(eval<bool>("next(g_counter) == nil"));
    g_lua.bindSingletonFn("g_counter", "add", &Counter::add, &counter);
    g_lua.bindSingletonFn("g_counter", "plus", &Counter::add, &counter);
    // The binding is made through a Counter pointer to a LoudCounter, so virtual dispatch answers
    // "loud".
    g_lua.bindSingletonFn("g_counter", "who", &Counter::who, static_cast<Counter*>(&loud));
    g_lua.bindSingletonFn("g_counter", "double", [](int v) { return v * 2; });
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(eval<int>("g_counter.add(2) + g_counter.plus(3, 'surplus')"), 7); // 2 + (2 + 3)
    // The missing argument reads as 0, so add() returns the running total 5.
    EXPECT_EQ(eval<int>("g_counter.add()"), 5);
    // Binding one member under two names produces two distinct functions.
    EXPECT_TRUE(eval<bool>("g_counter.add ~= g_counter.plus"));
    EXPECT_EQ(eval<std::string>("g_counter.who()"), "loud");
    EXPECT_EQ(eval<int>("g_counter.double(21)"), 42);
    // A second batch keeps the first; creating the table again replaces it.
    g_lua.bindSingletonFn("g_counter", "total", [&counter] { return counter.total; });
    EXPECT_TRUE(eval<bool>("g_counter.add ~= nil and g_counter.total() == 5"));
    g_lua.registerSingletonClass("g_counter");
    EXPECT_TRUE(eval<bool>("g_counter.add == nil"));
    // Binding into a singleton table that was never created throws. So does a static function on a
    // class that was not registered.
    EXPECT_THROW(g_lua.bindSingletonFn("g_missing", "x", [] {}), stdext::exception);
    EXPECT_THROW(g_lua.bindClassStaticFn<Counter>("x", [] {}), stdext::exception);
}

TEST_F(Binders, GlobalFunctionsReplaceEarlierValues)
{
    run("f = 1");
    g_lua.bindGlobalFn("f", [](const std::string& a, int b) { return a + std::to_string(b); });
    EXPECT_EQ(eval<std::string>("f('n', 4)"), "n4");
    // A tuple result becomes separate Lua values, two here.
    g_lua.bindGlobalFn("f", [] { return std::make_tuple(1, std::string("two")); });
    EXPECT_EQ(eval<std::string>("select('#', f()) .. select(2, f())"), "2two");
}

TEST_F(Binders, EmptyFunctionWrapperIsAStandardError)
{
    g_lua.bindGlobalFn("empty", std::function<int(int)>());
    const std::string error = errorOf("empty({})");
    // Conversion errors come first.
    EXPECT_NE(error.find("attempt to cast a 'table'"), std::string::npos) << error;
    // With a convertible argument, calling the empty wrapper raises std::bad_function_call,
    // reported with the std::exception prefix.
    EXPECT_TRUE(errorOf("empty(1)").starts_with("C++ std::exception: bad_function_call"));
}

TEST_F(Binders, TextViewStaysValidUntilTheCallReturns)
{
    // The function churns the collector while it holds the view: the text must not move.
    g_lua.bindGlobalFn("churn", [](std::string_view text) {
        g_lua.runBuffer("local t = {} for i = 1, 20000 do t[i] = 'garbage' .. i end t = nil collectgarbage() "
                        "for i = 1, 20000 do local s = 'other' .. i .. 'padding to reuse memory' end");
        return std::string(text);
    });
    run("r = churn(string.rep('abc', 10) .. tostring(12345))");
    EXPECT_EQ(eval<std::string>("r"), "abcabcabcabcabcabcabcabcabcabc12345");
}

TEST_F(Binders, StringsKeepZeroBytesAndViewsStopAtThem)
{
    g_lua.bindGlobalFn("whole", [](const std::string& s) { return s.size(); });
    g_lua.bindGlobalFn("view", [](std::string_view s) { return s.size(); });
    // A std::string takes the full Lua length, including the zero byte, which is 5. A string_view
    // stops at the zero byte, which is 2.
    EXPECT_EQ(eval<int>("whole('ab\\0cd')"), 5);
    EXPECT_EQ(eval<int>("view('ab\\0cd')"), 2);
    g_lua.bindGlobalFn("echo", [](const std::string& s) { return s; });
    EXPECT_EQ(eval<int>("#echo('ab\\0cd')"), 5);
}
