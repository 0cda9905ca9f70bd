#include "map/map.h"

#include <algorithm>

#include "game/thing.h"
#include "map/tile.h"
#include "ui/uiwidget.h"

Map g_map;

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

void Map::notifyTileUpdate(const Position& /*pos*/) { ++m_viewRefreshes; }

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
    m_tiles.clear();
    m_floorMissiles.clear();
    const auto widgets = std::move(m_attachedWidgets);
    m_attachedWidgets.clear();
    for (const auto& [widget, owner] : widgets)
        if (!widget->isDestroyed())
            widget->destroy();
}
