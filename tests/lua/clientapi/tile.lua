T.group('Tile')

-- Runs on the flag types of thingtype.lua: 100 ground, 101 ground border, 102 on bottom, 103 on
-- top, 112 splash, 132 ignored on look, 3000 a plain item.
local GROUND, BORDER, BOTTOM, TOP, SPLASH, PLAIN = 100, 101, 102, 103, 112, 3000
local at = { x = 200, y = 200, z = 7 }

-- A fresh tile at `at` holding the things, each added on top in the stack's own order.
local function tileWith(things)
  g_map.cleanTile(at)
  local tile = g_map.createTile(at)
  for _, thing in ipairs(things) do tile:addThing(thing, -1) end
  return tile
end

local ground = Item.create(GROUND)
local tile = tileWith({ ground })
T.eq('a ground-only tile', {
  count = tile:getThingCount(), first = tile:getThing(0) == ground, top = tile:getTopThing() == ground,
  creature = tile:getTopCreature(), groundItem = tile:getGround() == ground, empty = tile:isEmpty(),
  items = #tile:getItems(), things = #tile:getThings(), creatures = tile:getCreatures(),
}, { count = 1, first = true, top = true, groundItem = true, empty = false, items = 1, things = 1, creatures = {} })
T.eq('getThing outside the stack', { tile:getThing(-1), tile:getThing(1) }, {})
T.eq('the stack position of the ground and of an absent thing',
     { tile:getThingStackPos(ground), tile:getThingStackPos(Item.create(PLAIN)) }, { 0, -1 })
T.eq('getPosition', tile:getPosition(), at)

local empty = tileWith({})
T.eq('an empty tile', { things = empty:getThings(), items = empty:getItems(), isEmpty = empty:isEmpty(),
                        top = empty:getTopThing(), count = empty:getThingCount() },
     { things = {}, items = {}, isEmpty = true, count = 0 })

-- The top-thing rules over stacks of ground, items and creatures; names pick the expected thing.
local rows = {
  { 'ground, border, plain', { 'ground', 'border', 'plain' },
    { top = 'plain', look = 'plain', use = 'plain', move = 'plain', multiUse = 'plain' } },
  { 'ground and border', { 'ground', 'border' },
    { top = 'border', look = 'ground', use = 'border', move = 'ground', multiUse = 'ground' } },
  { 'ground and creature', { 'ground', 'creature' },
    { top = 'creature', look = 'creature', use = 'ground', move = 'creature', multiUse = 'creature',
      creature = 'creature' } },
  { 'ground, creature, plain', { 'ground', 'creature', 'plain' },
    { top = 'plain', look = 'creature', use = 'plain', move = 'plain', multiUse = 'creature',
      creature = 'creature' } },
  { 'ground, splash', { 'ground', 'splash' },
    { top = 'splash', look = 'splash', use = 'ground', move = 'splash', multiUse = 'ground' } },
  { 'ground, bottom, top', { 'ground', 'bottom', 'top' },
    { top = 'top', look = 'ground', use = 'top', move = 'ground', multiUse = 'bottom' } },
}
for _, row in ipairs(rows) do
  local things = {}
  local names = {}
  for _, name in ipairs(row[2]) do
    local thing
    if name == 'creature' then thing = Creature.create()
    else thing = Item.create(({ ground = GROUND, border = BORDER, bottom = BOTTOM, top = TOP, splash = SPLASH,
                                 plain = PLAIN })[name]) end
    things[#things + 1] = thing
    names[#names + 1] = name
  end
  local t = tileWith(things)
  -- Each push makes a new userdata: objects compare equal, not as table keys.
  local function nameOf(thing)
    for i, candidate in ipairs(things) do
      if thing == candidate then return names[i] end
    end
  end
  T.eq('top things of ' .. row[1], {
    top = nameOf(t:getTopThing()), look = nameOf(t:getTopLookThing()), use = nameOf(t:getTopUseThing()),
    move = nameOf(t:getTopMoveThing()), multiUse = nameOf(t:getTopMultiUseThing()),
    creature = nameOf(t:getTopCreature(false)),
  }, row[3])
end

-- isCovered and isCompletelyCovered, bound twice, answer for a tile with nothing above it; the
-- first visible floor being the tile's own floor is never covered.
local open = tileWith({ Item.create(GROUND) })
T.eq('isCovered on an open tile', { open:isCovered(0), open:isCovered(7), open:isCompletelyCovered(0, false),
                                    open:isCompletelyCovered(0, true) }, { false, false, false, false })

-- Flags, walking and selection.
local creature = Creature.create()
local walk = tileWith({ Item.create(GROUND), creature })
T.eq('a tile with a creature', {
  walkable = walk:isWalkable(), ignoring = walk:isWalkable(true), creatures = walk:hasCreatures(),
  list = #walk:getCreatures(), pathable = walk:isPathable(), look = walk:isLookPossible(),
  full = walk:isFullGround(), elevation = walk:hasElevation(1), floorChange = walk:hasFloorChange(),
}, { walkable = false, ignoring = true, creatures = true, list = 1, pathable = true, look = true, full = false,
     elevation = false, floorChange = false })
T.ok('removeThing', walk:removeThing(creature) and not walk:hasCreatures())
T.ok('removeThing of an absent thing', not walk:removeThing(creature))
T.eq('no ground is not walkable', tileWith({}):isWalkable(true), false)
walk:select(1)
T.ok('select', walk:isSelected())
walk:unselect()
T.ok('unselect', not walk:isSelected())
walk:clean()
T.eq('clean', walk:getThingCount(), 0)

-- Text, timer and fill.
local texts = tileWith({ Item.create(GROUND) })
T.eq('getText before setText', texts:getText(), '')
texts:setText('hello', 'red')
T.eq('setText', texts:getText(), 'hello')
T.eq('getTimer before setTimer', texts:getTimer(), 0)
local lines = logsOf(texts.setTimer, texts, 300000, 'white')
T.ok('setTimer(300000) is accepted', #lines == 0 and texts:getTimer() > 299000, table.concat(lines, '|'))
lines = logsOf(texts.setTimer, texts, 300001, 'white')
T.ok('setTimer above 300000 warns', loggedOnce(lines, 'Max tile timer value is 300000 (300s)!'), table.concat(lines, '|'))
T.ok('and keeps the timer', texts:getTimer() > 299000)
texts:setFill('#00ff00')
T.eq('canShoot without a local player', texts:canShoot(0), false)

-- A nil tile.
local nilCases = { { 'getPosition', nil }, { 'getThings', {} }, { 'getText', '' }, { 'getThingCount', 0 },
                   { 'isEmpty', false }, { 'getTopThing', nil }, { 'getItems', {} } }
for _, case in ipairs(nilCases) do
  local logged, ok, result = logsOf(Tile[case[1]], nil)
  T.ok(case[1] .. ' on nil warns', ok and loggedOnce(logged, NIL_OBJECT_WARNING), table.concat(logged, '|'))
  T.eq(case[1] .. ' on nil', result, case[2])
end
T.raises('addThing with a number for a thing', "'number'", texts.addThing, texts, 5, 0)

g_map.cleanTile(at)
