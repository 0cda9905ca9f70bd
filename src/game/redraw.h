#pragma once

#include <cstdint>

// When the map side's picture next changes, so that the frame loop prepares the map only then.
// Two things make a frame due: a change that shows at once (a server message, a script, the
// input: anything that alters the world or the view between frames), and a time at which
// something drawn changes on its own (an animation's next phase, a walk's next frame, a text
// moving up, the rain's next drop). The drawing passes note those times as they draw, so a
// view where nothing moves notes none and prepares nothing until the next change.
//
// Threads: markChanged, beginFrame and isDue on the logic task; dueAt from any draw task of
// the map side, which run while the logic task waits for them.
namespace redraw {

// Something drawn changed: the next pass prepares a frame.
void markChanged();
// Something drawn changes by itself at this clock time (milliseconds of g_clock); the earliest
// noted time of a frame counts.
void dueAt(int64_t millis);
// The same, `millis` from the clock's present time; 0 or less asks for the next frame.
void dueIn(int64_t millis);
// The phase of an animation of `phases` phases of `frameMillis` each that runs in step with
// the clock; notes when the next one starts. 0 for fewer than two phases or no duration.
int clockPhase(int64_t frameMillis, int phases);
// A frame is being prepared: what was noted before is consumed, and its passes note anew.
void beginFrame();
// Whether a frame is due at the clock time `now`.
bool isDue(int64_t now);
// The earliest time noted since the frame began (INT64_MAX: none), and whether a change waits.
int64_t nextDue();
bool isChanged();

} // namespace redraw
