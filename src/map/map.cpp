#include "map/map.h"

#include <algorithm>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/gameconfig.h"
#include "game/statictext.h"
#include "game/thing.h"
#include "map/tile.h"
#include "ui/uiwidget.h"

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


TilePtr Map::getTile(const Position& pos) const
{
    const auto it = m_tiles.find(pos);
    return it == m_tiles.end() ? nullptr : it->second;
}

TilePtr Map::getOrCreateTile(const Position& pos)
{
    TilePtr& tile = m_tiles[pos];
    if (!tile)
        tile = std::make_shared<Tile>(pos);
    return tile;
}

void Map::addThing(const ThingPtr& thing, const Position& pos)
{
    if (!thing)
        return;
    if (thing->isMissile()) {
        m_floorMissiles[pos.z].push_back(thing);
        return;
    }
    getOrCreateTile(pos)->addThing(thing);
    notifyTileUpdate(pos);
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    if (thing->isMissile()) {
        auto it = m_floorMissiles.find(thing->getPosition().z);
        if (it == m_floorMissiles.end())
            return false;
        auto& list = it->second;
        const auto found = std::find(list.begin(), list.end(), thing);
        if (found == list.end())
            return false;
        list.erase(found);
        return true;
    }
    const TilePtr tile = getTile(thing->getPosition());
    if (!tile || !tile->removeThing(thing))
        return false;
    notifyTileUpdate(thing->getPosition());
    return true;
}

const std::vector<ThingPtr>& Map::getFloorMissiles(uint8_t z) const
{
    static const std::vector<ThingPtr> none;
    const auto it = m_floorMissiles.find(z);
    return it == m_floorMissiles.end() ? none : it->second;
}

void Map::notifyTileUpdate(const Position& pos)
{
    ++m_viewRefreshes;
    m_tileUpdates.push_back(pos);
}

bool Map::hasAttachedWidget(const UIWidgetPtr& widget) const { return m_attachedWidgets.contains(widget); }

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    m_attachedWidgets.insert_or_assign(widget, owner);
}

bool Map::releaseAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Keeps the owner alive while the widget's destruction runs its callbacks.
    const AttachableObjectPtr owner = it->second;
    m_attachedWidgets.erase(it);
    if (!widget->isDestroyed())
        widget->destroy();
    return true;
}

void Map::clean()
{
    // A walking creature and the tile it is drawn on hold each other.
    std::vector<CreaturePtr> walking;
    for (const auto& [pos, tile] : m_tiles)
        walking.insert(walking.end(), tile->getWalkingCreatures().begin(), tile->getWalkingCreatures().end());
    for (const CreaturePtr& creature : walking)
        creature->stopWalk();
    m_tiles.clear();
    m_refreshMapViewsCalls = 0;
    m_tileUpdates.clear();
    m_floorMissiles.clear();
    m_knownCreatures.clear();
    const auto widgets = std::move(m_attachedWidgets);
    m_attachedWidgets.clear();
    for (const auto& [widget, owner] : widgets)
        if (!widget->isDestroyed())
            widget->destroy();
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::addCreature(const CreaturePtr& creature) { m_knownCreatures[creature->getId()] = creature; }

void Map::removeCreatureById(uint32_t id)
{
    if (id != 0)
        m_knownCreatures.erase(id);
}
