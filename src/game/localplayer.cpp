/*
 * Keeps the local player's walking, auto-walk and statistics on the client side. Steps taken
 * before the server confirms them are queued in m_preWalks: preWalk adds one and moves the
 * creature at once, walk pops it when the server reports the same position, and any other server
 * move clears the queue, as does a scheduled adjust event when no confirmation comes in time.
 * Auto-walk asks the map for a path asynchronously, sends at most MAX_AUTO_WALK_STEPS steps, and
 * continues or retries through a second scheduled event. The setters store a changed value and
 * call the matching Lua field, mostly with the new and old values; an unchanged value calls
 * nothing.
 */
#include "game/localplayer.h"

#include <algorithm>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/container.h"
#include "game/game.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "map/tile.h"
#include "script/luavaluecasts.h"

namespace {

constexpr uint16_t WALK_LOCK_MILLIS = 250;
constexpr uint8_t HIGHEST_FLOOR = 15;
// The player state whose step may start one step early.
constexpr uint64_t STATE_HASTE_STEP = 0x20;

} // namespace

LocalPlayer::~LocalPlayer()
{
    // Both scheduled tasks capture the player only weakly; cancelling them still stops them from
    // running after the player is gone.
    if (m_serverAdjustEvent)
        m_serverAdjustEvent->cancel();
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
}

// With steps queued, the player's position is the last predicted one, not the server's.
Position LocalPlayer::getPosition() const { return m_preWalks.empty() ? Player::getPosition() : m_preWalks.back(); }

// --- walking ---

void LocalPlayer::lockWalk(uint16_t millis)
{
    // The max keeps a shorter lock from cutting a longer one: with 300 ms of lock left, asking for
    // 250 ms changes nothing.
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}

// An expiration of 0 means the walk was never locked.
bool LocalPlayer::isWalkLocked() const { return m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration; }

bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (getHealthPercent() == 0)
        return false;
    if (!ignoreLock && isWalkLocked())
        return false;

    // A maximum of 0 allows a new step only once the queued steps end where the server already has
    // the player; otherwise walking is refused once more than maxSteps steps are queued.
    const uint8_t maxSteps = g_game.getWalkMaxSteps();
    if (maxSteps == 0) {
        if (!m_preWalks.empty() && m_preWalks.back() != Player::getPosition())
            return false;
    } else if (m_preWalks.size() > maxSteps) {
        return false;
    }

    // An auto-walk may go on while a step is shown, but a manual step may not stack on unconfirmed
    // ones.
    if (isWalking()) {
        if (isAutoWalking())
            return true;
        if (!m_preWalks.empty())
            return false;
    }
    // Otherwise the previous step must have lasted its full duration.
    return getWalkTicksElapsed() >= getStepDuration();
}

void LocalPlayer::preWalk(Qln::Direction direction)
{
    // getPosition is the last predicted position, so each pre-walk step continues the previous
    // one.
    const Position start = getPosition();
    const Position newPos = translatedToDirection(start, direction);
    m_preWalks.push_back(newPos);
    Creature::walk(start, newPos);
    invokeLuaField("onPositionChange", newPos, start);
    // Each step restarts the timer that drops the queue if the server stays silent.
    registerAdjustInvalidPosEvent();
}

void LocalPlayer::registerAdjustInvalidPosEvent()
{
    if (m_serverAdjustEvent)
        m_serverAdjustEvent->cancel();
    // The delay is the larger of step duration and ping, plus 100, capped at 1000: step 400 with
    // ping 150 gives 500 ms, ping 1200 gives 1000 ms.
    const int delay = std::min(std::max<int>(getStepDuration(), g_game.getPing()) + 100, 1000);
    // A weak reference: the player holds the event, and a player that is gone has no queue.
    m_serverAdjustEvent = g_dispatcher.scheduleEvent(
        [weak = std::weak_ptr<LocalPlayer>(self())] {
            if (const LocalPlayerPtr self = weak.lock()) {
                self->m_preWalks.clear();
                self->m_serverAdjustEvent = nullptr;
            }
        },
        delay);
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    // Any server move counts as progress, so auto-walk retries start again from 0.
    m_autoWalkRetries = 0;
    // The server confirmed the oldest predicted step; the creature already shows it, so nothing
    // moves.
    if (!m_preWalks.empty() && newPos == m_preWalks.front()) {
        m_preWalks.pop_front();
        return;
    }
    // Any other move means the server disagrees with or overrides the predictions: they are
    // dropped and the server's move is shown.
    if (m_serverAdjustEvent) {
        m_serverAdjustEvent->cancel();
        m_serverAdjustEvent = nullptr;
    }
    m_preWalks.clear();
    m_serverWalking = true;
    Creature::walk(oldPos, newPos);
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    invokeLuaField("onWalkFinish");
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    // While pre-walking, preWalk has already reported the change to Lua.
    if (isPreWalking())
        return;
    invokeLuaField("onPositionChange", newPos, oldPos);
    // Reaching the destination ends the auto-walk; reaching the end of a route that was cut
    // searches again from there.
    if (newPos == m_autoWalkDestination)
        stopAutoWalk();
    else if (isAutoWalking() && newPos == m_lastAutoWalkPosition)
        autoWalk(m_autoWalkDestination);
    m_serverWalking = false;
}

void LocalPlayer::cancelWalk(Qln::Direction direction)
{
    if (isWalking() && isPreWalking())
        terminateWalk();
    g_map.notifyCameraMove();
    if (m_serverAdjustEvent) {
        // Running it at once gives up the queued steps; a cancelled or run event does nothing.
        const ScheduledEventPtr event = m_serverAdjustEvent;
        event->execute();
    }
    // The lock keeps the next step from being tried at once against the same obstacle.
    lockWalk(WALK_LOCK_MILLIS);
    // During an auto-walk, a cancelled step becomes a scheduled retry and is not reported to Lua.
    if (retryAutoWalk())
        return;
    if (direction != Qln::InvalidDirection)
        setDirection(direction);
    invokeLuaField("onCancelWalk", direction);
}

void LocalPlayer::clearPreWalks()
{
    m_preWalks.clear();
    if (m_serverAdjustEvent) {
        m_serverAdjustEvent->cancel();
        m_serverAdjustEvent = nullptr;
    }
}

void LocalPlayer::onWalkUpdate()
{
    if (m_preWalks.empty())
        return;
    // Looks at the tile of the last predicted step: a creature other than the player that stands
    // on it and is not passable makes the prediction impossible.
    const TilePtr tile = g_map.getTile(m_preWalks.back());
    if (!tile)
        return;
    for (const CreaturePtr& creature : tile->getWalkingCreatures()) {
        if (creature.get() == this || creature->getPosition() != m_preWalks.back() || creature->isPassable())
            continue;
        cancelWalk();
        const Position pos = getPosition();
        // The redraw is asked for the player's position after the cancel, and only for x and y
        // within 0 to 65534 and floors up to HIGHEST_FLOOR.
        if (pos.x >= 0 && pos.x <= 65534 && pos.y >= 0 && pos.y <= 65534 && pos.z <= HIGHEST_FLOOR)
            g_map.notifyTileUpdate(pos);
        return;
    }
}

// --- auto-walk ---

namespace {

// A route's end after the steps, from its start.
Position walkedTo(Position pos, const std::vector<Qln::Direction>& path)
{
    for (const Qln::Direction dir : path)
        pos = translatedToDirection(pos, dir);
    return pos;
}

// Longest route sent at once; a longer one is cut and searched again from where it ends.
constexpr size_t MAX_AUTO_WALK_STEPS = 127;
// Delay before retrying after a cancelled step.
constexpr int RETRY_MILLIS = 200;
// Limit on m_autoWalkRetries, checked both when retrying a cancelled step and when a retry's
// search fails.
constexpr uint8_t MAX_RETRIES = 3;

} // namespace

bool LocalPlayer::autoWalk(const Position& target, bool retry)
{
    // A copy: the caller may pass the destination member cleared below.
    const Position destination = target;
    // Cleared first, so a pending path result for the previous destination no longer matches and
    // its continue event is cancelled.
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    if (m_autoWalkContinueEvent) {
        m_autoWalkContinueEvent->cancel();
        m_autoWalkContinueEvent = nullptr;
    }
    if (!retry)
        m_autoWalkRetries = 0;
    // The search starts at the server's position, not at a predicted one.
    const Position start = Player::getPosition();
    // Already at the destination: no search, and the call still succeeds.
    if (destination == start)
        return true;

    m_autoWalkDestination = destination;
    g_map.findPathAsync(start, destination,
                        [self = self()](const PathFindResultPtr& result) { self->onAutoWalkPath(result); });
    // Retries do not add a walk lock.
    if (!retry)
        lockWalk(WALK_LOCK_MILLIS);
    // The result of the search arrives later through onAutoWalkPath, so the call reports success
    // at once.
    return true;
}

void LocalPlayer::onAutoWalkPath(const PathFindResultPtr& result)
{
    // A search for an earlier destination.
    if (result->destination != m_autoWalkDestination)
        return;
    if (result->status != Qln::PathFindResultOk) {
        // A search that fails during a retry is tried again later: retry 1 waits 300 ms, retry 3
        // waits 500 ms; a first search, or one past MAX_RETRIES, reports the failure to Lua.
        if (m_autoWalkRetries >= 1 && m_autoWalkRetries <= MAX_RETRIES) {
            scheduleAutoWalk(result->destination, (m_autoWalkRetries + 2) * 100);
            return;
        }
        m_autoWalkDestination = Position();
        invokeLuaField("onAutoWalkFail", static_cast<uint8_t>(result->status));
        return;
    }

    std::vector<Qln::Direction> path = result->path;
    if (path.size() > MAX_AUTO_WALK_STEPS) {
        // A 200-step path is cut to 127, and m_lastAutoWalkPosition becomes where step 127 ends,
        // where onPositionChange starts the next search.
        path.resize(MAX_AUTO_WALK_STEPS);
        // The walk searches on from where the sent part ends.
        m_lastAutoWalkPosition = walkedTo(result->origin, path);
    }
    // A successful search with no steps is also reported as a failure, with its status.
    if (path.empty()) {
        m_autoWalkDestination = Position();
        invokeLuaField("onAutoWalkFail", static_cast<uint8_t>(result->status));
        return;
    }
    // The route is sent with the origin the search started from.
    g_game.autoWalk(path, result->origin);
}

void LocalPlayer::scheduleAutoWalk(const Position& destination, int delay)
{
    // Only one continue event is pending at a time.
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
    // A weak reference: the player holds the event, and a player that is gone walks nowhere.
    m_autoWalkContinueEvent = g_dispatcher.scheduleEvent(
        [weak = std::weak_ptr<LocalPlayer>(self()), destination] {
            if (const LocalPlayerPtr self = weak.lock())
                self->autoWalk(destination, true);
        },
        delay);
}

bool LocalPlayer::retryAutoWalk()
{
    // Only an auto-walk can be retried; g_game.stop halts it before the retry is scheduled.
    if (!isAutoWalking())
        return false;
    g_game.stop();
    // Counts 0 to 3 each schedule a retry 200 ms later, so up to four retries in a row; a server
    // move resets the count in walk.
    if (m_autoWalkRetries <= MAX_RETRIES) {
        scheduleAutoWalk(m_autoWalkDestination, RETRY_MILLIS);
        ++m_autoWalkRetries;
        return true;
    }
    // Giving up clears the destination, and cancelWalk then reports the cancel to Lua.
    m_autoWalkDestination = Position();
    return false;
}

void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
}

// --- statistics ---

void LocalPlayer::setStates(uint64_t states)
{
    if (states == m_states)
        return;
    const uint64_t old = m_states;
    m_states = states;
    // On a change that leaves STATE_HASTE_STEP set, moveStepStartBack is given one full step
    // duration.
    if (states & STATE_HASTE_STEP)
        moveStepStartBack(getStepDuration());
    invokeLuaField("onStatesChange", states, old);
}

void LocalPlayer::setSkill(Qln::Skill skill, uint16_t level, uint16_t levelPercent)
{
    // Skill values outside the array are logged and ignored.
    if (skill >= SKILLS) {
        g_logger.traceError("invalid skill");
        return;
    }
    SkillValues& values = m_skills[skill];
    if (values.level == level && values.levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = values.level;
    const uint16_t oldPercent = values.levelPercent;
    values.level = level;
    values.levelPercent = levelPercent;
    invokeLuaField("onSkillChange", skill, level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(Qln::Skill skill, uint16_t baseLevel)
{
    if (skill >= SKILLS) {
        g_logger.traceError("invalid skill");
        return;
    }
    const uint16_t old = m_skills[skill].baseLevel;
    if (old == baseLevel)
        return;
    m_skills[skill].baseLevel = baseLevel;
    invokeLuaField("onBaseSkillChange", skill, baseLevel, old);
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    if (m_health == health && m_maxHealth == maxHealth)
        return;
    const uint32_t oldHealth = m_health;
    const uint32_t oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    invokeLuaField("onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);

    // At 0 health a predicted step in progress ends and walking locks for WALK_LOCK_MILLIS;
    // canWalk also refuses every step at 0 percent.
    if (getHealthPercent() == 0) {
        if (isPreWalking() && isWalking())
            terminateWalk();
        lockWalk(WALK_LOCK_MILLIS);
    }
}

namespace {

// Stores a changed value and tells the old one; false when nothing changed.
template<typename T> bool changed(T& member, const T& value, T& old)
{
    if (member == value)
        return false;
    old = member;
    member = value;
    return true;
}

} // namespace

// Each expansion defines a setter that calls its Lua field with the new and old values only on a
// change; old is always assigned before it is passed.
#define QLN_SIMPLE_SETTER(Setter, Type, member, event)                                                                 \
    void LocalPlayer::Setter(Type value)                                                                               \
    {                                                                                                                  \
        Type old{};                                                                                                    \
        if (changed(member, value, old))                                                                               \
            invokeLuaField(event, value, old);                                                                         \
    }

QLN_SIMPLE_SETTER(setFreeCapacity, uint32_t, m_freeCapacity, "onFreeCapacityChange")
QLN_SIMPLE_SETTER(setTotalCapacity, uint32_t, m_totalCapacity, "onTotalCapacityChange")
QLN_SIMPLE_SETTER(setExperience, uint64_t, m_experience, "onExperienceChange")
QLN_SIMPLE_SETTER(setBaseMagicLevel, uint16_t, m_baseMagicLevel, "onBaseMagicLevelChange")
QLN_SIMPLE_SETTER(setSoul, uint8_t, m_soul, "onSoulChange")
QLN_SIMPLE_SETTER(setStamina, uint16_t, m_stamina, "onStaminaChange")
QLN_SIMPLE_SETTER(setBlessings, uint16_t, m_blessings, "onBlessingsChange")
QLN_SIMPLE_SETTER(setRegenerationTime, uint16_t, m_regenerationTime, "onRegenerationChange")
QLN_SIMPLE_SETTER(setOfflineTrainingTime, uint16_t, m_offlineTrainingTime, "onOfflineTrainingChange")
QLN_SIMPLE_SETTER(setFlatDamageHealing, uint16_t, m_flatDamageHealing, "onFlatDamageHealingChange")
QLN_SIMPLE_SETTER(setSerene, bool, m_serene, "onSereneChange")
QLN_SIMPLE_SETTER(setHarmony, uint8_t, m_harmony, "onHarmonyChange")

#undef QLN_SIMPLE_SETTER

void LocalPlayer::setPremium(bool premium)
{
    if (m_premium == premium)
        return;
    m_premium = premium;
    // Unlike the other setters, only the new value is passed.
    invokeLuaField("onPremiumChange", premium);
}

void LocalPlayer::setLevel(uint16_t level, uint8_t levelPercent)
{
    if (m_level == level && m_levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = m_level;
    const uint8_t oldPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = levelPercent;
    invokeLuaField("onLevelChange", level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    if (m_mana == mana && m_maxMana == maxMana)
        return;
    const uint32_t oldMana = m_mana;
    const uint32_t oldMaxMana = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    invokeLuaField("onManaChange", mana, maxMana, oldMana, oldMaxMana);
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    if (m_manaShield == manaShield && m_maxManaShield == maxManaShield)
        return;
    const uint32_t oldShield = m_manaShield;
    const uint32_t oldMaxShield = m_maxManaShield;
    m_manaShield = manaShield;
    m_maxManaShield = maxManaShield;
    invokeLuaField("onManaShieldChange", manaShield, maxManaShield, oldShield, oldMaxShield);
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    if (m_magicLevel == magicLevel && m_magicLevelPercent == magicLevelPercent)
        return;
    const uint16_t oldLevel = m_magicLevel;
    const uint16_t oldPercent = m_magicLevelPercent;
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
    invokeLuaField("onMagicLevelChange", magicLevel, magicLevelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    if (m_spells == spells)
        return;
    // The old list is moved out before the copy, so both can be passed to Lua.
    std::vector<uint16_t> old = std::move(m_spells);
    m_spells = spells;
    invokeLuaField("onSpellsChange", spells, old);
}

void LocalPlayer::setInventoryItem(Qln::InventorySlot slot, const ItemPtr& item)
{
    // Slots outside the array are logged and ignored.
    if (slot >= INVENTORY_SLOTS) {
        g_logger.traceError("invalid slot");
        return;
    }
    // Compared by pointer: setting the same item object again is no change.
    if (m_inventory[slot] == item)
        return;
    const ItemPtr old = m_inventory[slot];
    m_inventory[slot] = item;
    invokeLuaField("onInventoryChange", slot, item, old);
}

ItemPtr LocalPlayer::getInventoryItem(Qln::InventorySlot slot) const
{
    // A slot outside the array reads as empty.
    return slot < INVENTORY_SLOTS ? m_inventory[slot] : nullptr;
}

void LocalPlayer::setResourceBalance(Qln::ResourceTypes_t type, uint64_t value)
{
    // A missing type reads as 0, so setting 0 for it stores nothing and calls nothing.
    const uint64_t old = getResourceBalance(type);
    if (old == value)
        return;
    m_resourcesBalance[type] = value;
    // Unlike the other setters, this calls a field of the global g_game table, with the value, the
    // old value and the type.
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", value, old, type);
}

uint64_t LocalPlayer::getResourceBalance(Qln::ResourceTypes_t type) const
{
    const auto it = m_resourcesBalance.find(type);
    return it == m_resourcesBalance.end() ? 0 : it->second;
}

uint64_t LocalPlayer::getTotalMoney() const
{
    // The bank balance plus the equipped gold; either one may be 0 when never set.
    return getResourceBalance(Qln::RESOURCE_BANK_BALANCE) + getResourceBalance(Qln::RESOURCE_GOLD_EQUIPPED);
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier) const
{
    // Item id 0 never matches.
    if (itemId == 0)
        return false;
    return std::any_of(m_inventory.begin(), m_inventory.end(),
                       [&](const ItemPtr& item) { return item && item->getId() == itemId && item->getTier() == tier; });
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return 0;
    // An entry in m_inventoryItemCounts is returned as it is; otherwise the inventory and every
    // open container are counted, a stackable item by its count and any other by 1, and the result
    // is not stored.
    if (const auto it = m_inventoryItemCounts.find({itemId, tier}); it != m_inventoryItemCounts.end())
        return it->second;
    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += item->isStackable() ? static_cast<uint32_t>(item->getCount()) : 1;
    };
    std::for_each(m_inventory.begin(), m_inventory.end(), add);
    for (const auto& [id, container] : g_game.getContainers())
        for (const ItemPtr& item : container->getItems())
            add(item);
    return count;
}
