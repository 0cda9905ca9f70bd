#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/geometry.h"
#include "platform/inputevent.h"

class WYMLDocument;
using WYMLDocumentPtr = std::shared_ptr<WYMLDocument>;

class PlatformWindow;

// Named mouse cursors and the stack of cursors the user interface pushes (while dragging,
// over a text field...); popping shows the previous cursor or, with an empty stack, the
// system's default arrow. Used from the logic thread.
class Mouse
{
public:
    Mouse() = default;
    // A mouse over another window than g_window, for tests.
    explicit Mouse(PlatformWindow& window) : m_window(&window) { }

    // Reads a cursor description file ("Cursors" with one child per cursor: "image" and
    // "hot-spot") and adds every cursor in it; a failing entry is logged and skipped.
    void loadCursors(std::string file);
    // The same for a document already parsed; file names it in messages.
    void loadCursorDocument(const WYMLDocumentPtr& doc, const std::string& file);
    // Replaces an earlier cursor of the same name; logs and keeps nothing when the image fails.
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    bool pushCursor(const std::string& name);
    // Removes the newest entry of that cursor, or the newest entry for an empty or unknown name.
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_stack.empty(); }
    // Button 0 asks whether any button is down.
    bool isPressed(Fw::MouseButton button) const;

    // The id of a named cursor, or -1.
    int getCursorId(const std::string& name) const;
    const std::deque<int32_t>& getStack() const { return m_stack; }
    // Forgets every cursor and the stack; the window owns the cursors themselves.
    void terminate();

private:
    PlatformWindow& window() const;

    PlatformWindow* m_window = nullptr;
    absl::flat_hash_map<std::string, int32_t> m_cursors;
    std::deque<int32_t> m_stack; // newest at the back
};

extern Mouse g_mouse;
