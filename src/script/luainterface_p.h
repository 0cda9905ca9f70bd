#pragma once

// Private to the script engine's sources.
#include <lua.hpp>

#include "script/luainterface.h"
#include "script/luanativecall.h"

namespace luainterface_p {

// Drops the class tags and the metatable remembered for the last pushed type
// (luaclasses.cpp); the state that held them is closing.
void forgetClasses();

} // namespace luainterface_p
