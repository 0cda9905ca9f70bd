/*
 * Scriptable test types: Shape holds an integer x and a virtual kind(), Square overrides kind()
 * and reuses Shape's constructors, and Note is an unrelated LuaObject with a text field.
 * registerShapes registers Square with Shape as its base, gives each class a static create, and
 * binds getX, setX and kind on Shape only.
 */
#pragma once

#include <memory>
#include <string>

#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luaobject.h"

// Two unrelated scriptable classes and a subclass, registered by the tests that use them.
class Shape : public LuaObject
{
public:
    explicit Shape(int x = 0) : m_x(x) { }
    int getX() const { return m_x; }
    void setX(int x) { m_x = x; }
    // Virtual, so the kind method bound through &Shape::kind returns "square" when it is called on
    // a Square.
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
    g_lua.registerClass<Square, Shape>();
    g_lua.registerClass<Note>();
    g_lua.bindClassStaticFn<Shape>("create", [](int x) { return std::make_shared<Shape>(x); });
    g_lua.bindClassStaticFn<Square>("create", [](int x) { return std::make_shared<Square>(x); });
    g_lua.bindClassStaticFn<Note>("create", [] { return std::make_shared<Note>(); });
    g_lua.bindClassMemberFn<Shape>("getX", &Shape::getX);
    g_lua.bindClassMemberFn<Shape>("setX", &Shape::setX);
    g_lua.bindClassMemberFn<Shape>("kind", &Shape::kind);
}
