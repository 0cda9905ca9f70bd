/*
 * Keeps the client's view of the map: tiles grouped in blocks per floor, missiles per floor, known
 * creatures by id, static and animated texts, and widgets attached to map objects. Lookups pass
 * through a one-entry cache (m_lastBlock with its key and floor), which must be dropped whenever
 * the block tables are cleared. Tiles and items are recycled through bounded spare lists.
 * CleanBatch and MinimapBatch are nesting counters that hold back static-text removal and minimap
 * updates until the outermost batch ends. Map views are told when tiles change so that they
 * refresh.
 */
#include "map/map.h"

#include <algorithm>

#include "assets/thingtype.h"
#include "core/blockpool.h"
#include "core/eventdispatcher.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/missile.h"
#include "game/statictext.h"
#include "graphics/painter.h"
#include "map/mapview.h"
#include "map/minimap.h"
#include "map/tile.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "ui/uiwidget.h"

Map g_map;

namespace {

// The bit tested in an input event's keyboard modifiers to tell whether shift is held.
constexpr uint8_t SHIFT_MODIFIER = 4;
// About two full aware areas' worth.
constexpr size_t MAX_SPARE_TILES = 512;
// Caps on the spare lists: a tile or item recycled while its list is full is simply released.
constexpr size_t MAX_SPARE_ITEMS = 1024;

// Set while cleanDynamicThings has the script engine collect, so that a collection that runs
// finalisers which clean the map again does not start another one.
bool s_collecting = false;

// Erases only the first equal element and reports whether one was found.
template<typename T> bool removeFirst(std::vector<T>& list, const T& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// --- whole map --------------------------------------------------------------------------------------

void Map::init()
{
    // The key listener is registered once, even when init runs again after the map has been
    // cleaned.
    if (!m_listening) {
        m_listening = true;
        // Input arrives on the main thread; the views belong to the logic task.
        g_window.addKeyListener([](const InputEvent& event) {
            const bool shift = (event.keyboardModifiers & SHIFT_MODIFIER) != 0;
            g_dispatcher.addEvent([shift] {
                for (const MapViewPtr& view : g_map.getMapViews())
                    view->onKeyboardModifiers(shift);
            });
        });
    }
    m_lastBlock = nullptr;
    // One floor for each level from 0 to the configured maximum inclusive; a maximum of 15 gives
    // 16 floors.
    m_floors.resize(static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    resetAwareRange();
    removeUnawareThings();
}

void Map::clean()
{
    cleanDynamicThings();
    releaseTiles();
}

void Map::releaseTiles()
{
    // Every creature walking on any tile is stopped before the tiles are dropped.
    std::vector<CreaturePtr> walking;
    for (const Floor& floor : m_floors)
        for (const auto& [key, block] : floor.blocks)
            for (const TilePtr& tile : block.getTiles())
                if (tile)
                    walking.insert(walking.end(), tile->getWalkingCreatures().begin(),
                                   tile->getWalkingCreatures().end());
    for (const CreaturePtr& creature : walking)
        creature->stopWalk();
    // The remembered block points into the tables emptied below, so it is forgotten first.
    m_lastBlock = nullptr;
    for (Floor& floor : m_floors)
        floor.blocks.clear();
    // Assigning empty vectors releases their storage as well as the spare tiles and items.
    m_spareTiles = {};
    m_spareItems = {};
}

void Map::cleanDynamicThings()
{
    // Views stop following a creature before the creatures are removed.
    for (const MapViewPtr& view : m_mapViews)
        view->followCreature(nullptr);

    // Copied: the removals run creature hooks, which may reach back into the table.
    std::vector<CreaturePtr> creatures;
    creatures.reserve(m_knownCreatures.size());
    for (const auto& [id, creature] : m_knownCreatures)
        creatures.push_back(creature);
    for (const CreaturePtr& creature : creatures) {
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
    // Cleared after the loop, so that entries the removal hooks add are dropped too.
    m_knownCreatures.clear();

    // Destroying a widget takes it out of the table.
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedWidgets.size());
    for (const auto& [widget, owner] : m_attachedWidgets)
        widgets.push_back(widget);
    for (const UIWidgetPtr& widget : widgets) {
        widget->destroy();
        // A widget whose owner did not hear of its end is forgotten all the same.
        m_attachedWidgets.erase(widget);
    }

    for (Floor& floor : m_floors)
        floor.missiles.clear();
    releaseTiles();
    cleanTexts();

    if (!s_collecting) {
        s_collecting = true;
        g_lua.collectGarbage();
        g_lua.collectGarbage();
        s_collecting = false;
    }
}

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    // The held count goes down by exactly the number of texts dropped, which keeps it equal to the
    // list's size.
    m_staticTextsHeld.fetch_sub(static_cast<int32_t>(m_staticTexts.size()), std::memory_order_relaxed);
    m_staticTexts.clear();
}

void Map::beginGhostMode(float opacity)
{
    // The opacity change runs on the window dispatcher and is skipped when no painter exists.
    g_windowDispatcher.addEvent([opacity] {
        if (g_painter)
            g_painter->setOpacity(opacity);
    });
}

// Ghost mode ends by restoring full opacity.
void Map::endGhostMode() { beginGhostMode(1.0f); }

void Map::addMapView(const MapViewPtr& view)
{
    // Null views and views already in the list are ignored.
    if (view && std::find(m_mapViews.begin(), m_mapViews.end(), view) == m_mapViews.end())
        m_mapViews.push_back(view);
}

void Map::removeMapView(const MapViewPtr& view) { removeFirst(m_mapViews, view); }

void Map::removeStaticText(const StaticTextPtr& text)
{
    // The held count drops only when the text was actually in the list.
    if (removeFirst(m_staticTexts, text))
        m_staticTextsHeld.fetch_sub(1, std::memory_order_relaxed);
}

void Map::removeAnimatedText(const AnimatedTextPtr& text) { removeFirst(m_animatedTexts, text); }

// --- tiles ------------------------------------------------------------------------------------------

bool Map::isValidPosition(const Position& pos)
{
    // x and y must be within 0 to 65534, and z at most the configured maximum floor.
    return pos.x >= 0 && pos.x < 65535 && pos.y >= 0 && pos.y < 65535 && pos.z <= g_gameConfig.getMapMaxZ();
}

// The word always has WalkTile set. WalkGround is added only for walkable tiles with ground, and
// the ground speed sits above WALK_SPEED_SHIFT; a speed of 150 is stored as 150 <<
// WALK_SPEED_SHIFT.
uint32_t TileBlock::walkWordOf(const Tile& tile)
{
    const uint32_t flags = tile.getFlags();
    uint32_t word = WalkTile;
    if (!(flags & Tile::NotWalkable) && tile.hasGround())
        word |= WalkGround;
    if (flags & Tile::NotPathable)
        word |= WalkNotPathable;
    if (flags & Tile::HasCreature)
        word |= WalkCreature;
    return word | static_cast<uint32_t>(tile.getGroundSpeed()) << WALK_SPEED_SHIFT;
}

void Map::refreshWalkWord(const Position& pos)
{
    if (!isValidPosition(pos))
        return;
    // Only a block that already exists is refreshed; none is created for the position.
    if (const TileBlock* block = findBlockRemembered(pos))
        block->refreshWalkWord(TileBlock::slotOf(pos));
}

TileBlock& Map::getOrCreateBlock(const Position& pos)
{
    const uint32_t key = TileBlock::keyOf(pos);
    // A block with the same key on the same floor as the last lookup is returned without a table
    // search.
    if (m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == pos.z)
        return *m_lastBlock;
    // try_emplace adds an empty block only when the key is absent.
    const auto [it, made] = m_floors[pos.z].blocks.try_emplace(key);
    // A new block's words are kept from its first tile on.
    if (made)
        it->second.refreshWalkWords(g_things.getGeneration());
    m_lastBlock = &it->second;
    m_lastBlockKey = key;
    m_lastBlockFloor = pos.z;
    return *m_lastBlock;
}

TileBlock* Map::findBlockRemembered(const Position& pos)
{
    // A floor beyond the list yields null instead of indexing past its end.
    if (pos.z >= m_floors.size())
        return nullptr;
    const uint32_t key = TileBlock::keyOf(pos);
    if (m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == pos.z)
        return m_lastBlock;
    auto& blocks = m_floors[pos.z].blocks;
    // The floors far from the player's hold no block: their squares are cleaned by the run.
    if (blocks.empty())
        return nullptr;
    const auto it = blocks.find(key);
    if (it == blocks.end())
        return nullptr;
    // Only hits are remembered; a miss leaves the remembered block as it was.
    m_lastBlock = &it->second;
    m_lastBlockKey = key;
    m_lastBlockFloor = pos.z;
    return m_lastBlock;
}

TilePtr Map::newTile(const Position& pos)
{
    // A spare tile is moved to the new position; without one, a tile is allocated from the pool.
    if (m_spareTiles.empty())
        return stdext::makePooledShared<Tile>(pos);
    TilePtr tile = std::move(m_spareTiles.back());
    m_spareTiles.pop_back();
    tile->reuseAt(pos);
    return tile;
}

void Map::recycleTile(TilePtr&& tile)
{
    // The tile is kept only while under the cap and when Tile::isReusable accepts it. The caller's
    // pointer is cleared in every case.
    if (m_spareTiles.size() < MAX_SPARE_TILES && Tile::isReusable(tile))
        m_spareTiles.push_back(std::move(tile));
    tile = nullptr;
}

ItemPtr Map::newItem(int id)
{
    if (m_spareItems.empty())
        return Item::create(id);
    ItemPtr item = std::move(m_spareItems.back());
    m_spareItems.pop_back();
    // The next spare is likely renewed within the same square's description.
    if (!m_spareItems.empty())
        m_spareItems.back()->prefetchForRenewal();
    item->renew(id);
    return item;
}

void Map::recycleThing(ThingPtr&& thing)
{
    // Only items are kept as spares; any other thing is just released.
    if (thing && thing->isItem() && m_spareItems.size() < MAX_SPARE_ITEMS) {
        ItemPtr item = std::static_pointer_cast<Item>(std::move(thing));
        if (Item::isRenewable(item))
            m_spareItems.push_back(std::move(item));
    }
    thing = nullptr;
}

const TilePtr& Map::tileSlotFor(const Position& pos)
{
    // A reference to the block's slot is returned. Invalid positions and floors beyond the list
    // get the shared empty slot.
    if (!isValidPosition(pos) || pos.z >= m_floors.size())
        return s_noTile;
    // The remembered block without a call: a description's things go to one block after another.
    const uint32_t key = TileBlock::keyOf(pos);
    TileBlock& block =
        m_lastBlock && m_lastBlockKey == key && m_lastBlockFloor == pos.z ? *m_lastBlock : getOrCreateBlock(pos);
    // An existing tile is returned as is; otherwise a new tile is stored in the slot and that slot
    // is returned.
    if (const TilePtr& tile = block.get(pos))
        return tile;
    return block.set(pos, newTile(pos));
}

// Copies the slot into an owning pointer.
TilePtr Map::getOrCreateTile(const Position& pos) { return tileSlotFor(pos); }

TilePtr Map::createTile(const Position& pos)
{
    if (!isValidPosition(pos) || pos.z >= m_floors.size())
        return nullptr;
    // Unlike getOrCreateTile, a new tile is stored in the slot whatever it held before.
    return getOrCreateBlock(pos).set(pos, newTile(pos));
}

std::vector<TilePtr> Map::getTiles(int8_t floor) const
{
    std::vector<TilePtr> tiles;
    const auto collect = [&tiles](const Floor& f) {
        for (const auto& [key, block] : f.blocks)
            for (const TilePtr& tile : block.getTiles())
                if (tile)
                    tiles.push_back(tile);
    };
    // A negative floor collects every floor; a floor past the list gives an empty result.
    if (floor < 0) {
        for (const Floor& f : m_floors)
            collect(f);
    } else if (static_cast<size_t>(floor) < m_floors.size()) {
        collect(m_floors[static_cast<size_t>(floor)]);
    }
    return tiles;
}

void Map::cleanTile(const Position& pos)
{
    if (!isValidPosition(pos))
        return;
    if (TileBlock* block = findBlockRemembered(pos)) {
        if (TilePtr tile = block->get(pos)) {
            tile->clean();
            // The tile leaves its block, and goes to the spare list, only when nothing remains on
            // it after cleaning: no things, walkers, effects or attached effects. Views are told
            // in either case.
            if (tile->isEmpty() && tile->getWalkingCreatures().empty() && tile->getEffects().empty() &&
                !tile->hasAttachedEffects()) {
                block->set(pos, nullptr);
                notifyTileRemoved(pos);
                recycleTile(std::move(tile));
            } else {
                notifyTileRemoved(pos);
            }
        } else {
            // A square of an existing block that has no tile is still sent to the minimap. A
            // square without a block is not.
            noteMinimapSquare(pos);
        }
    }
    if (!mayHoldStaticTexts())
        return;
    // Within a clean batch, squares are gathered and their static texts removed in one pass when
    // the batch ends.
    if (m_cleanBatches > 0)
        m_cleanedSquares.push_back(pos);
    else
        removeStaticTextsLater([pos](const StaticText& text) { return text.getPosition() == pos; });
}

Map::CleanBatch::CleanBatch() { ++g_map.m_cleanBatches; }

Map::CleanBatch::~CleanBatch()
{
    // Batches nest; only the outermost one's end flushes.
    if (--g_map.m_cleanBatches == 0)
        g_map.flushCleanedSquares();
}

void Map::flushCleanedSquares()
{
    if (m_cleanedSquares.empty())
        return;
    // The count is taken before the list is moved into the filter.
    const size_t count = m_cleanedSquares.size();
    removeStaticTextsLater([squares = std::move(m_cleanedSquares)](const StaticText& text) {
        return std::find(squares.begin(), squares.end(), text.getPosition()) != squares.end();
    });
    // The next batch likely cleans as many squares: one allocation rather than one a doubling.
    m_cleanedSquares = {};
    m_cleanedSquares.reserve(count);
}

Map::MinimapBatch::MinimapBatch() { ++g_map.m_minimapBatches; }

Map::MinimapBatch::~MinimapBatch()
{
    // Inner batches return here; the outermost one sends every noted square to the minimap and
    // empties the list.
    if (--g_map.m_minimapBatches > 0)
        return;
    for (const Position& pos : g_map.m_minimapSquares) {
        // getTile through the remembered block: the square's own, which its description used.
        const bool inside = pos.x >= 0 && pos.x < 65535 && pos.y >= 0 && pos.y < 65535;
        const TileBlock* block = inside ? g_map.findBlockRemembered(pos) : nullptr;
        g_minimap.updateTile(pos, block ? block->get(pos) : s_noTile);
    }
    g_map.m_minimapSquares.clear();
}

void Map::notifyTileRemoved(const Position& pos)
{
    for (const MapViewPtr& view : m_mapViews) {
        // A removed square's highlight is dropped so that a view keeps no highlight on a tile that
        // is gone.
        view->dropHighlightedTileAt(pos);
        view->requestVisibleTilesRefresh();
    }
}

void Map::notifyTileUpdate(const Position& pos)
{
    if (!isValidPosition(pos))
        return;
    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesRefresh();
}

// --- things -----------------------------------------------------------------------------------------

void Map::addThing(ThingPtr thing, const Position& pos, int16_t stackPos)
{
    // Null things and items with id 0 are ignored.
    if (!thing)
        return;
    const bool item = thing->isItem();
    if (item) {
        if (thing->getId() == 0)
            return;
        // An item's own hooks leave the map alone: unless scripts hear of the addition, the
        // tile needs no holder of its own while it takes the item.
        if (!g_game.isTileThingLuaCallbackEnabled()) {
            // Goes through the slot reference, so no owning copy of the tile is made.
            Tile* tile = tileSlotFor(pos).get();
            if (!tile)
                return;
            tile->addThing(std::move(thing), stackPos);
            noteMinimapSquare(pos);
            return;
        }
    }
    if (thing->isMissile()) {
        // Missiles are kept per floor rather than on tiles; a floor beyond the list drops the
        // missile.
        if (pos.z >= m_floors.size())
            return;
        m_floors[pos.z].missiles.push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(pos, 0);
        thing->onAppear();
        return;
    }
    const TilePtr tile = getOrCreateTile(pos);
    if (!tile)
        return;
    // Unless floating effects are allowed, an effect is not placed on a tile without ground.
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround())
        return;
    tile->addThing(std::move(thing), stackPos);
    if (item)
        noteMinimapSquare(pos);
}

void Map::noteNewMinimapSquare(const Position& pos)
{
    // Outside a batch the minimap is updated at once. Inside one, only repeats of the last noted
    // square are collapsed, so A, A, B, A is kept as A, B, A.
    if (m_minimapBatches == 0)
        g_minimap.updateTile(pos, getTile(pos));
    else if (m_minimapSquares.empty() || m_minimapSquares.back() != pos)
        m_minimapSquares.push_back(pos);
}

ThingPtr Map::getThing(const Position& pos, int16_t stackPos) const
{
    const TilePtr tile = getTile(pos);
    return tile ? tile->getThing(stackPos) : nullptr;
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    if (thing->isMissile()) {
        // A missile is looked up on the floor of its stored position; if it is not found there,
        // the call returns false.
        const uint8_t z = thing->getPosition().z;
        if (z >= m_floors.size())
            return false;
        auto& missiles = m_floors[z].missiles;
        const auto it = std::find(missiles.begin(), missiles.end(), thing);
        if (it == missiles.end())
            return false;
        missiles.erase(it);
        return true;
    }
    // Where the thing lies on the map: the local player's own answer runs ahead of it while
    // steps the server has not confirmed yet are queued.
    const Position pos = thing->Thing::getPosition();
    const TilePtr tile = getTile(pos);
    if (!tile || !tile->removeThing(thing))
        return false;
    if (isValidPosition(pos)) {
        const ThingType* type = thing->getThingType();
        // Removing a thing whose type has opacity 1 makes every view reset its covering cache.
        if (type && type->getOpaque() == 1)
            for (const MapViewPtr& view : m_mapViews)
                view->requestCoveringCacheReset();
        // Only item removals change the minimap.
        if (thing->isItem())
            g_minimap.updateTile(pos, getTile(pos));
    }
    return true;
}

bool Map::removeThingByPos(const Position& pos, int16_t stackPos) { return removeThing(getThing(pos, stackPos)); }

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (!thing)
        return;
    // An item is coloured itself. For a creature, the top thing of its tile is coloured when that
    // thing is an item; other things are ignored.
    if (thing->isItem()) {
        std::static_pointer_cast<Item>(thing)->setColor(color);
        return;
    }
    if (!thing->isCreature())
        return;
    const TilePtr tile = getTile(thing->getPosition());
    const ThingPtr top = tile ? tile->getTopThing() : nullptr;
    if (top && top->isItem())
        std::static_pointer_cast<Item>(top)->setColor(color);
}

// The colour is cleared by applying an all-zero colour through the same path.
void Map::removeThingColor(const ThingPtr& thing) { colorizeThing(thing, Color(0, 0, 0, 0)); }

Map::ItemsById Map::findItemsById(uint16_t id, uint32_t max) const
{
    ItemsById items;
    uint32_t count = 0;
    for (const Floor& floor : m_floors) {
        for (const auto& [key, block] : floor.blocks) {
            for (const TilePtr& tile : block.getTiles()) {
                if (!tile || tile->isEmpty())
                    continue;
                for (const ItemPtr& item : tile->getItems()) {
                    // Ids are compared as 16-bit values.
                    if (static_cast<uint16_t>(item->getId()) != id)
                        continue;
                    // try_emplace keeps the first match at each position, but every match adds to
                    // the count. Since the test comes after the increment, a max of 0 or 1 still
                    // returns one item.
                    items.try_emplace(tile->getPosition(), item);
                    if (++count >= max)
                        return items;
                }
            }
        }
    }
    return items;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    // A static empty list serves floors beyond the list, so a reference can always be returned.
    static const std::vector<MissilePtr> none;
    return z < m_floors.size() ? m_floors[z].missiles : none;
}

// --- creatures --------------------------------------------------------------------------------------

void Map::addCreature(const CreaturePtr& creature)
{
    // A creature with an id already known replaces the earlier entry.
    if (creature)
        m_knownCreatures.insert_or_assign(creature->getId(), creature);
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    // Id 0 is never erased.
    if (id != 0)
        m_knownCreatures.erase(id);
}

// --- attached widgets -------------------------------------------------------------------------------

bool Map::hasAttachedWidget(const UIWidgetPtr& widget) const { return m_attachedWidgets.contains(widget); }

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    // A widget already attached gets the new owner.
    m_attachedWidgets.insert_or_assign(widget, owner);
}

bool Map::releaseAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Keeps the owner alive while the widget's destruction runs its callbacks.
    const AttachableObjectPtr owner = it->second;
    // A widget that is already destroyed is not destroyed again, but it is still taken out of the
    // table.
    if (!widget->isDestroyed())
        widget->destroy();
    m_attachedWidgets.erase(widget);
    return true;
}
