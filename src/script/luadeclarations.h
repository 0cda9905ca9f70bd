#pragma once

#include <functional>
#include <memory>

typedef struct lua_State lua_State;

class LuaInterface;
class LuaObject;

using LuaObjectPtr = std::shared_ptr<LuaObject>;

// A function that scripts can call: reads its arguments from the stack of the interface and
// returns how many results it left on top.
using LuaCppFunction = std::function<int(LuaInterface*)>;
