#pragma once

// The script forms of the game records that the game's own events pass. Include beside
// "script/luavaluecasts.h" where such an event is raised.
struct Light;
struct Outfit;
class Position;

// A table {x, y, z}, or nil for the invalid position.
int pushLuaValue(const Position& pos);
// A table of the look: type, auxType, head, body, legs, feet, and the fields the current
// features send (addons with 44, mount with 12, familiar with 123; wings, effects, auras and
// shaders with 118).
int pushLuaValue(const Outfit& outfit);
// A table {color, intensity}.
int pushLuaValue(const Light& light);

// The reads: the value at the index must be a table (else false, nothing changed); missing keys
// and values that are not numbers read as 0, and numbers keep the field's width.
// x, y and z; an empty table is (0, 0, 0).
bool luavalue_cast(int index, Position& pos);
// type, auxType, head, body, legs, feet and the keys of the current features; a colour index
// that changes takes its palette colour. The category is never read.
bool luavalue_cast(int index, Outfit& outfit);
// color, then intensity.
bool luavalue_cast(int index, Light& light);
// The outfit table at the top of the stack into the outfit; false when it is not a table.
bool readOutfit(Outfit& outfit);
