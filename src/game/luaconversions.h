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
// A table {intensity, color}.
int pushLuaValue(const Light& light);
