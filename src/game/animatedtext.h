#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/geometry.h"
#include "game/position.h"
#include "graphics/cachedtext.h"
#include "script/luaobject.h"

class AnimatedText;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;

// A short floating text such as a damage number: it rises over the configured duration, fades
// out towards the end and disappears. A number at the same place soon after is added into it.
class AnimatedText : public LuaObject
{
public:
    // colorIndex is a palette index.
    AnimatedText(const std::string& text, int colorIndex);
    ~AnimatedText() override;

    const std::string& getText() const { return m_cachedText.getText(); }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Color& getColor() const { return m_color; }
    const CachedText& getCachedText() const { return m_cachedText; }
    int64_t getStartTime() const { return m_startTime; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

    // Placed on the map: the text starts its life and leaves the map's list when it ends
    // (on g_drawDispatcher).
    void onAppear();
    // Adds other's number into this text when both are numbers of the same colour and font and
    // this text is young enough. False, changing nothing, when not: also when either number or
    // the sum does not fit in 64 bits.
    bool merge(const AnimatedTextPtr& other);
    // Draws the text risen for its age above point; nothing when any corner would leave
    // visibleRect.
    void drawText(const Point& point, const Rect& visibleRect);

private:
    Color m_color;
    int64_t m_startTime;
    CachedText m_cachedText;
    Point m_offset;
    Position m_position;
};
