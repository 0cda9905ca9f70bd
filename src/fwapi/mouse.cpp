/*
 * Binds the global mouse, g_mouse, for scripts: loading and adding cursors, pushing and popping
 * them, and whether a button is pressed.
 */
#include "platform/mouse.h"
#include "fwapi/apibinder.h"

void fwapi::registerMouse()
{
    Singleton("g_mouse")
        .fn("loadCursors", &Mouse::loadCursors, &g_mouse)
        .fn("addCursor", &Mouse::addCursor, &g_mouse)
        .fn("pushCursor", &Mouse::pushCursor, &g_mouse)
        .fn("popCursor", &Mouse::popCursor, &g_mouse)
        .fn("isCursorChanged", &Mouse::isCursorChanged, &g_mouse)
        .fn("isPressed", &Mouse::isPressed, &g_mouse);
}
