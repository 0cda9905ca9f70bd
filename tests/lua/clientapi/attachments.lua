T.group('AttachedEffect, Paperdoll and their registries')

-- Runs on the flag types of thingtype.lua: creature 1, effect 1 and missile 1 exist.
local ITEM, CREATURE, EFFECT = 0, 1, 2
local function near(a, b) return math.abs(a - b) < 1e-5 end

g_attachedEffects.clear()
g_paperdolls.clear()

-- g_attachedEffects: registering hands back the template itself, a taken id gives nil and
-- keeps the first.
local lines, ok, spark = logsOf(g_attachedEffects.registerByThing, 10, 'spark', 1, EFFECT)
T.ok('registerByThing gives the template', ok and #lines == 0 and spark ~= nil and spark:getId() == 10)
spark:setDuration(77)
local again
lines, ok, again = logsOf(g_attachedEffects.registerByThing, 10, 'other', 1, CREATURE)
T.ok('a taken id gives nil', ok and again == nil)
T.ok('and logs its line', loggedOnce(lines, 'AttachedEffectManager::registerByThing(10, other): has already been registered.'),
     table.concat(lines, '|'))
T.eq('the first template stays', g_attachedEffects.getById(10):getDuration(), 77)

-- getById: a new copy each time; changes stay with the copy.
local a, b = g_attachedEffects.getById(10), g_attachedEffects.getById(10)
T.ok('getById twice gives two objects', a ~= nil and b ~= nil and a ~= b and a ~= spark and b ~= spark)
a:setDuration(5)
a:setSpeed(2)
a:setPermanent(true)
T.eq('a change to one copy stays with it', { b:getDuration(), b:getSpeed(), b:isPermanent(), spark:getDuration(),
                                            spark:getSpeed(), spark:isPermanent(), a:getDuration(), a:isPermanent() },
     { 77, 1, false, 77, 1, false, 5, true })
local copy = a:clone()
T.ok('clone gives a new object with the values', copy ~= a and copy:getDuration() == 5 and copy:getId() == 10)

local missing = {
  { 'an unknown id', function() return g_attachedEffects.getById(999) end, 'AttachedEffectManager::getById(999): not found.' },
  { 'a thing id past its category', function()
      g_attachedEffects.registerByThing(11, 'ghost', 5000, EFFECT)
      return g_attachedEffects.getById(11)
    end, 'AttachedEffectManager::getById(11): invalid thing with id 5000.' },
  { 'a missing image', function() return g_attachedEffects.registerByImage(12, 'glow', '/no/such/glow', true) end,
    'AttachedEffectManager::registerByImage(12, glow): Texture(/no/such/glow) not found.' },
  { 'create with category 4', function() return AttachedEffect.create(1, 4) end,
    'AttachedEffectManager::getInstance(1, 4): invalid thing with id or category.' },
  { 'create past the category', function() return AttachedEffect.create(2, EFFECT) end,
    'AttachedEffectManager::getInstance(2, 2): invalid thing with id or category.' },
}
for _, case in ipairs(missing) do
  local result
  lines, ok, result = logsOf(case[2])
  T.ok(case[1] .. ' gives nil', ok and result == nil)
  T.ok(case[1] .. ' logs its line', loggedOnce(lines, case[3]), table.concat(lines, '|'))
end

local made = AttachedEffect.create(1, EFFECT)
T.ok('create gives an unregistered effect', made ~= nil and made:getId() == 0 and made:getClassName() == 'AttachedEffect')

-- Speeds are whole hundredths in 8 bits: truncated, and brought into 0 to 2.55.
local speeds = { { 1.257, 1.25 }, { 0.5, 0.5 }, { 3.0, 2.55 }, { 1e30, 2.55 }, { -1, 0 }, { -1e30, 0 }, { 0 / 0, 0 },
                 { math.huge, 2.55 } }
for _, case in ipairs(speeds) do
  local e = AttachedEffect.create(1, EFFECT)
  e:setSpeed(case[1])
  T.ok('setSpeed(' .. tostring(case[1]) .. ') reads ' .. case[2], near(e:getSpeed(), case[2]), tostring(e:getSpeed()))
  e:setOpacity(case[1])
end

-- Directions: above 7 stored as 7; what the number conversion makes of any other value stays
-- within the eight.
local directions = { { 0, 0 }, { 5, 5 }, { 7, 7 }, { 8, 7 }, { 9, 7 }, { 255, 7 }, { -1, 7 } }
for _, case in ipairs(directions) do
  local e = AttachedEffect.create(1, EFFECT)
  e:setDirection(case[1])
  T.eq('setDirection(' .. case[1] .. ')', e:getDirection(), case[2])
end
for _, hostile in ipairs({ 1e10, -1e10, 2 ^ 40, 0 / 0, math.huge, -math.huge, 3.9 }) do
  local e = AttachedEffect.create(1, EFFECT)
  lines, ok = logsOf(function()
    e:setDirection(hostile)
    e:setDirOffset(hostile, 1, 1, true)
    e:setOnTopByDir(hostile, false)
  end)
  local d = e:getDirection()
  T.ok('direction ' .. tostring(hostile) .. ' stays within the eight', ok and d >= 0 and d <= 7, tostring(d))
end
T.raises('setDirection("north") is a cast error', nil, made.setDirection, made, 'north')

-- The flags read back; the other setters take their values.
made:setOnTop(true)
made:setHideOwner(true)
made:setTransform(true)
made:setDisableWalkAnimation(true)
made:setLoop(3)
made:setOffset(-5, 9)
made:setShader('no such shader')
made:setSize({ width = 40, height = 40 })
made:setDrawOrder(1)
made:setLight({ color = 215, intensity = 3 })
made:setBounce(1, 10, 500)
made:setPulse(1, 10, 500)
made:setFade(1, 10, 500)
made:setCanDrawOnUI(false)
made:setFollowOwner(true)
made:setPermanent(true)
made:setDuration(65535)
made:move({ x = 100, y = 100, z = 7 }, { x = 101, y = 100, z = 7 })
T.eq('flags read back', { made:canDrawOnUI(), made:isFollowingOwner(), made:isPermanent(), made:getDuration() },
     { false, true, true, 65535 })
T.raises('setLight with a number is a cast error', nil, made.setLight, made, 5)
T.raises('move with one position is a cast error', nil, made.move, made, { x = 1, y = 1, z = 7 })
lines, ok = logsOf(made.attachEffect, made, nil)
T.ok('attachEffect(nil) is quiet', ok and #lines == 0)
made:attachEffect(AttachedEffect.create(1, EFFECT))

-- On nil: the warning and the empty value.
local nilCalls = { { 'getSpeed', 0 }, { 'getDuration', 0 }, { 'getDirection', 0 }, { 'isPermanent', false },
                   { 'canDrawOnUI', false }, { 'clone', nil } }
for _, case in ipairs(nilCalls) do
  local result
  lines, ok, result = logsOf(AttachedEffect[case[1]], nil)
  T.ok('AttachedEffect:' .. case[1] .. ' on nil warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING))
  T.eq('AttachedEffect:' .. case[1] .. ' on nil', result, case[2])
end

-- g_paperdolls: the registered paperdoll itself.
local cape
lines, ok, cape = logsOf(g_paperdolls.register, 3, 1)
T.ok('register gives the paperdoll', ok and #lines == 0 and cape ~= nil and cape:getId() == 3)
lines, ok, again = logsOf(g_paperdolls.register, 3, 7)
T.ok('a taken id gives nil', ok and again == nil)
T.ok('and logs the ids', loggedOnce(lines, 'PaperdollManager::register(3, 7): has already been registered.'),
     table.concat(lines, '|'))
local p1, p2 = g_paperdolls.getById(3), g_paperdolls.getById(3)
T.ok('getById twice gives the same object', p1 ~= nil and p1 == p2 and p1 == cape)
p1:setHeadColor(44)
T.eq('a change through one is seen by later calls', g_paperdolls.getById(3):getHeadColor(), 44)
g_paperdolls.register(4, 5000)
local missingDolls = { { 999, 'PaperdollManager::getById(999): not found.' },
                       { 4, 'PaperdollManager::getById(4): invalid thing with id 5000.' } }
for _, case in ipairs(missingDolls) do
  local result
  lines, ok, result = logsOf(g_paperdolls.getById, case[1])
  T.ok('getById(' .. case[1] .. ') gives nil', ok and result == nil)
  T.ok('getById(' .. case[1] .. ') logs its line', loggedOnce(lines, case[2]), table.concat(lines, '|'))
end
local doll = cape:clone()
T.ok('clone is a new paperdoll', doll ~= cape and doll:getId() == 3 and doll:getHeadColor() == 44)

-- The registries are apart: each remove and clear touches its own.
g_attachedEffects.registerByThing(3, 'same id', 1, EFFECT)
g_attachedEffects.remove(3)
T.ok('g_attachedEffects.remove leaves the paperdoll', g_paperdolls.getById(3) == cape)
g_paperdolls.remove(3)
logsOf(function() T.ok('g_paperdolls.remove forgets it', g_paperdolls.getById(3) == nil) end)
T.ok('and leaves the effects', g_attachedEffects.getById(10) ~= nil)
g_paperdolls.clear()
g_attachedEffects.clear()
logsOf(function()
  T.ok('clear forgets every template', g_attachedEffects.getById(10) == nil and g_paperdolls.getById(4) == nil)
end)
T.ok('a forgotten id can be taken again', g_attachedEffects.registerByThing(10, 'again', 1, EFFECT) ~= nil)
g_attachedEffects.clear()

-- hasAddon answers numbers: 1 when every bit is set (so for 0), else 0.
doll:setAddons(3)
T.eq('hasAddon with the mask 3', { doll:hasAddon(2), doll:hasAddon(4), doll:hasAddon(0), doll:hasAddon(3),
                                   doll:hasAddon(7) }, { 1, 0, 1, 1, 0 })
T.eq('hasAddon gives numbers', type(doll:hasAddon(4)), 'number')
doll:setAddon(4)
doll:removeAddon(1)
T.eq('setAddon and removeAddon', { doll:hasAddon(6), doll:hasAddon(1) }, { 1, 0 })

-- Colours: one index for all four, each on its own, or the outfit's.
local function colours(p) return { p:getHeadColor(), p:getBodyColor(), p:getLegsColor(), p:getFeetColor() } end
doll:setColor(9)
T.eq('setColor sets all four', colours(doll), { 9, 9, 9, 9 })
doll:setHeadColor(1)
doll:setBodyColor(2)
doll:setLegsColor(3)
doll:setFeetColor(4)
T.eq('each colour on its own', colours(doll), { 1, 2, 3, 4 })
doll:setColorByOutfit({ type = 1, head = 10, body = 20, legs = 30, feet = 40 })
T.eq('setColorByOutfit', colours(doll), { 10, 20, 30, 40 })
doll:setColorByOutfit({ head = 11, body = 21, feet = 41 })
T.eq('setColorByOutfit without legs gives 0', colours(doll), { 11, 21, 0, 41 })
T.raises('setColorByOutfit with a number is a cast error', nil, doll.setColorByOutfit, doll, 3)
T.eq('and changes nothing', colours(doll), { 11, 21, 0, 41 })

-- Speeds as for the effects; the direction setters take any number without harm.
for _, case in ipairs(speeds) do
  doll:setSpeed(case[1])
  T.ok('Paperdoll:setSpeed(' .. tostring(case[1]) .. ') reads ' .. case[2], near(doll:getSpeed(), case[2]))
  doll:setOpacity(case[1])
end
for _, hostile in ipairs({ 0, 3, 4, 7, 8, 255, -1, 1e10, 0 / 0, math.huge }) do
  lines, ok = logsOf(function()
    doll:setDirOffset(hostile, 1, 2, false)
    doll:setOnTopByDir(hostile, false)
    doll:setMountDirOffset(hostile, 1, 2, false)
    doll:setMountOnTopByDir(hostile, false)
  end)
  T.ok('direction ' .. tostring(hostile) .. ' on a paperdoll', ok and #lines == 0)
end
doll:setOnTop(true)
doll:setOffset(1, 2)
doll:setMountOffset(3, 4)
doll:setShader('no such shader')
doll:setSizeFactor(1.5)
doll:setPriority(3)
doll:setOnlyAddon(true)
doll:setUseMountPattern(true)
doll:setShowOnMount(false)
doll:setCanDrawOnUI(false)
doll:reset()
T.ok('reset draws on widgets again', doll:canDrawOnUI())
T.eq('reset clears the addons', { doll:hasAddon(1), doll:hasAddon(2), doll:hasAddon(4), doll:hasAddon(0) }, { 0, 0, 0, 1 })
T.eq('reset keeps the colours', colours(doll), { 11, 21, 0, 41 })

lines, ok, again = logsOf(Paperdoll.hasAddon, nil, 0)
T.ok('Paperdoll:hasAddon on nil warns and gives 0', ok and loggedOnce(lines, NIL_OBJECT_WARNING) and again == 0)
T.eq('Paperdoll has no create', Paperdoll.create, nil)
