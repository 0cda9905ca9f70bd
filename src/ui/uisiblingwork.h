#pragma once

#include <cstdint>

// Entries of sibling lists visited by the bookkeeping of the widget and node trees and by the
// anchor layout passes (renumbering, shifting, sweeps of indexes, placing passes). Building or
// emptying a parent of many children must visit a number of entries that grows linearly with
// theirs: tests compare it with the number of children instead of timing the work.
namespace ui {

extern uint64_t g_siblingVisits;
// Changes of any child list (a child added, removed or moved), for bookkeeping that is valid
// while the lists stay as they were.
extern uint64_t g_childListChanges;
// Changes of any parent's index of its children by id, for lookups by id that are valid while
// the indexes stay as they were.
extern uint64_t g_childIdChanges;

inline void countSiblingVisits(uint64_t count) { g_siblingVisits += count; }

} // namespace ui
