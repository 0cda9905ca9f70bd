#include "map/mapview.h"

#include "game/creature.h"
#include "map/tile.h"

void MapView::dropHighlightedTileAt(const Position& position)
{
    if (m_highlightedTile && m_highlightedTile->getPosition() == position)
        m_highlightedTile = nullptr;
}

void MapView::highlightTileAt(const Point& /*mousePos*/) { ++m_highlightRequests; }

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    if (!creature) {
        setCameraPosition(m_followingCreature->getPosition());
        return;
    }
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    creature->setCameraFollowing(true);
    m_follow = true;
    m_refreshVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& position)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    m_freeCameraPosition = position;
    m_followingCreature = nullptr;
    m_refreshVisibleTiles = true;
}

Position MapView::getCameraPosition() const
{
    return isFollowingCreature() ? m_followingCreature->getPosition() : m_freeCameraPosition;
}

void MapView::useDirectionRange(uint8_t direction)
{
    if (direction < m_directionRanges.size())
        m_viewRange = m_directionRanges[direction];
}
