#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/geometry.h"
#include "game/position.h"
#include "map/awarerange.h"
#include "script/luaobject.h"

class Creature;
class MapView;
class Tile;
using CreaturePtr = std::shared_ptr<Creature>;
using MapViewPtr = std::shared_ptr<MapView>;
using TilePtr = std::shared_ptr<Tile>;

// Where the current frame puts the map: the destination rectangle on the screen, the source
// rectangle in the map frame buffer and its origin, and the stretch from one to the other.
struct MapFrameInfo
{
    Rect destRect;
    Rect srcRect;
    Point srcOrigin;
    float horizontalStretch = 1.f;
    float verticalStretch = 1.f;
};

// Stand-in for the map view until it is built: the state the map store writes into every view
// (the refresh flags, the highlighted tile, the followed creature, the view range) and the
// geometry it reads, set from outside; nothing that draws. Logic task only.
class MapView : public LuaObject
{
public:
    const MapFrameInfo& getFrameInfo() const { return m_frameInfo; }
    void setFrameInfo(const MapFrameInfo& info) { m_frameInfo = info; }
    // The camera's square within the drawn area, in tiles.
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    void setVirtualCenterOffset(const Point& offset) { m_virtualCenterOffset = offset; }
    // Pixels per square in the map frame buffer.
    int getTileSize() const { return m_tileSize; }
    void setTileSize(int size) { m_tileSize = size; }

    // A view starts with every refresh due.
    bool mustRefreshVisibleTiles() const { return m_refreshVisibleTiles; }
    void requestVisibleTilesRefresh() { m_refreshVisibleTiles = true; }
    bool mustResetCoveringCache() const { return m_resetCoveringCache; }
    void requestCoveringCacheReset() { m_resetCoveringCache = true; }
    bool mustRefreshRect() const { return m_refreshRect; }
    void requestRectRefresh() { m_refreshRect = true; }
    // What the next frame would consume.
    void clearRefreshFlags()
    {
        m_refreshVisibleTiles = false;
        m_resetCoveringCache = false;
        m_refreshRect = false;
    }

    const TilePtr& getHighlightedTile() const { return m_highlightedTile; }
    void setHighlightedTile(const TilePtr& tile) { m_highlightedTile = tile; }
    // Drops the highlighted tile when it stands at the position.
    void dropHighlightedTileAt(const Position& position);
    void clearHighlight() { m_highlightedTile = nullptr; }
    // Highlights the tile under a point of the window; without the view's geometry it only
    // counts the requests.
    void highlightTileAt(const Point& mousePos);
    int getHighlightRequests() const { return m_highlightRequests; }
    bool isHighlightingThroughFloors() const { return m_highlightThroughFloors; }
    void setHighlightThroughFloors(bool enabled) { m_highlightThroughFloors = enabled; }

    // A creature marks it camera-following; none while one is followed frees the camera at
    // that creature's position.
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& position);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    Position getCameraPosition() const;

    // The drawing range per walking direction (0 to 7, 8 for none) and the one in force.
    void setDirectionRange(uint8_t direction, const AwareRange& range) { m_directionRanges.at(direction) = range; }
    const AwareRange& getViewRange() const { return m_viewRange; }
    void useDirectionRange(uint8_t direction);

private:
    MapFrameInfo m_frameInfo;
    Point m_virtualCenterOffset;
    int m_tileSize = 32;
    TilePtr m_highlightedTile;
    CreaturePtr m_followingCreature;
    Position m_freeCameraPosition;
    std::array<AwareRange, 9> m_directionRanges{};
    AwareRange m_viewRange;
    int m_highlightRequests = 0;
    bool m_refreshVisibleTiles = true;
    bool m_resetCoveringCache = true;
    bool m_refreshRect = true;
    bool m_follow = true;
    bool m_highlightThroughFloors = false;
};
