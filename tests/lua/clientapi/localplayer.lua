-- The local player from scripts. Its host (the local player test of tests/api) gives the player
-- through g_game.getLocalPlayer, a frozen clock moved by advanceClock(ms), which also runs
-- what became due, and a map to walk on.
T.group('LocalPlayer')

local player = g_game.getLocalPlayer()
T.eq('the local player', player and player:getClassName(), 'LocalPlayer')
if not player then return end

-- Every event of the player, as { name, arguments... } without the object.
local events = {}
local function recordEvent(name)
  player[name] = function(self, ...)
    T.ok(name .. ' gets the player first', self == player)
    events[#events + 1] = { name, ... }
  end
end
local EVENTS = { 'onStatesChange', 'onSkillChange', 'onHealthChange', 'onTotalCapacityChange', 'onFreeCapacityChange',
                 'onExperienceChange', 'onLevelChange', 'onManaChange', 'onManaShieldChange', 'onMagicLevelChange',
                 'onSoulChange', 'onStaminaChange', 'onInventoryChange', 'onPositionChange' }
for _, name in ipairs(EVENTS) do recordEvent(name) end
local function take()
  local out = events
  events = {}
  return out
end

-- The walk lock never shortens; canWalk(true) looks past it.
player:lockWalk(500)
player:lockWalk(100)
advanceClock(400)
T.eq('locked 400 ms on', { player:isWalkLocked(), player:canWalk(), player:canWalk(true) }, { true, false, true })
advanceClock(100)
T.eq('the first lock has ended at 500 ms', player:isWalkLocked(), false)
player:lockWalk(300)
player:unlockWalk()
T.eq('unlockWalk ends it at once', player:isWalkLocked(), false)

-- Each setter stores, raises its event with the new values before the old ones, and raises
-- nothing when called again with the same values.
local setters = {
  { 'setStates', { 32 }, 'onStatesChange', { 32, 0 }, { getStates = 32 } },
  { 'setSkill', { 17, 50, 30 }, 'onSkillChange', { 17, 50, 30, 0, 0 }, { getSkillLevel = 50, getSkillLevelPercent = 30 },
    17 },
  { 'setHealth', { 100, 200 }, 'onHealthChange', { 100, 200, 0, 0 }, { getHealth = 100, getMaxHealth = 200 } },
  { 'setTotalCapacity', { 5000 }, 'onTotalCapacityChange', { 5000, 0 }, { getTotalCapacity = 5000 } },
  { 'setFreeCapacity', { 300 }, 'onFreeCapacityChange', { 300, 0 }, { getFreeCapacity = 300 } },
  { 'setExperience', { 2 ^ 40 + 1 }, 'onExperienceChange', { 2 ^ 40 + 1, 0 }, { getExperience = 2 ^ 40 + 1 } },
  { 'setLevel', { 8, 50 }, 'onLevelChange', { 8, 50, 0, 0 }, { getLevel = 8, getLevelPercent = 50 } },
  { 'setMana', { 30, 60 }, 'onManaChange', { 30, 60, 0, 0 }, { getMana = 30, getMaxMana = 60 } },
  { 'setManaShield', { 5, 10 }, 'onManaShieldChange', { 5, 10, 0, 0 }, { getManaShield = 5, getMaxManaShield = 10 } },
  { 'setMagicLevel', { 3, 40 }, 'onMagicLevelChange', { 3, 40, 0, 0 }, { getMagicLevel = 3, getMagicLevelPercent = 40 } },
  { 'setSoul', { 100 }, 'onSoulChange', { 100, 0 }, { getSoul = 100 } },
  { 'setStamina', { 2520 }, 'onStaminaChange', { 2520, 0 }, { getStamina = 2520 } },
}
for _, case in ipairs(setters) do
  local name = case[1]
  player[name](player, unpack(case[2]))
  local expected = { case[3] }
  for _, v in ipairs(case[4]) do expected[#expected + 1] = v end
  T.eq(name .. ' raises its event', take(), { expected })
  local values = {}
  for getter in pairs(case[5]) do values[getter] = player[getter](player, case[6]) end
  T.eq(name .. ' stores', values, case[5])
  player[name](player, unpack(case[2]))
  T.eq(name .. ' with the same values raises nothing', take(), {})
end
player:setHealth(100, 250)
T.eq('a new maximum alone raises the health event', take(), { { 'onHealthChange', 100, 250, 100, 200 } })

-- Flags without events.
player:setKnown(true)
player:setOsvIndicador(-7)
T.eq('setKnown and setOsvIndicador raise nothing', { take(), player:isKnown(), player:getOsvIndicador() },
  { {}, true, -7 })

-- Skills and slots out of range: refused with their line, queries answer 0 and nil.
local lines = logsOf(player.setSkill, player, 18, 1, 1)
T.ok('setSkill(18) logs "invalid skill"', #lines == 1 and lines[1]:find('invalid skill', 1, true) ~= nil,
  tostring(lines[1]))
T.eq('and raises nothing', take(), {})
T.eq('skill queries outside 0 to 17', { player:getSkillLevel(18), player:getSkillBaseLevel(255),
  player:getSkillLevelPercent(-1) }, { 0, 0, 0 })

local a, b = Item.create(), Item.create()
player:setInventoryItem(3, a)
T.eq('an item into slot 3', take(), { { 'onInventoryChange', 3, a } })
player:setInventoryItem(3, a)
T.eq('the same item again raises nothing', take(), {})
player:setInventoryItem(3, b)
T.eq('another item: the slot, the new and the old item', take(), { { 'onInventoryChange', 3, b, a } })
T.ok('getInventoryItem is the item set', player:getInventoryItem(3) == b)
lines = logsOf(player.setInventoryItem, player, 16, a)
T.ok('setInventoryItem(16) logs "invalid slot"', #lines == 1 and lines[1]:find('invalid slot', 1, true) ~= nil,
  tostring(lines[1]))
T.eq('slot queries outside 0 to 15 and an empty slot', { player:getInventoryItem(16), player:getInventoryItem(0) },
  {})
player:setInventoryItem(3, nil)
T.eq('nil empties the slot', { take(), player:getInventoryItem(3) }, { { { 'onInventoryChange', 3, nil, b } } })
T.eq('item id 0 is never equipped or counted', { player:hasEquippedItemId(0, 0), player:getInventoryCount(0, 0) },
  { false, 0 })

-- Balances: the first two resource types are money; the change goes to g_game.
local balances = {}
g_game.onResourcesBalanceChange = function(...) balances[#balances + 1] = { ... } end
player:setResourceBalance(0, 100)
player:setResourceBalance(1, 50)
player:setResourceBalance(2, 7)
player:setResourceBalance(2, 7)
g_game.onResourcesBalanceChange = nil
T.eq('the balance events: new, old, type', balances, { { 100, 0, 0 }, { 50, 0, 1 }, { 7, 0, 2 } })
T.eq('getTotalMoney adds the first two', player:getTotalMoney(), 150)
T.eq('a type never set', player:getResourceBalance(9), 0)

-- Walking: a pre-walked step east from (100, 100, 7).
local from = { x = 100, y = 100, z = 7 }
g_map.createTile(from)
g_map.createTile({ x = 101, y = 100, z = 7 })
g_map.addThing(player, from, -1)
take()
T.eq('not pre-walking yet', player:isPreWalking(), false)
-- The player stands on the new square already when the event arrives.
local positionInEvent
player.onPositionChange = function(self, new, old)
  positionInEvent = self:getPosition()
  events[#events + 1] = { 'onPositionChange', new, old }
end
player:preWalk(1)
T.eq('preWalk raises the new and the old position', take(),
  { { 'onPositionChange', { x = 101, y = 100, z = 7 }, from } })
T.eq('getPosition in onPositionChange after preWalk', positionInEvent, { x = 101, y = 100, z = 7 })
T.eq('getPosition after preWalk', player:getPosition(), { x = 101, y = 100, z = 7 })
T.eq('pre-walking', { player:isPreWalking(), player:isServerWalking() }, { true, false })
T.eq('sight on another floor', player:hasSight({ x = 100, y = 100, z = 6 }), false)
T.eq('sight beside the player', player:hasSight({ x = 102, y = 101, z = 7 }), true)
local walkFrom = { x = 100, y = 100, z = 7 }
T.eq('autoWalk to the own position', { player:autoWalk(walkFrom, false), player:isAutoWalking() }, { true, false })
player:stopAutoWalk()
T.eq('stopAutoWalk', player:isAutoWalking(), false)

-- getVocation is the player's own vocation; the creature value set through setVocation is not it.
player:setVocation(9)
T.eq('getVocation on the local player', player:getVocation(), 0)
T.eq("Creature's getVocation reads the creature value", Creature.getVocation(player), 9)
T.eq('the other values the server sends', { player:getBlessings(), player:isPremium(), player:isSupplyStashAvailable(),
  player:getOfflineTrainingTime(), player:getStoreExpBoostTime(), player:getRegenerationTime(),
  player:getBaseMagicLevel(), player:getSkillBaseLevel(17) }, { 0, false, false, 0, 0, 0, 0, 0 })

-- On nil, or on a creature that is no local player: one warning and the default.
local nilCases = { { 'getHealth', 0 }, { 'getExperience', 0 }, { 'getInventoryItem', nil }, { 'canWalk', false },
                   { 'isPreWalking', false }, { 'getTotalMoney', 0 }, { 'hasSight', false } }
for _, case in ipairs(nilCases) do
  for _, object in ipairs({ false, Creature.create() }) do
    local args = case[1] == 'hasSight' and { from } or { 1 }
    local lines2, ok, value = logsOf(LocalPlayer[case[1]], object or nil, unpack(args))
    T.ok(case[1] .. ' on ' .. (object and 'a creature' or 'nil') .. ' warns once',
      ok and loggedOnce(lines2, NIL_OBJECT_WARNING), tostring(lines2[1]))
    T.eq(case[1] .. ' on ' .. (object and 'a creature' or 'nil'), value, case[2])
  end
end

for _, name in ipairs(EVENTS) do player[name] = nil end
