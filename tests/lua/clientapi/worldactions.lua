-- The edge cases of the actions on the world that hang on the values a script passes: walking,
-- paths, moving, using, opening containers, attacking, equipping, mounting and turning, each
-- checked by what the loopback server received (run by the script world actions test of
-- tests/gameserver, which logs in at 1098 and gives the stackable type a classification).
dofile('/logs.lua')
local S = dofile('/serversteps.lua')
local steps = S.new()
local m = S.msg

local PLAIN, CLASSIFIED, CONTAINER = 100, 101, 104
local HERE = { x = 100, y = 100, z = 7 }
local STONE_AT = { x = 100, y = 101, z = 7 }
local NEAR, FAR = 0x40000001, 0x40000002

-- The bytes of a message the host shows as hex.
local function bytes(hex)
  local out = {}
  for b in hex:gmatch('%x%x') do out[#out + 1] = tonumber(b, 16) end
  return out
end
local function u16(b, at) return b[at] + b[at + 1] * 256 end
local function u32(b, at) return u16(b, at) + u16(b, at + 2) * 65536 end
-- The last byte of the only message sent; nil unless exactly one was sent.
local function lastByte(messages)
  if #messages ~= 1 then return nil end
  local b = bytes(messages[1])
  return b[#b]
end
-- The creature ids of the messages with that opcode, in order.
local function targets(messages, opcode)
  local ids = {}
  for _, hex in ipairs(messages) do
    local b = bytes(hex)
    if b[1] == opcode then ids[#ids + 1] = u32(b, 2) end
  end
  return ids
end

local stone, bag, near, far

steps:step(function()
  T.group('world actions')
  g_map.addThing(g_game.getLocalPlayer(), HERE)
  stone = Item.create(PLAIN)
  g_map.addThing(stone, STONE_AT)
  bag = Item.create(CONTAINER)
  g_map.addThing(bag, { x = 99, y = 100, z = 7 })
  -- The handler's turn north is written before whatever walk sends after raising onWalk.
  g_game.onWalk = function(...)
    __record('onWalk', ...)
    g_game.turn(0)
  end
end)

-- walk: the script's argument, the result, what is sent (the handler's turn 6F first) and raised.
for _, case in ipairs({
  { 'walk(1)', 1, true, { '6F', '66' }, { 'onWalk(1)', 'onForceWalk(1)' } },
  { 'walk("1") is east', '1', true, { '6F', '66' }, { 'onWalk(1)', 'onForceWalk(1)' } },
  { 'walk(nil) is north', nil, true, { '6F', '65' }, { 'onWalk(0)', 'onForceWalk(0)' } },
  { 'walk(8) is refused', 8, false, {}, {} },
}) do
  local result
  steps:sent(case[1], function() result = g_game.walk(case[2]) end, function(messages, raised)
    T.eq(case[1] .. ' returns', result, case[3])
    T.eq(case[1] .. ': onWalk before the step', messages, case[4])
    T.eq(case[1] .. ' raises', raised, case[5])
  end)
end
steps:sent('walk("north")', function()
  T.raises('walk("north") is a cast error', "attempt to cast a 'string' lua value to 'Qln::Direction'", g_game.walk,
    'north')
end, {}, {})
steps:step(function() g_game.onWalk = function(...) __record('onWalk', ...) end end)
steps:sent('forceWalk(9) sends no step and still raises', function() g_game.forceWalk(9) end, {}, { 'onForceWalk(9)' })

-- autoWalk: the eight directions in the server's step codes; the longest path; the refusals.
local function east(count)
  local path = {}
  for i = 1, count do path[i] = 1 end
  return path
end
steps:sent('autoWalk of the eight directions', function() g_game.autoWalk({ 0, 1, 2, 3, 4, 5, 6, 7 }, HERE) end,
  { m(0x64):u8(8):u8(3):u8(1):u8(7):u8(5):u8(2):u8(8):u8(6):u8(4) },
  { 'onAutoWalk(object, {1=0, 2=1, 3=2, 4=3, 5=4, 6=5, 7=6, 8=7})' })
steps:sent('autoWalk of 127 steps', function() g_game.autoWalk(east(127), HERE) end, function(messages)
  local b = #messages == 1 and bytes(messages[1]) or {}
  T.eq('autoWalk of 127 steps sends them all', { #b, b[2] }, { 129, 127 })
end)
local lines
steps:sent('autoWalk of 128 steps', function() lines = logsOf(g_game.autoWalk, east(128), HERE) end,
  function(messages, raised)
    T.ok('autoWalk of 128 steps logs its refusal', loggedOnce(lines, 'Auto walk path too great'),
      table.concat(lines, '|'))
    T.eq('autoWalk of 128 steps sends and raises nothing', { messages, raised }, { {}, {} })
  end)
steps:sent('autoWalk of an empty list', function()
  g_game.autoWalk({}, HERE)
  T.raises('autoWalk from a nil position', "'nil'", g_game.autoWalk, { 1 }, nil)
end, {}, {})

-- move: the count below 1 is 1; the stone lies south of the player.
local TO = { x = 100, y = 102, z = 7 }
local moved = {}
for _, count in ipairs({ 0, 1, 5 }) do
  steps:sent('move with count ' .. count, function() g_game.move(stone, TO, count) end, function(messages)
    T.eq('move with count ' .. count .. ' sends one message', #messages, 1)
    moved[count] = messages[1]
  end)
end
steps:sent('move refusals', function()
  g_game.move(stone, STONE_AT, 1)
  g_game.move(nil, TO, 1)
  g_game.moveToParentContainer(stone, 0)
  T.raises('move to a nil position', "'nil'", g_game.move, stone, nil, 1)
end, function(messages)
  T.eq('move with count 0 sends count 1', moved[0], moved[1])
  T.eq('move with count 5 sends 5', lastByte({ moved[5] }), 5)
  T.eq('move refusals send nothing', messages, {})
end)

-- use: a thing at no position is used at (65535, 0, 0).
for _, case in ipairs({
  { 'use at no position', function() return Item.create(PLAIN) end, { x = 65535, y = 0, z = 0 } },
  { 'use on the map', function() return stone end, STONE_AT },
}) do
  steps:sent(case[1], function() g_game.use(case[2]()) end, function(messages, raised)
    local b = #messages == 1 and bytes(messages[1]) or { 0, 0, 0, 0, 0, 0 }
    T.eq(case[1] .. ' sends the position', { x = u16(b, 2), y = u16(b, 4), z = b[6] }, case[3])
    T.eq(case[1] .. ' raises it', #raised == 1 and raised[1]:match('^onUse%((%b{})'),
      string.format('{x=%d, y=%d, z=%d}', case[3].x, case[3].y, case[3].z))
  end)
end
steps:sent('use of nothing', function()
  g_game.use(nil)
  g_game.useWith(stone, nil)
  g_game.useInventoryItemWith(PLAIN, nil)
end, {}, {})

-- open: the lowest free container id with no previous container, the previous one's id else.
local opened
local function openRow(name, previous, expected)
  steps:sent(name, function() opened = g_game.open(bag, previous and g_game.getContainer(previous)) end,
    function(messages)
      T.eq(name .. ' returns the id', opened, expected)
      T.eq(name .. ' sends the id', lastByte(messages), expected)
    end)
end
steps:step(function()
  T.eq('no containers open', g_game.getContainers(), {})
end)
openRow('open with none open', nil, 0)
steps:step(function()
  hostOpenContainer(0, 'bag', false, { PLAIN })
  hostOpenContainer(2, 'box', false, { PLAIN })
end)
openRow('open with 0 and 2 open', nil, 1)
openRow('open in the window of 2', 2, 2)
steps:sent('open refusals', function()
  T.eq('open of nil', g_game.open(nil, nil), -1)
  T.eq('open of another class', g_game.open(g_game.getLocalPlayer(), nil), -1)
end, {})
steps:step(function()
  local found = g_game.findItemInContainers(PLAIN, -1, 0)
  T.eq('findItemInContainers with sub type -1', found and found:getId(), PLAIN)
  T.eq('findItemInContainers of no such item', g_game.findItemInContainers(CLASSIFIED, -1, 0), nil)
  T.eq('findItemInContainers of another tier', g_game.findItemInContainers(PLAIN, -1, 1), nil)
  hostSetOnline(false)
  T.ok('findItemInContainers works offline', g_game.findItemInContainers(PLAIN, -1, 0) == found)
  hostSetOnline(true)
end)

-- attack and follow: the same creature, nil and an object of another class end them.
steps:step(function()
  near = hostAddMonster(NEAR, HERE.x + 1, HERE.y, HERE.z)
  far = hostAddMonster(FAR, HERE.x - 3, HERE.y + 2, HERE.z)
end)
for _, case in ipairs({
  { 'attack', function() g_game.attack(near) end, { NEAR }, NEAR },
  { 'attack of the same creature', function() g_game.attack(near) end, { 0 } },
  { 'attack, then nil', function() g_game.attack(far) g_game.attack(nil) end, { FAR, 0 } },
  { 'attack, then an item', function() g_game.attack(far) g_game.attack(stone) end, { FAR, 0 } },
  { 'attack, then no argument', function() g_game.attack(near) g_game.attack() end, { NEAR, 0 } },
  { 'attackNearestTarget', function() g_game.attackNearestTarget() end, { NEAR }, NEAR },
  { 'attackNearestTarget again', function() g_game.attackNearestTarget() end, { FAR }, FAR },
  { 'attackNearestTarget a third time', function() g_game.attackNearestTarget() end, { NEAR }, NEAR },
  { 'attackNearestTarget of the one attacked', function()
    g_map.removeThing(far)
    g_game.attackNearestTarget()
  end, { 0 } },
}) do
  steps:sent(case[1], case[2], function(messages)
    T.eq(case[1] .. ' sends', targets(messages, 0xA1), case[3])
    T.eq(case[1] .. ': only attacks', #messages, #case[3])
    local target = g_game.getAttackingCreature()
    T.eq(case[1] .. ' leaves the attacked creature', target and target:getId(), case[4])
  end)
end
steps:sent('follow, then an item', function()
  g_game.follow(near)
  g_game.follow(stone)
end, function(messages)
  T.eq('follow, then an item sends', targets(messages, 0xA2), { NEAR, 0 })
  T.eq('follow, then an item follows nobody', g_game.getFollowingCreature(), nil)
end)
steps:sent('quick loot of a creature', function() g_game.sendQuickLoot(1, near) end,
  { m(0x8F):pos({ x = 0, y = 0, z = 0 }):u16(0):u8(0) })
steps:sent('an outfit that is no table', function()
  T.raises('changeOutfit(nil)', "'nil'", g_game.changeOutfit, nil)
  T.raises('changeOutfit(5)', "'number'", g_game.changeOutfit, 5)
end, {})

-- equipItem: a classified type's tier with feature 86, else the count.
for _, case in ipairs({
  { 'equip a classified item with 86', CLASSIFIED, true, 3 },
  { 'equip a classified item without 86', CLASSIFIED, false, 5 },
  { 'equip an unclassified item with 86', PLAIN, true, 'count' },
}) do
  local gear
  steps:sent(case[1], function()
    gear = Item.create(case[2])
    gear:setTier(3)
    if gear:isStackable() then gear:setCount(5) end
    g_game.setFeature(86, case[3])
    g_game.equipItem(gear)
    g_game.disableFeature(86)
  end, function(messages)
    T.eq(case[1] .. ': the type', g_things.getThingType(case[2], 0):getClassification() > 0, case[2] == CLASSIFIED)
    local count = gear:getCountOrSubType()
    T.ok(case[1] .. ': tier and count differ', count ~= 3)
    T.eq(case[1] .. ' sends', lastByte(messages), case[4] == 'count' and count or case[4])
  end)
end

-- equipItemId: the tier of a classified type with feature 86, else the value as a count (two
-- bytes with feature 104).
for _, case in ipairs({
  { 'equip a classified id with 86 and 104', CLASSIFIED, { 86, 104 }, { m(0x77):u16(CLASSIFIED):u8(3) } },
  { 'equip a classified id with 104 only', CLASSIFIED, { 104 }, { m(0x77):u16(CLASSIFIED):u16(3) } },
  { 'equip an unclassified id with 86 and 104', PLAIN, { 86, 104 }, { m(0x77):u16(PLAIN):u16(3) } },
}) do
  steps:sent(case[1], function()
    for _, f in ipairs(case[3]) do g_game.enableFeature(f) end
    g_game.equipItemId(case[2], 3)
    for _, f in ipairs(case[3]) do g_game.disableFeature(f) end
  end, case[4])
end

-- mount: feature 12.
steps:sent('mount without feature 12', function()
  g_game.disableFeature(12)
  lines = logsOf(g_game.mount, true)
end, function(messages)
  T.ok('mount without feature 12 logs its error',
    loggedOnce(lines, 'ProtocolGame::sendMountStatus does not support the current protocol.'), table.concat(lines, '|'))
  T.eq('mount without feature 12 sends nothing', messages, {})
end)
for _, case in ipairs({ { 'mount(true)', true, 'D4 01' }, { 'mount(nil)', nil, 'D4 00' } }) do
  steps:sent(case[1], function()
    g_game.enableFeature(12)
    g_game.mount(case[2])
    g_game.disableFeature(12)
  end, { case[3] })
end

-- turn: the four sides each their own message, the diagonals nothing.
local turns = {}
for direction = 0, 7 do
  steps:sent('turn(' .. direction .. ')', function() g_game.turn(direction) end, function(messages)
    if direction < 4 then
      T.eq('turn(' .. direction .. ') sends one message', #messages, 1)
      turns[direction] = messages[1]
    else
      T.eq('turn(' .. direction .. '), a diagonal, sends nothing', messages, {})
    end
  end)
end
steps:sent('turn("2")', function() g_game.turn('2') end, function(messages)
  T.eq('turn("2") turns south', messages, { turns[2] })
  local distinct, count = {}, 0
  for d = 0, 3 do
    if turns[d] and not distinct[turns[d]] then count = count + 1 end
    distinct[turns[d] or d] = true
  end
  T.eq('four sides, four messages', count, 4)
end)

steps:step(function()
  g_game.cancelAttack()
  g_map.removeThing(stone)
  g_map.removeThing(bag)
end)

return steps
