/*
 * Provides the fixture and sample classes shared by the script tests. Each test gets a fresh Lua
 * state and a temporary folder on the search path. It runs or evaluates Lua through the fixture
 * and can inspect log history, and every test must end with an empty Lua stack. registerShapes
 * adds the Shape, Square and Note classes and their bound functions to the state.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "script/luaobject.h"
#include "support/tempdir.h"

// A fresh Lua state per test with the virtual root on a temporary folder.
class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resources are initialised under a name before the Lua state. They are then initialised
        // again with a null argument, which must succeed.
        g_resources.init("qln_script_tests");
        g_lua.init();
        ASSERT_TRUE(g_resources.init(nullptr));
        g_resources.addSearchPath(m_root.str(), true);
        // Clearing the history makes logged() see only messages from the current test.
        g_logger.clearHistory();
        g_scriptThreadId = -1;
    }

    void TearDown() override
    {
        // Every test must pop what it pushed; a leftover value fails the test here.
        EXPECT_EQ(g_lua.stackSize(), 0) << "a test left values on the Lua stack";
        g_lua.terminate();
        g_resources.removeSearchPath(m_root.str());
        g_scriptThreadId = -1;
    }

    void run(std::string_view code) { g_lua.runBuffer(code, "test"); }

    // The expression's value is pushed and then popped as T. A failed cast throws and leaves the
    // value on the stack.
    template<typename T>
    T eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return popLuaValue<T>();
    }

    void writeFile(std::string_view path, std::string_view contents) { m_root.write(path, contents); }

    // Messages logged at a level since the test started.
    std::vector<std::string> logged(Fw::LogLevel level) const
    {
        std::vector<std::string> out;
        for (const auto& m : g_logger.history())
            if (m.level == level)
                out.push_back(m.message);
        return out;
    }

    // Runs code expected to fail in a protected call and returns the error text.
    std::string errorOf(std::string_view code)
    {
        // The outcome goes into the globals __ok and __err, so a failure never escapes run.
        // tostring turns any error value into text.
        run(std::string("__ok, __err = pcall(function() ") + std::string(code) + " end)");
        EXPECT_FALSE(eval<bool>("__ok")) << code;
        return eval<std::string>("tostring(__err)");
    }

    TempDir m_root;
};

// Two unrelated scriptable classes and a subclass, registered by the tests that use them.
class Shape : public LuaObject
{
public:
    explicit Shape(int x = 0) : m_x(x) {}
    int getX() const { return m_x; }
    void setX(int x) { m_x = x; }
    // Virtual, so the method bound once on Shape dispatches to Square's override.
    virtual std::string kind() const { return "shape"; }

private:
    int m_x;
};

class Square : public Shape
{
public:
    using Shape::Shape;
    std::string kind() const override { return "square"; }
};

class Note : public LuaObject
{
public:
    std::string text;
};

inline void registerShapes()
{
    g_lua.registerClass<Shape>();
    // Square names Shape as its base, so methods bound on Shape also reach Square objects.
    g_lua.registerClass<Square, Shape>();
    g_lua.registerClass<Note>();
    g_lua.bindClassStaticFn<Shape>("create", [](int x) { return std::make_shared<Shape>(x); });
    g_lua.bindClassStaticFn<Square>("create", [](int x) { return std::make_shared<Square>(x); });
    g_lua.bindClassStaticFn<Note>("create", [] { return std::make_shared<Note>(); });
    g_lua.bindClassMemberFn<Shape>("getX", &Shape::getX);
    g_lua.bindClassMemberFn<Shape>("setX", &Shape::setX);
    g_lua.bindClassMemberFn<Shape>("kind", &Shape::kind);
}
