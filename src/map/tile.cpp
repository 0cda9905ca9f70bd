/*
 * Keeps the stack of one map square (ground, borders, items, creatures), its effects and the
 * creatures walking onto it, along with state derived from them. That state is a flag word summing
 * up the stack, the first and last creature indices, the elevation, the selected stack position
 * and per-floor covered caches. Adding, removing and cleaning keep the stack positions, flags,
 * creature range and elevation consistent, in that order, before the things' own hooks and then
 * the script hooks run. Flag changes that matter for walking are reported to the map. The query
 * methods pick the thing to look at, use, move or multi-use. The covered tests cache their answers
 * per first floor in atomic words that several threads read.
 */
#include "map/tile.h"

#include <algorithm>
#include <utility>

#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/statictext.h"
#include "game/thingtypelookup.h"
#include "map/map.h"
#include "map/mapview.h"
#include "script/luavaluecasts.h"

namespace {

// Creatures added without a position go after the creatures already there from this version.
constexpr uint16_t CREATURES_AFTER_EQUALS_VERSION = 853;
// Stack priorities as returned by getStackPriority, compared in addThing.
constexpr int CREATURE_PRIORITY = 4;
constexpr int ON_TOP_PRIORITY = 3;
// Stack position 255 in a server message means "by priority", like a negative one.
constexpr int STACKPOS_BY_PRIORITY = 255;
// A stack position that asks for insertion after the things of equal priority.
constexpr int STACKPOS_AFTER_EQUALS = -2;
constexpr size_t INITIAL_STACK_CAPACITY = 4;
// Things with a type opacity at or below this are not counted as drawn.
constexpr float MIN_VISIBLE_OPACITY = 0.003f;
// A walking neighbour counts as on this square until it has covered this share of its step.
constexpr float NEIGHBOUR_STEP_SHARE = 0.75f;
// An effect's twin is refused for this many thirds of its animation.
constexpr int EFFECT_GUARD_PHASE_DIVISOR = 3;
// addEffect divides an older effect's duration by this to delay the new one. The smaller divisor
// used while optimizing gives the longer delay.
constexpr double EFFECT_DELAY_DIVISOR_OPTIMIZED = 1.5;
constexpr double EFFECT_DELAY_DIVISOR = 3.0;

// A thing that would be drawn: it has a type, its draw switch is on, its id is set and its
// type is not transparent.
bool isDrawable(const Thing& thing, const ThingType* type)
{
    return type && thing.canDraw() && thing.getId() != 0 && type->getOpacity() > MIN_VISIBLE_OPACITY;
}

bool isDrawable(const Thing& thing) { return isDrawable(thing, thing.getThingType()); }

// The thing's type; an item's (most of a stack) without the virtual call.
const ThingType* typeOf(const Thing& thing)
{
    return thing.isItem() ? static_cast<const Item&>(thing).getThingType() : thing.getThingType();
}

// Thing::isCommonItem of a thing that is no creature, from its type.
bool isCommonType(const ThingType* type)
{
    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop());
}

// False for a thing without a type.
bool typeIs(const Thing& thing, bool (ThingType::*flag)() const)
{
    const ThingType* type = thing.getThingType();
    return type && (type->*flag)();
}

bool isOpaque(const Thing& thing)
{
    const ThingType* type = thing.getThingType();
    // Only an opacity value of exactly 1 counts as opaque.
    return type && type->getOpaque() == 1;
}

// The elevation raised by an elevated thing, at most the configured maximum.
uint8_t raised(uint8_t elevation, const ThingType& type)
{
    // An elevation of 20 with a type adding 8 gives 28, cut down to the maximum when the maximum
    // is lower, say 24.
    return static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type.getElevation()));
}

// Milliseconds during which a second effect like this one is not shown.
uint16_t effectGuardTime(const ThingType* type)
{
    // Without a type, the guard is one frame of the configured effect ticks.
    int phases = 1;
    uint32_t ticks = g_gameConfig.getEffectTicksPerFrame();
    if (type) {
        const auto thirds = static_cast<uint8_t>(type->getAnimationPhases() / EFFECT_GUARD_PHASE_DIVISOR);
        phases = std::max(1, static_cast<int>(thirds));
        // The first phase's longer duration replaces the configured ticks. With 9 phases and a
        // first phase of (100, 150), the guard is 3 * 150 = 450 ms.
        if (const ThingAnimator* animator = type->getAnimator(); animator && !animator->getPhaseDurations().empty()) {
            const auto [minimum, maximum] = animator->getPhaseDurations().front();
            ticks = std::max(minimum, maximum);
        }
    }
    return static_cast<uint16_t>(static_cast<uint32_t>(phases) * ticks);
}

} // namespace

Tile::Tile(const Position& position) : m_position(position) { }

Tile::~Tile() = default;

// Only when the given pointer is the tile's sole owner and nothing is stored on it, so reuseAt may
// give it a new position.
bool Tile::isReusable(const TilePtr& tile)
{
    return tile && tile.use_count() == 1 && tile->m_things.empty() && tile->m_effects.empty() &&
           tile->m_walkingCreatures.empty() && !tile->m_corpseNeighbours && !tile->m_text && !tile->m_timerText &&
           !tile->hasScriptState() && !tile->hasAttachmentState();
}

// Resets the per-square state and both covered caches. It does not touch the containers, which
// isReusable requires to be empty.
void Tile::reuseAt(const Position& position)
{
    m_fill = Color(0, 0, 0, 0);
    m_timerEnd = 0;
    m_drawAnchor = Point();
    m_completelyCoveredCache.store(0, std::memory_order_relaxed);
    m_coveredCache.store(0, std::memory_order_relaxed);
    m_flags = 0;
    m_position = position;
    m_elevation = 0;
    m_elevationItemCount = 0;
    m_firstCreature = -1;
    m_lastCreature = -1;
    m_selectedStackPos = -1;
    m_selectionType = 0;
    m_corpseDraw = 1;
}

// --- the stack ------------------------------------------------------------------------------------

void Tile::addThing(ThingPtr thing, int stackPos)
{
    // A null thing is ignored.
    if (!thing)
        return;
    Thing& added = *thing;
    // Effects go to their own list and never take a stack position.
    if (added.isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }
    const bool item = added.isItem();
    const bool luaCallbacks = g_game.isTileThingLuaCallbackEnabled();
    // An item's type follows its id, which nothing but a script changes while it is added:
    // without script hooks it is looked up once.
    const ThingType* const itemType = item && !luaCallbacks ? static_cast<Item&>(added).getThingType() : nullptr;
    // The type as it is now: with script hooks an item's type is read again each time.
    const auto typeNow = [&] { return itemType ? itemType : added.getThingType(); };

    const int count = static_cast<int>(m_things.size());
    int index = count;
    // An explicit position is clamped to the end of the stack.
    if (stackPos >= 0 && stackPos != STACKPOS_BY_PRIORITY) {
        index = std::min(stackPos, count);
    } else {
        const int priority = thing->getStackPriority();
        // With the priorities [0, 4, 5] a new creature goes to index 1 (before the creature
        // already there) when the client version is at most the constant, and to index 2 (after
        // it) above that version. Priorities up to the on-top one always go after their equals.
        const bool afterEquals =
            stackPos == STACKPOS_AFTER_EQUALS || priority <= ON_TOP_PRIORITY ||
            (priority == CREATURE_PRIORITY && g_game.getClientVersion() > CREATURES_AFTER_EQUALS_VERSION);
        for (int i = 0; i < count; ++i) {
            const int other = m_things[static_cast<size_t>(i)]->getStackPriority();
            if (afterEquals ? other > priority : other >= priority) {
                index = i;
                break;
            }
        }
    }

    // The thing moves into the stack. The stack alone keeps an item alive meanwhile, since its
    // hooks leave the tile alone; anything else, or anything scripts hear of, is held here too
    // until the end.
    const ThingPtr held = luaCallbacks || !item ? thing : nullptr;

    // The marked thing is about to move up.
    if (isSelectedStackPosValid())
        markSelected(Color::white);
    // Most squares hold a ground, a border or two and an item: one allocation for them.
    if (m_things.capacity() == 0)
        m_things.reserve(INITIAL_STACK_CAPACITY);
    // `thing` is moved from; `added` stays valid because the stack now owns it.
    m_things.insert(m_things.begin() + index, std::move(thing));

    // Creature indices at or past the insertion point move up one.
    if (m_firstCreature != -1 && m_firstCreature >= index)
        ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= index)
        ++m_lastCreature;
    // A new creature widens the creature range.
    if (!item && added.isCreature()) {
        if (m_firstCreature == -1 || index < m_firstCreature)
            m_firstCreature = static_cast<int16_t>(index);
        if (index > m_lastCreature)
            m_lastCreature = static_cast<int16_t>(index);
    }
    // Merges the thing's flags into the word and counts it when it is an elevated item.
    addThingFlags(added, typeNow(), true);
    walkStateChanged();

    // A full stack drops the thing at index max-things: it holds one thing more than that.
    const int maxThings = g_gameConfig.getTileMaxThings();
    ThingPtr keptThroughDrop;
    if (count > maxThings) {
        // The removal's hooks may reach the new thing: it is held to the end, dropped or not.
        keptThroughDrop = m_things[static_cast<size_t>(index)];
        // A copy: the removal erases the vector slot a reference would point into.
        const ThingPtr dropped = m_things[static_cast<size_t>(maxThings)];
        // It numbers the whole stack.
        removeThing(dropped);
    } else {
        // The things below the new one keep their places.
        writeStackPositions(static_cast<size_t>(index));
    }

    if (item) {
        // Item is final: its hooks are called directly (its appearance hook does nothing).
        auto& addedItem = static_cast<Item&>(added);
        // The position and stack index are set before the appearance hook runs.
        addedItem.setPosition(m_position, static_cast<uint8_t>(index));
        addedItem.onAppear();
    } else {
        added.setPosition(m_position, static_cast<uint8_t>(index));
        added.onAppear();
    }

    // Adding only raises the elevation; removeThing recomputes it from the whole stack.
    if (const ThingType* type = typeNow(); type && type->hasElevation()) {
        m_elevation = raised(m_elevation, *type);
        refreshCreatureElevations();
    }

    // The selection is chosen again, since the insertion may have changed the best pick.
    updateSelectedThing(1);
    if (g_game.isTileThingLuaCallbackEnabled())
        invokeLuaField("onAddThing", held ? held : added.static_self_cast<Thing>());
}

// Creatures in the stack and creatures walking onto the square re-read the square's elevation.
void Tile::refreshCreatureElevations()
{
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            static_cast<Creature*>(thing.get())->refreshDrawElevation();
    for (const CreaturePtr& creature : m_walkingCreatures)
        creature->refreshDrawElevation();
}

// Either refuses a new effect that repeats one just started or delays it behind the older ones.
// Only drawn older effects count: all of them while optimizing, and otherwise only those with the
// same id.
void Tile::addEffect(const EffectPtr& effect)
{
    const FrameLoopSettings& settings = frameloop::settings();
    const bool optimize = frameloop::mustOptimize() || settings.isForcedEffectOptimization();
    const ThingType* type = effect->getThingType();
    const int width = type ? type->getWidth() : -1;
    const int height = type ? type->getHeight() : -1;
    const int64_t now = g_clock.millis();

    for (const EffectPtr& old : m_effects) {
        if (!isDrawable(*old))
            continue;
        if (optimize) {
            // An older effect that passed isDrawable has a type. When the new effect has no type,
            // its width and height of -1 never exceed it.
            const ThingType* oldType = old->getThingType();
            // A larger effect hides the smaller one under it.
            if (width > oldType->getWidth() || height > oldType->getHeight()) {
                old->setCanDraw(false);
                continue;
            }
        } else if (old->getId() != effect->getId()) {
            continue;
        }
        const int64_t start = old->getAnimationStart();
        // An older effect started within the new type's guard time drops the new effect before it
        // is added.
        if (now - start <= effectGuardTime(type))
            return;
        const double divisor = optimize ? EFFECT_DELAY_DIVISOR_OPTIMIZED : EFFECT_DELAY_DIVISOR;
        // An old effect that started 200 ms ago with a duration of 900 and a divisor of 3 gives
        // -200 + 300 = 100 ms. Each matching old effect overwrites the delay, so the last one
        // decides.
        const int64_t delay = (start - now) + static_cast<int64_t>(old->getDuration() / divisor);
        effect->setDrawDelay(static_cast<uint16_t>(std::max<int64_t>(0, delay)));
    }

    // Top effects go last; the others go first.
    if (type && type->isTopEffect())
        m_effects.push_back(effect);
    else
        m_effects.insert(m_effects.begin(), effect);
    // Walk state is reported only if the effect changed the flag word.
    setThingFlag(effect);
    effect->setPosition(m_position, 0);
    effect->onAppear();
}

// Returns false when the thing is not here. Removing an effect only takes it off the list: no
// flags, hooks or scripts are involved.
bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    if (thing->isEffect()) {
        const auto it = std::find(m_effects.begin(), m_effects.end(), thing);
        if (it == m_effects.end())
            return false;
        m_effects.erase(it);
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;
    // The mark comes off before the erase moves the stack indices.
    if (isSelectedStackPosValid())
        markSelected(Color::white);
    m_things.erase(it);
    m_selectedStackPos = -1;
    thing->setStackPos(-1);
    thing->setMarkedColor(Color::white);

    // Recomputes the flags and the creature range from what is left. This recount does not count
    // elevation, so the counter is lowered by hand just below, never past 0.
    resetThingFlags();
    const ThingType* type = thing->getThingType();
    const bool elevated = type && type->hasElevation();
    if (elevated && m_elevationItemCount > 0)
        --m_elevationItemCount;
    // Every position is rewritten, since the erase may have been anywhere in the stack.
    writeStackPositions();
    updateSelectedThing(1);
    // The elevation is rebuilt from the remaining elevated things only when the removed one raised
    // it.
    if (elevated) {
        m_elevation = 0;
        for (const ThingPtr& other : m_things)
            if (const ThingType* otherType = other->getThingType(); otherType && otherType->hasElevation())
                m_elevation = raised(m_elevation, *otherType);
        refreshCreatureElevations();
    }

    // The thing's hook runs once the stack is consistent, and the script hook runs after it.
    thing->onDisappear();
    if (g_game.isTileThingLuaCallbackEnabled())
        invokeLuaField("onRemoveThing", thing);
    return true;
}

void Tile::clean()
{
    // Tiles with text leave the foreground one server beat later. The event holds both the view
    // and the tile.
    if (m_text || m_timerText) {
        if (const MapViewPtr view = MapView::getCurrentMapView()) {
            const auto self = static_self_cast<Tile>();
            g_dispatcher.scheduleEvent([view, self] { view->removeForegroundTile(self); }, g_game.getServerBeat());
        }
    }
    clearAttachedWidgets();
    m_selectedStackPos = -1;
    if (g_game.isTileThingLuaCallbackEnabled() || m_elevationItemCount > 0) {
        // Scripts see each removal, and elevations change with each: one at a time.
        while (!m_things.empty()) {
            // A copy, since removeThing erases the slot the reference would point into.
            const ThingPtr first = m_things.front();
            removeThing(first);
        }
    } else {
        // Nothing looks at the stack between the removals: all leave at once, in order. The
        // stack keeps its room for the things the square is described with next.
        std::vector<ThingPtr> things;
        // The stack is emptied first, so the hooks see an empty square. The things are then
        // cleared, notified in their order and handed to the map for recycling.
        things.swap(m_things);
        for (const ThingPtr& thing : things) {
            thing->setStackPos(-1);
            thing->setMarkedColor(Color::white);
        }
        for (const ThingPtr& thing : things)
            thing->onDisappear();
        for (ThingPtr& thing : things)
            g_map.recycleThing(std::move(thing));
        things.clear();
        // The emptied vector keeps its capacity for the next description, unless a hook has
        // already refilled the stack.
        if (m_things.empty())
            m_things.swap(things);
    }
    // Both paths end with no flags and no creature range. The map hears of the change once.
    m_flags = 0;
    m_firstCreature = -1;
    m_lastCreature = -1;
    walkStateChanged();
}

void Tile::writeStackPositions(size_t first)
{
    // Positions are stored as int8_t.
    for (size_t i = first; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int8_t>(i));
}

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= getThingCount())
        return nullptr;
    return m_things[static_cast<size_t>(stackPos)];
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things)
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    return items;
}

std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    // The creature range check also covers a flag set only by a walking creature, which leaves the
    // range at -1.
    if (!hasFlag(HasCreature) || m_firstCreature < 0)
        return creatures;
    for (int i = m_firstCreature; i <= m_lastCreature && i < getThingCount(); ++i)
        if (const ThingPtr& thing = m_things[static_cast<size_t>(i)]; thing->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(thing));
    return creatures;
}

void Tile::collectCreaturesTopDown(std::vector<CreaturePtr>& out) const
{
    if (!hasFlag(HasCreature) || m_firstCreature < 0)
        return;
    // From the last creature down to the first, clamped to the stack, appending to `out` without
    // clearing it.
    for (int i = std::min<int>(m_lastCreature, getThingCount() - 1); i >= m_firstCreature; --i)
        if (const ThingPtr& thing = m_things[static_cast<size_t>(i)]; thing->isCreature())
            out.push_back(std::static_pointer_cast<Creature>(thing));
}

// --- top things -----------------------------------------------------------------------------------

ItemPtr Tile::getGround() const { return hasGround() ? std::static_pointer_cast<Item>(m_things.front()) : nullptr; }

bool Tile::hasGround() const
{
    // Only a ground at index 0 counts, and a creature there never counts.
    return !m_things.empty() && !m_things.front()->isCreature() && typeIs(*m_things.front(), &ThingType::isGround);
}

ThingPtr Tile::getTopThing() const
{
    // The lowest-index common item, or else the last thing.
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (thing->isCommonItem())
            return thing;
    return m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty())
        return nullptr;
    // Things marked ignore-look are passed over. When no creature or common item qualifies, the
    // ground or bottom thing is returned.
    for (const ThingPtr& thing : m_things)
        if (!thing->isIgnoreLook() && (thing->isCreature() || thing->isCommonItem()))
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty())
        return nullptr;
    // First a force-use thing or a common item that is not a splash. Failing that, the highest
    // non-splash thing above the bottom that is not a creature, and finally the bottom thing.
    for (const ThingPtr& thing : m_things)
        if (thing->isForceUse() || (thing->isCommonItem() && !typeIs(*thing, &ThingType::isSplash)))
            return thing;
    for (size_t i = m_things.size() - 1; i > 0; --i)
        if (!typeIs(*m_things[i], &ThingType::isSplash) && !m_things[i]->isCreature())
            return m_things[i];
    return m_things.front();
}

// Walking creatures are not in the stack, so picking one gives -1.
int Tile::topCreatureIndex() const
{
    // getTopCreature(false) and the first stack index holding it, without holding it.
    const Thing* top = nullptr;
    if (hasFlag(HasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            top = thing.get();
            if (!thing->isLocalPlayer())
                break;
        }
    }
    if (!top && !m_walkingCreatures.empty())
        top = m_walkingCreatures.back().get();
    if (!top)
        return -1;
    for (size_t i = 0; i < m_things.size(); ++i)
        if (m_things[i].get() == top)
            return static_cast<int>(i);
    return -1;
}

// Prefers the first creature that is not the local player, then the local player, then the last
// creature walking onto the square, and with checkAround a neighbour's creature that is still
// mostly drawn here.
CreaturePtr Tile::getTopCreature(bool checkAround) const
{
    CreaturePtr localPlayer;
    if (hasFlag(HasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            if (!thing->isLocalPlayer())
                return std::static_pointer_cast<Creature>(thing);
            localPlayer = std::static_pointer_cast<Creature>(thing);
        }
    }
    if (localPlayer)
        return localPlayer;
    if (!m_walkingCreatures.empty())
        return m_walkingCreatures.back();
    if (!checkAround)
        return nullptr;

    // A creature still drawn on its way here from a neighbouring square.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const TilePtr tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
            if (!tile)
                continue;
            // Counts only when the creature steps into this square and has covered less than three
            // quarters of the step.
            for (const CreaturePtr& creature : tile->getCreatures())
                if (creature->isWalking() && creature->getLastStepToPosition() == m_position &&
                    creature->getStepProgress() < NEIGHBOUR_STEP_SHARE)
                    return creature;
        }
    }
    return nullptr;
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty())
        return nullptr;
    // The first common item is taken, or the thing under it when it is unmoveable. Failing that,
    // the first creature, and finally the bottom thing.
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (!thing->isCommonItem())
            continue;
        // An unmoveable thing is moved with what lies under it.
        if (i > 0 && thing->isNotMoveable())
            return m_things[i - 1];
        return thing;
    }
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty())
        return nullptr;
    if (CreaturePtr creature = getTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things)
        if (thing->isForceUse())
            return thing;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (!thing->isCreature() && !thing->isCommonItem())
            continue;
        // A splash above the bottom gives way to the thing under it.
        if (i > 0 && typeIs(*thing, &ThingType::isSplash))
            return m_things[i - 1];
        return thing;
    }
    // Otherwise the first thing that is no creature, ground, border or top item, and finally the
    // bottom thing.
    for (const ThingPtr& thing : m_things)
        if (!thing->isCreature() && !thing->isGround() && !thing->isGroundBorder() && !thing->isOnTop())
            return thing;
    return m_things.front();
}

// --- walking creatures ----------------------------------------------------------------------------

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    // The walking creature's flags (HasCreature among them) are added, although it is not in the
    // stack.
    m_walkingCreatures.push_back(creature);
    setThingFlag(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    // The recount reads only the stack, so no walking creature's flags remain.
    resetThingFlags();
}

// --- flags ----------------------------------------------------------------------------------------

void Tile::walkStateChanged() const { g_map.refreshWalkWord(m_position); }

void Tile::setThingFlag(const ThingPtr& thing)
{
    const uint32_t before = m_flags;
    addThingFlags(thing, true);
    if (m_flags != before)
        walkStateChanged();
}

// A null thing adds nothing.
void Tile::addThingFlags(const ThingPtr& thing, bool countElevation)
{
    if (thing)
        addThingFlags(*thing, thing->getThingType(), countElevation);
}

void Tile::addThingFlags(const Thing& thing, const ThingType* type, bool countElevation)
{
    // Effects contribute only displacement and light.
    if (thing.isEffect()) {
        if (type && type->hasDisplacement())
            m_flags |= HasDisplacement;
        if (thing.hasLight())
            m_flags |= HasLight;
        return;
    }

    const bool creature = thing.isCreature();
    const bool item = thing.isItem();
    const int width = type ? type->getWidth() : 0;
    const int height = type ? type->getHeight() : 0;
    uint32_t flags = 0;
    if (item && type) {
        if (type->isFullGround())
            flags |= FullGround;
        if (type->isNotWalkable())
            flags |= NotWalkable;
        if (type->isNotPathable())
            flags |= NotPathable;
        if (type->blockProjectile())
            flags |= BlockProjectile;
        if (width > 1 && height > 1)
            flags |= HasLargeItem;
    }
    // No type, a size other than 1x1, elevation or displacement all count as not single-dimension.
    if (!type || width * height != 1 || type->hasElevation() || type->hasDisplacement())
        flags |= NotSingleDimension;
    if (type && type->hasDisplacement())
        flags |= HasDisplacement;
    // An item's light is its type's; other kinds answer for themselves.
    if (item ? type && type->hasLight() : thing.hasLight())
        flags |= HasLight;
    if (height > 1)
        flags |= HasTallThings;
    if (width > 1)
        flags |= HasWideThings;
    if (height > 2)
        flags |= HasTallThings2;
    if (width > 2)
        flags |= HasWideThings2;
    if (creature)
        flags |= HasCreature;
    if (!creature && isCommonType(type))
        flags |= HasCommonItem;
    if (!creature && type) {
        if (type->isOnBottom()) {
            flags |= HasBottomItem;
            if (type->isHookEast())
                flags |= HookEast;
            if (type->isHookSouth())
                flags |= HookSouth;
        }
        if (type->isOnTop())
            flags |= HasTopItem;
        if (type->isGroundBorder() && width * height == 1)
            flags |= HasSingleGroundBorder;
        if (type->isGroundBorder() && width + height == 4)
            flags |= HasLargeGroundBorder;
    }
    // Reads the counter before this thing is counted below.
    if (m_elevationItemCount >= 1)
        flags |= HasThingWithElevation;
    if (type && type->isIgnoreLook())
        flags |= HasIgnoreLook;
    if (type && type->isLyingCorpse() && !g_game.getFeature(Qln::FeatureNoLyingCorpseNeighbours))
        flags |= HasLyingCorpse;
    m_flags |= flags;

    if (countElevation && item && type && type->hasElevation())
        ++m_elevationItemCount;
}

void Tile::resetThingFlags()
{
    // Rebuilds the flags and the creature range from the stack alone, without counting elevation,
    // and always reports the walk state.
    m_flags = 0;
    m_firstCreature = -1;
    m_lastCreature = -1;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (thing->isCreature()) {
            if (m_firstCreature == -1)
                m_firstCreature = static_cast<int16_t>(i);
            m_lastCreature = static_cast<int16_t>(i);
        }
        addThingFlags(thing, false);
    }
    walkStateChanged();
}

// --- queries --------------------------------------------------------------------------------------

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // A square without ground is never walkable.
    if (hasFlag(NotWalkable) || !hasGround())
        return false;
    if (ignoreCreatures || !hasFlag(HasCreature))
        return true;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        const auto creature = std::static_pointer_cast<Creature>(thing);
        // Passable creatures never block.
        if (creature->isPassable())
            continue;
        // An invisible look (an effect outfit without a picture) blocks only players.
        const Outfit outfit = creature->getOutfit();
        if (outfit.category == ThingCategoryEffect && outfit.auxType == 13 && !creature->isPlayer())
            continue;
        return false;
    }
    return true;
}

bool Tile::hasFloorChange() const
{
    return std::any_of(m_things.begin(), m_things.end(),
                       [](const ThingPtr& thing) { return typeIs(*thing, &ThingType::hasFloorChange); });
}

bool Tile::isFullyOpaque() const
{
    return isFullGround() ||
           std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return isOpaque(*thing); });
}

bool Tile::isClickable() const
{
    // True as soon as a ground or bottom thing is met before any ignore-look thing. An ignore-look
    // thing met first makes the answer false for the rest of the stack: [ground, ignore-look
    // border] gives true, and [ignore-look ground] gives false.
    bool hasGround = false;
    bool hasIgnoreLook = false;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature() && (thing->isGround() || thing->isOnBottom()))
            hasGround = true;
        if (thing->isIgnoreLook())
            hasIgnoreLook = true;
        if (hasGround && !hasIgnoreLook)
            return true;
    }
    return false;
}

uint16_t Tile::getGroundSpeed() const
{
    // getGround without the copy of the pointer.
    if (m_things.empty() || m_things.front()->isCreature())
        return 100;
    const ThingType* type = m_things.front()->getThingType();
    if (!type || !type->isGround())
        return 100;
    return type->getGroundSpeed();
}

uint8_t Tile::getMinimapColorByte() const
{
    // From the top of the stack down, creatures and common things are passed over, and the first
    // nonzero minimap colour is returned. The result is 255 when there is none.
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature())
            continue;
        const ThingType* type = thing->getThingType();
        if (isCommonType(type))
            continue;
        if (type->getMinimapColor() != 0)
            return static_cast<uint8_t>(type->getMinimapColor());
    }
    return 255;
}

bool Tile::limitsFloorsView(bool isFreeView) const
{
    // Bottom-up: a common item ends the scan with false, and types marked don't-hide are passed
    // over.
    for (const ThingPtr& thing : m_things) {
        if (thing->isCommonItem())
            return false;
        const ThingType* type = thing->getThingType();
        if (!type || type->isDontHide() || thing->isCreature())
            continue;
        if (type->isGround())
            return true;
        if (type->isOnBottom() && (isFreeView || type->blockProjectile()))
            return true;
    }
    return false;
}

bool Tile::hasLargeGround() const
{
    // A large ground border, or a ground whose width plus height is 4.
    if (hasFlag(HasLargeGroundBorder))
        return true;
    const ItemPtr ground = getGround();
    const ThingType* type = ground ? ground->getThingType() : nullptr;
    return type && type->isGround() && type->getWidth() + type->getHeight() == 4;
}

// --- covered tests --------------------------------------------------------------------------------

uint32_t Tile::computedBit(int firstFloor) { return firstFloor >= 0 && firstFloor < 32 ? 1u << firstFloor : 0; }

uint32_t Tile::answerBit(int firstFloor)
{
    // With a first floor of 0 to max-z both bits fit in the word for max-z up to 15; a larger
    // setup leaves those floors uncached (a bit of 0 is never set).
    const int bit = firstFloor + g_gameConfig.getMapMaxZ();
    // With a maximum z of 15 and a first floor of 3, the computed bit is bit 3 and the answer is
    // bit 18. A first floor of 17 would need bit 32, so its answer is never cached.
    return firstFloor >= 0 && bit < 32 ? 1u << bit : 0;
}

bool Tile::isCovered(int8_t firstFloor)
{
    // Floor 0 and the first floor itself are never covered.
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    const uint32_t computed = computedBit(firstFloor);
    const uint32_t answer = answerBit(firstFloor);
    const bool cacheable = computed && answer;
    if (cacheable) {
        const uint32_t cache = m_coveredCache.load(std::memory_order_relaxed);
        if (cache & computed)
            return (cache & answer) != 0;
    }

    // The answer is published with its computed bit in one operation, so that a reader on
    // another thread never takes a half-written entry for an answer.
    const auto publish = [&](bool covered) {
        if (cacheable)
            m_coveredCache.fetch_or(computed | (covered ? answer : 0), std::memory_order_relaxed);
        return covered;
    };
    const int maxZ = g_gameConfig.getMapMaxZ();
    Position pos = m_position;
    while (true) {
        // The walk goes one up and one south-east each step: from (100,100,7) with a first floor
        // of 5 it checks (101,101,6) and (102,102,5), then stops with false, since floor 4 lies
        // above the first floor.
        if (pos.x + 1 > 65535 || pos.y + 1 > 65535 || pos.z == 0 || pos.z - 1 > maxZ || pos.z - 1 < firstFloor)
            return publish(false);
        pos = Position(pos.x + 1, pos.y + 1, static_cast<uint8_t>(pos.z - 1));
        bool covers = false;
        // References: the view's readers ask from several threads, and counting would make
        // them contend for the tiles' counters.
        if (const TilePtr& tile = g_map.getTile(pos)) {
            for (const ThingPtr& thing : tile->getThings()) {
                const ThingType* type = thing->getThingType();
                if (type && type->isTextureBuildRunning()) {
                    // Undecided until the texture is built: nothing is cached.
                    m_coveredCache.fetch_and(~(computed | answer), std::memory_order_relaxed);
                    return false;
                }
            }
            covers = tile->isFullyOpaque();
        }
        if (!covers) {
            // A large ground south-east of the checked square, on its floor, covers too.
            const TilePtr& below = g_map.getTile(Position(pos.x + 1, pos.y + 1, pos.z));
            covers = below && below->hasLargeGround();
        }
        if (covers)
            return publish(true);
    }
}

// A reset clears both caches. Squares with creatures, walking creatures or light are never
// completely covered, and that answer is not cached.
bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (resetCache) {
        m_completelyCoveredCache.store(0, std::memory_order_relaxed);
        m_coveredCache.store(0, std::memory_order_relaxed);
    }
    if (hasFlag(HasCreature) || !m_walkingCreatures.empty() || hasFlag(HasLight))
        return false;

    const uint32_t computed = computedBit(firstFloor);
    const uint32_t answer = answerBit(firstFloor);
    const bool cacheable = computed && answer;
    if (cacheable) {
        const uint32_t cache = m_completelyCoveredCache.load(std::memory_order_relaxed);
        if (cache & computed)
            return (cache & answer) != 0;
    }

    bool undecided = false;
    const bool covered = g_map.isCompletelyCovered(m_position, undecided, firstFloor);
    // Without a cache, an undecided answer counts as not covered.
    if (!cacheable)
        return covered && !undecided;
    if (undecided) {
        // The floor counts as computed and not covered until the next reset; the covered
        // test asks again.
        m_coveredCache.fetch_and(~(computed | answer), std::memory_order_relaxed);
        m_completelyCoveredCache.fetch_and(~answer, std::memory_order_relaxed);
        m_completelyCoveredCache.fetch_or(computed, std::memory_order_relaxed);
        return false;
    }
    // A completely covered square is covered as well, so the covered cache learns the answer too.
    if (covered)
        m_coveredCache.fetch_or(computed | answer, std::memory_order_relaxed);
    m_completelyCoveredCache.fetch_or(computed | (covered ? answer : 0), std::memory_order_relaxed);
    return covered;
}

// --- selection ------------------------------------------------------------------------------------

bool Tile::isSelectedStackPosValid() const { return m_selectedStackPos >= 0 && m_selectedStackPos < getThingCount(); }

void Tile::markSelected(const Color& color)
{
    // Requires a valid selected stack position.
    m_things[static_cast<size_t>(m_selectedStackPos)]->setMarkedColor(color);
}

// Tries the top creature, then the lowest drawable common item, then the highest drawable bottom
// item, then the highest drawable top item. Mode 2 drops the filters and falls back to the last
// thing. It returns false, with the position left at -1, when nothing qualifies.
bool Tile::updateSelectedThing(uint8_t mode)
{
    m_selectedStackPos = -1;
    const auto select = [this](size_t index) {
        m_selectedStackPos = static_cast<int8_t>(index);
        // The thing is marked only when a selection type is set.
        if (m_selectionType != 0)
            markSelected(Color::yellow);
        return true;
    };
    const bool unfiltered = mode == 2;

    if (const int index = topCreatureIndex(); index >= 0)
        return select(static_cast<size_t>(index));
    if (hasFlag(HasCommonItem)) {
        for (size_t i = 0; i < m_things.size(); ++i) {
            const Thing& thing = *m_things[i];
            if (thing.isCreature())
                continue;
            const ThingType* type = typeOf(thing);
            if (!isCommonType(type) || !isDrawable(thing, type))
                continue;
            // A drawable thing has a type; the light of a thing that is no creature is its type's.
            if (unfiltered || !type->isIgnoreLook() || type->isUsable() || type->hasLight())
                return select(i);
        }
    }
    // Each thing's type is looked up once: nothing changes it while the stack is searched.
    if (hasFlag(HasBottomItem)) {
        for (size_t i = m_things.size(); i-- > 0;) {
            const Thing& thing = *m_things[i];
            if (thing.isCreature())
                continue;
            const ThingType* type = typeOf(thing);
            if (!type || !type->isOnBottom() || !isDrawable(thing, type))
                continue;
            if (unfiltered || (!type->isIgnoreLook() && !type->isFluidContainer()))
                return select(i);
        }
    }
    if (hasFlag(HasTopItem)) {
        for (size_t i = m_things.size(); i-- > 0;) {
            const Thing& thing = *m_things[i];
            if (thing.isCreature())
                continue;
            const ThingType* type = typeOf(thing);
            if (!type || !type->isOnTop() || !isDrawable(thing, type))
                continue;
            if (unfiltered || (!type->isIgnoreLook() && type->hasLensHelp()))
                return select(i);
        }
    }
    if (unfiltered && !m_things.empty())
        return select(m_things.size() - 1);
    return false;
}
