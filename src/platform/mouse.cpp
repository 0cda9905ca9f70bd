/*
 * Keeps named mouse cursors and a stack of pushed cursor ids. Cursors are loaded through the
 * window's loadMouseCursor and their ids are stored under their names. pushCursor shows a cursor
 * and records its id; popCursor removes an entry and then shows the new top, or the window's
 * default cursor once the stack is empty.
 */
#include "platform/mouse.h"

#include <algorithm>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "core/wyml/wymldocument.h"
#include "platform/platformwindow.h"

Mouse g_mouse;

// m_window is set only by the explicit constructor; otherwise g_window is used.
PlatformWindow& Mouse::window() const { return m_window ? *m_window : g_window; }

void Mouse::loadCursors(std::string file)
{
    try {
        // A file that is not of type wyml gets ".wyml" appended.
        if (!ResourceManager::isFileType(file, "wyml"))
            file += ".wyml";
        loadCursorDocument(WYMLDocument::parseFile(file), file);
    } catch (const std::exception& e) {
        g_logger.error("unable to load cursors file: {}", e.what());
    }
}

void Mouse::loadCursorDocument(const WYMLDocumentPtr& doc, const std::string& file)
{
    try {
        const WYMLNodePtr cursors = doc->at("Cursors");
        // One bad entry costs that cursor only.
        for (const WYMLNodePtr& cursor : cursors->children()) {
            try {
                // With CursorSide 32 this is 31, so each hot-spot coordinate must lie in 0..31.
                const int last = PlatformWindow::CursorSide - 1;
                const Point hotSpot = cursor->at("hot-spot")->pairInRange<Point>(0, last);
                const std::string image =
                    stdext::resolve_relative_path(cursor->childValue<std::string>("image"), cursor->source());
                addCursor(cursor->tag(), image, hotSpot);
            } catch (const std::exception& e) {
                g_logger.error("unable to load cursor '{}' of cursors file '{}': {}",
                               stdext::escape_control(cursor->tag()), stdext::escape_control(file), e.what());
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = window().loadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error("unable to load cursor {}", name);
        return;
    }
    // Assigning replaces the id of an earlier cursor with the same name; stack entries holding the
    // old id stay as they are.
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors.find(name);
    if (it == m_cursors.end())
        return false;
    window().setMouseCursor(it->second);
    // Each push adds an entry, so one name can be on the stack several times.
    m_stack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_stack.empty())
        return;

    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if (it != m_cursors.end()) {
        const auto newest = std::find(m_stack.rbegin(), m_stack.rend(), it->second);
        // A known cursor that is not on the stack leaves both the stack and the shown cursor
        // unchanged.
        if (newest == m_stack.rend())
            return;
        // next(newest).base() is the forward iterator to the same element: popping 3 from [3, 5,
        // 3] leaves [3, 5].
        m_stack.erase(std::next(newest).base());
    } else {
        m_stack.pop_back();
    }

    // The new top is shown even when the removed entry was not the top.
    if (m_stack.empty())
        window().restoreMouseCursor();
    else
        window().setMouseCursor(m_stack.back());
}

bool Mouse::isPressed(Fw::MouseButton button) const { return window().isMouseButtonPressed(button); }

int Mouse::getCursorId(const std::string& name) const
{
    const auto it = m_cursors.find(name);
    return it == m_cursors.end() ? -1 : it->second;
}

void Mouse::terminate()
{
    m_cursors.clear();
    m_stack.clear();
}
