#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/geometry.h"
#include "game/position.h"
#include "graphics/cachedtext.h"
#include "script/luaobject.h"

class ScheduledEvent;

// A speech bubble at one map position: the messages one speaker said there in one speak mode,
// under a header by mode, each dropped when its time is up. The map keeps it in its list until
// the last message expires.
//
// Threads: messages are added and expire on the logic thread (g_dispatcher); the removal from
// the map's list runs on g_drawDispatcher, between two map draws.
class StaticText : public LuaObject
{
public:
    struct Message
    {
        std::string text;
        int64_t expiry; // clock milliseconds
    };

    static constexpr size_t MAX_MESSAGES = 11;
    static constexpr int WRAP_WIDTH = 275; // pixels

    StaticText();
    ~StaticText() override;

    // False when messages are held already and the speaker or the mode differs (the map then
    // makes a new text). Otherwise appends the message, dropping the oldest past the limit, and
    // returns true.
    bool addMessage(const std::string& name, uint8_t mode, const std::string& text);
    // Replaces the shown text directly; the messages are not touched.
    void setText(const std::string& text)
    {
        m_composed.clear();
        m_cachedText.setText(text);
    }
    // The loaded font of that name, else the default font.
    void setFont(const std::string& fontName);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }

    // Draws the bubble centred above point; at scale 1 it is kept inside parentRect.
    void drawText(const Point& point, const Rect& parentRect);

    const std::string& getName() const { return m_name; }
    uint8_t getMessageMode() const { return m_mode; }
    const std::deque<Message>& getMessages() const { return m_messages; }
    const std::string& getText() const { return m_cachedText.getText(); }
    bool hasText() const { return !m_cachedText.getText().empty(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

private:
    void compose();
    void scheduleUpdate();
    // Drops the oldest message; the last one gone, the text leaves the map.
    void update();

    std::deque<Message> m_messages;
    std::string m_name;
    uint8_t m_mode = 0;
    Color m_color = Color::white;
    // The composed messages before wrapping, so an unchanged composition is not laid out again.
    std::string m_composed;
    CachedText m_cachedText;
    // The dispatcher owns the pending expiry (which holds this text); held weakly, so that
    // neither keeps the other alive once the dispatcher drops it.
    std::weak_ptr<ScheduledEvent> m_updateEvent;
    Position m_position;
};

using StaticTextPtr = std::shared_ptr<StaticText>;
