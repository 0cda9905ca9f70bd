#pragma once

// Casts the top script value and pops it (defined in script/luavaluecasts.h). Declared here so
// that the tests' files need not include the conversions: the script engine compiles it for the
// types tests read most (bool, int, float, double, text, lists of int and of text, Point, Color);
// a file that reads another type includes script/luavaluecasts.h.
template<typename T> T popLuaValue();
