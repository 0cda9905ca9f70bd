#include "map/map.h"

#include <algorithm>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/animatedtext.h"
#include "game/gameconfig.h"
#include "game/statictext.h"

Map g_map;

namespace {

template<typename T>
void removeFirst(std::vector<T>& list, const T& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// A floating text is stacked below one younger than this part of the duration.
constexpr int STACK_WINDOW_DIVISOR = 4;
constexpr int MAX_STACK_OFFSET = 12;

} // namespace

void Map::addStaticText(const StaticTextPtr& text, const Position& pos)
{
    if (!text)
        return;
    g_drawDispatcher.addEvent([this, text, pos] {
        const std::string last = text->getMessages().empty() ? std::string() : text->getMessages().back().text;
        for (const StaticTextPtr& other : m_staticTexts)
            if (other->getPosition() == pos && other->addMessage(text->getName(), text->getMessageMode(), last))
                return;
        text->setPosition(pos);
        m_staticTexts.push_back(text);
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& pos)
{
    if (!text)
        return;
    g_drawDispatcher.addEvent([this, text, pos] {
        AnimatedTextPtr previous;
        for (const AnimatedTextPtr& other : m_animatedTexts) {
            if (other->getPosition() != pos)
                continue;
            previous = other;
            if (other->merge(text))
                return;
        }
        if (previous) {
            Point offset = previous->getOffset();
            const double duration = g_gameConfig.getAnimatedTextDuration();
            const double elapsed = static_cast<double>(g_clock.millis() - previous->getStartTime());
            if (elapsed < duration / STACK_WINDOW_DIVISOR)
                offset.y += static_cast<int>(12 - elapsed * 48 / duration);
            offset.y = std::min(offset.y, MAX_STACK_OFFSET);
            text->setOffset(offset);
        }
        m_animatedTexts.push_back(text);
        text->setPosition(pos);
        text->onAppear();
    });
}

void Map::removeStaticText(const StaticTextPtr& text) { removeFirst(m_staticTexts, text); }

void Map::removeAnimatedText(const AnimatedTextPtr& text) { removeFirst(m_animatedTexts, text); }

void Map::cleanTexts()
{
    m_staticTexts.clear();
    m_animatedTexts.clear();
}
