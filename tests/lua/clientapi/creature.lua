T.group('Creature')

local WHITE = { r = 255, g = 255, b = 255, a = 255 }

-- A new creature: the start state, whatever create is given.
for _, args in ipairs({ {}, { 3, 4 } }) do
  local c = Creature.create(unpack(args))
  T.eq('create(' .. #args .. ' arguments) defaults', {
    class = c:getClassName(), id = c:getId(), master = c:getMasterId(), name = c:getName(),
    health = c:getHealthPercent(), mana = c:getManaPercent(), type = c:getType(), direction = c:getDirection(),
    removed = c:isRemoved(), dead = c:isDead(), fullHealth = c:isFullHealth(), walking = c:isWalking(),
    invisible = c:isInvisible(), seen = c:canBeSeen(), icons = c:getIcons(), text = c:getText(),
    paperdolls = c:getPaperdolls(), widget = c:getWidgetInformation(), typing = c:getTyping(),
    timedSquare = c:isTimedSquareVisible(), staticSquare = c:isStaticSquareVisible(),
    staticColor = c:getStaticSquareColor(), disabledWalk = c:isDisabledWalkAnimation(), vocation = c:getVocation(),
  }, {
    class = 'Creature', id = 0, master = 0, name = '', health = 101, mana = 101, type = 255, direction = 2,
    removed = true, dead = false, fullHealth = false, walking = false, invisible = false, seen = true, icons = {},
    text = '', paperdolls = {}, typing = false, timedSquare = false, staticSquare = false, staticColor = WHITE,
    disabledWalk = false, vocation = 0,
  })
end

-- Every query on nil: one warning and the default of its result kind.
local defaults = {
  { 'getId', 0 }, { 'getMasterId', 0 }, { 'getName', '' }, { 'getHealthPercent', 0 }, { 'getManaPercent', 0 },
  { 'getSpeed', 0 }, { 'getBaseSpeed', 0 }, { 'getSkull', 0 }, { 'getShield', 0 }, { 'getEmblem', 0 },
  { 'getType', 0 }, { 'getIcon', 0 }, { 'getIcons', {} }, { 'getOutfit', Creature.create():getOutfit() },
  { 'getDirection', 0 }, { 'getStepDuration', 0 }, { 'getStepProgress', 0 }, { 'getWalkTicksElapsed', 0 },
  { 'getStepTicksLeft', 0 }, { 'isWalking', false }, { 'isInvisible', false }, { 'isDead', false },
  { 'isRemoved', false }, { 'canBeSeen', false }, { 'isDisabledWalkAnimation', false },
  { 'isTimedSquareVisible', false }, { 'getTimedSquareColor', WHITE }, { 'isStaticSquareVisible', false },
  { 'getStaticSquareColor', WHITE }, { 'getTyping', false }, { 'getWidgetInformation', nil },
  { 'isFullHealth', false }, { 'isCovered', false }, { 'getPaperdolls', {} }, { 'detachPaperdollById', false },
  { 'getPaperdollById', nil }, { 'getText', '' }, { 'canShoot', false }, { 'getVocation', 0 },
}
for _, case in ipairs(defaults) do
  local lines, ok, value = logsOf(Creature[case[1]], nil, 1)
  T.ok(case[1] .. ' on nil warns once', ok and loggedOnce(lines, NIL_OBJECT_WARNING), tostring(lines[1]))
  T.eq(case[1] .. ' on nil', value, case[2])
end
-- The setters on nil are skipped the same way.
local setters = { { 'setOutfit', {} }, { 'setDirection', 1 }, { 'setManaPercent', 5 }, { 'jump', 1, 1 },
                  { 'setText', 'x' }, { 'clearText' }, { 'sendTyping' } }
for _, case in ipairs(setters) do
  local lines, ok = logsOf(Creature[case[1]], nil, unpack(case, 2))
  T.ok(case[1] .. ' on nil warns once', ok and loggedOnce(lines, NIL_OBJECT_WARNING), tostring(lines[1]))
end

-- Through Creature's table self must be a creature: an item, a Thing like it, is skipped as nil
-- is, while the item passes through Thing's table.
local item = Item.create(3031)
local crossCalls = {
  { 'Creature.getId(item)', Creature.getId, item, 0, true },
  { 'Creature.getName(item)', Creature.getName, item, '', true },
  { 'Creature.getId(thing type)', Creature.getId, ThingType.create(), 0, true },
  { 'Thing.getId(item)', Thing.getId, item, 3031, false },
}
for _, case in ipairs(crossCalls) do
  local lines, ok, value = logsOf(case[2], case[3])
  T.eq(case[1], { ok, value, #lines }, { true, case[4], case[5] and 1 or 0 })
  if case[5] then T.ok(case[1] .. ' warns', loggedOnce(lines, NIL_OBJECT_WARNING), tostring(lines[1])) end
end

-- Setters through to their getters, with the arguments converted by their kinds.
local square = { r = 10, g = 20, b = 30, a = 255 }
local cases = {
  { 'setManaPercent 40', function(c) c:setManaPercent(40) end, 'getManaPercent', 40 },
  { 'setManaPercent keeps 8 bits', function(c) c:setManaPercent(300) end, 'getManaPercent', 44 },
  { 'setManaPercent from text', function(c) c:setManaPercent('12') end, 'getManaPercent', 12 },
  { 'setDirection 4', function(c) c:setDirection(4) end, 'getDirection', 4 },
  { 'setDirection 8 is ignored', function(c) c:setDirection(3) c:setDirection(8) end, 'getDirection', 3 },
  { 'setVocation', function(c) c:setVocation(7) end, 'getVocation', 7 },
  { 'setTyping', function(c) c:setTyping(true) end, 'getTyping', true },
  { 'showStaticSquare', function(c) c:showStaticSquare(square) end, 'isStaticSquareVisible', true },
  { 'the static square colour', function(c) c:showStaticSquare(square) end, 'getStaticSquareColor', square },
  { 'hideStaticSquare', function(c) c:showStaticSquare(square) c:hideStaticSquare() end, 'isStaticSquareVisible',
    false },
  { 'setText', function(c) c:setText('over the head', square) end, 'getText', 'over the head' },
  { 'setText without a colour', function(c) c:setText('plain') end, 'getText', 'plain' },
  { 'clearText', function(c) c:setText('gone', square) c:clearText() end, 'getText', '' },
  { 'the walk animation counts: two on, one off',
    function(c) c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(false) end,
    'isDisabledWalkAnimation', true },
  { 'the walk animation counts: as many off as on',
    function(c) c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(false) end, 'isDisabledWalkAnimation',
    false },
  { 'the walk animation count stays at 0',
    function(c) c:setDisableWalkAnimation(false) c:setDisableWalkAnimation(false) c:setDisableWalkAnimation(true)
    end, 'isDisabledWalkAnimation', true },
  { 'a step at speed 0 is complete', function() end, 'getStepProgress', 1 },
  { 'no tile to shoot from', function() end, 'canShoot', false, 3 },
}
for _, case in ipairs(cases) do
  local c = Creature.create()
  local ok, err = pcall(case[2], c)
  T.ok(case[1] .. ' runs', ok, tostring(err))
  T.eq(case[1], c[case[3]](c, case[5]), case[4])
end
T.raises('setManaPercent with a table names the kind', 'table', Creature.create().setManaPercent, Creature.create(),
  {})

-- The widget drawn with the creature: set, read back, removed with nil.
local c, w = Creature.create(), UIWidget.create()
c:setWidgetInformation(w)
T.ok('getWidgetInformation is the widget set', c:getWidgetInformation() == w)
c:setWidgetInformation(nil)
T.eq('nil removes the widget', c:getWidgetInformation(), nil)

-- The image setters reach the texture store with their path.
local images = {
  { 'setSkullTexture' }, { 'setShieldTexture', true }, { 'setEmblemTexture' }, { 'setTypeTexture' },
  { 'setIconTexture' }, { 'setIconsTexture', { x = 0, y = 0, width = 8, height = 8 }, 2 }, { 'setTypingIconTexture' },
}
for _, case in ipairs(images) do
  local o, path = Creature.create(), '/no-such-' .. case[1]
  local lines, ok, err = logsOf(o[case[1]], o, path, unpack(case, 2))
  T.ok(case[1] .. ' loads its path', ok and loggedOnce(lines, "Unable to load texture '" .. path .. "'"),
    tostring(err or lines[1]))
end
-- Names with no script-visible result run without a log line.
local quiet = {
  { 'setStaticWalking', 0 }, { 'setMountShader', '' }, { 'setDrawOutfitColor', true }, { 'setBounce', 1, 4, 100 },
  { 'jump', 0, 0 }, { 'clearPaperdolls' }, { 'sendTyping' },
}
for _, case in ipairs(quiet) do
  local o = Creature.create()
  local lines, ok, err = logsOf(o[case[1]], o, unpack(case, 2))
  T.ok(case[1] .. ' runs quietly', ok and #lines == 0, tostring(err or lines[1]))
end

-- The outfit: the flag asks for the event, an unchanged outfit raises nothing, and an outfit
-- without a thing type is refused. Needs the fixture's creature type 1.
local dir = QLN_CLIENTAPI_ASSETS or os.getenv('QLN_CLIENTAPI_ASSETS')
if dir then
  g_resources.addSearchPath(dir, true)
  g_game.setClientVersion(1098)
  T.ok('the fixture thing types load', g_things.loadDat('/things'))
  local o = Creature.create()
  local events = {}
  function o:onOutfitChange(new, old) events[#events + 1] = { new.type, old.type } end
  local outfit = o:getOutfit()
  outfit.type = 1
  o:setOutfit(outfit, false)
  T.eq('setOutfit with the flag off raises nothing', { events, o:getOutfit().type }, { {}, 1 })
  outfit.head = 5
  o:setOutfit(outfit, true)
  T.eq('setOutfit with the flag on raises once', events, { { 1, 1 } })
  o:setOutfit(outfit, true)
  T.eq('the same outfit again raises nothing', #events, 1)
  local bad = o:getOutfit()
  bad.type = 90
  local lines = logsOf(o.setOutfit, o, bad, true)
  T.ok('an outfit without a thing type logs', loggedOnce(lines, 'Creature::setOutfit - Invalid thing type for creature 0.'),
    tostring(lines[1]))
  T.eq('and keeps the outfit', { o:getOutfit().type, o:getOutfit().head, #events }, { 1, 5, 1 })
  g_game.setClientVersion(0)
  g_resources.removeSearchPath(dir)
end
