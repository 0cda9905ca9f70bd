#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "game/light.h"
#include "game/position.h"

class AnimatedText;
class AttachableObject;
class Creature;
class StaticText;
class Thing;
class Tile;
class UIWidget;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using CreaturePtr = std::shared_ptr<Creature>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using ThingPtr = std::shared_ptr<Thing>;
using TilePtr = std::shared_ptr<Tile>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// Stand-in for the map until it is built: tiles by position, the missiles of each floor, the
// central position, the table of widgets attached to map objects (logic task only), and the
// lists of speech and floating texts, which change on the map-draw thread (g_drawDispatcher)
// only.
class Map
{
public:
    // Prepares the floors; the stand-in needs nothing.
    void init() {}

    TilePtr getTile(const Position& pos) const;
    TilePtr getOrCreateTile(const Position& pos);
    // A missile joins its floor's list; anything else goes onto the tile of its position.
    void addThing(const ThingPtr& thing, const Position& pos);
    // Takes a missile out of its floor's list, an effect or item off its tile.
    bool removeThing(const ThingPtr& thing);
    const std::vector<ThingPtr>& getFloorMissiles(uint8_t z) const;
    // Views drop their cached tile there; recorded until map views exist.
    void notifyTileUpdate(const Position& pos);
    // Map views refresh their visible tiles; counted until map views exist.
    void refreshMapViews()
    {
        ++m_viewRefreshes;
        ++m_refreshMapViewsCalls;
    }
    // Both kinds of refresh together.
    int getViewRefreshes() const { return m_viewRefreshes; }
    // The calls of each kind since the last clean (tests read them).
    int getRefreshMapViewsCalls() const { return m_refreshMapViewsCalls; }
    const std::vector<Position>& getTileUpdates() const { return m_tileUpdates; }

    // The ambient light of the world.
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }

    void setCentralPosition(const Position& pos) { m_centralPosition = pos; }
    const Position& getCentralPosition() const { return m_centralPosition; }

    // The creatures the server has described, by id. An id added again replaces the entry;
    // removing one leaves the creature on any tile it stands on; id 0 is never removed.
    CreaturePtr getCreatureById(uint32_t id) const;
    void addCreature(const CreaturePtr& creature);
    void removeCreatureById(uint32_t id);

    bool hasAttachedWidget(const UIWidgetPtr& widget) const;
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    // Destroys the widget unless it already is and forgets it; false when it was not here.
    bool releaseAttachedWidget(const UIWidgetPtr& widget);

    // Drops the tiles, the missiles, the known creatures and the attached widgets (destroying
    // them).
    void clean();

    // Posted to g_drawDispatcher: the text joins a speech text of the same speaker and mode at
    // that position, or is placed there.
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    // Posted to g_drawDispatcher: the text merges into a floating text at that position, or is
    // placed there, stacked below a young one, and starts its life.
    void addAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    // Take the first entry that is the same object off its list.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    void cleanTexts();

    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

private:
    struct PositionHash
    {
        size_t operator()(const Position& p) const
        {
            return (static_cast<size_t>(p.x) << 24) ^ (static_cast<size_t>(p.y) << 4) ^ p.z;
        }
    };

    absl::flat_hash_map<Position, TilePtr, PositionHash> m_tiles;
    absl::flat_hash_map<uint8_t, std::vector<ThingPtr>> m_floorMissiles;
    absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr> m_attachedWidgets;
    absl::flat_hash_map<uint32_t, CreaturePtr> m_knownCreatures;
    Position m_centralPosition;
    int m_viewRefreshes = 0;
    int m_refreshMapViewsCalls = 0;
    std::vector<Position> m_tileUpdates;
    Light m_light{0, 215};
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<AnimatedTextPtr> m_animatedTexts;
};

extern Map g_map;
