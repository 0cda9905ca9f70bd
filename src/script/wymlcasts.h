#pragma once

#include "core/wyml/wymlnode.h"
#include "script/luainterface.h"

// WYML trees cross to scripts as tables. Found by argument-dependent lookup from the binders,
// so include this before binding a function that takes or returns a node.

// Pushes nil for a null node, else a table: unique tagged children under their tags, the
// others (list items) at 1, 2, ... in order; leaf values as booleans, numbers or text.
int pushLuaValue(const WYMLNodePtr& node);

// Builds a new tree from a table (any other value fails): string and number keys become the
// tags of unique children, other keys list items. A table that contains itself, or tables
// nested deeper than MAX_TABLE_DEPTH, fail the cast.
constexpr size_t MAX_TABLE_DEPTH = 100;
bool luavalue_cast(int index, WYMLNodePtr& node);
