T.group('Thing, Item, Effect, Missile')

-- Runs on the flag types of thingtype.lua: item 100 + b has flag bit b alone; effect 1 and
-- missile 1 exist; 3000 is a plain item and 3043 the last one.
local STACKABLE, SPLASH, FLUID, WEAROUT, EXPIRESTOP, AMMO, DUALWIELD, CLOTH, PLAIN =
  105, 112, 111, 138, 141, 147, 149, 133, 3000
local ITEM_TYPES = 3044

-- The kind tests as one matrix: each row a kind, each column a test.
local kinds = {
  { 'item', Item.create(PLAIN), { item = true } },
  { 'effect', Effect.create(), { effect = true } },
  { 'missile', Missile.create(), { missile = true } },
  { 'creature', Creature.create(), { creature = true } },
}
for _, kind in ipairs(kinds) do
  local t = kind[2]
  local expected = kind[3]
  T.eq('kind tests of a new ' .. kind[1], {
    item = t:isItem(), effect = t:isEffect(), missile = t:isMissile(), creature = t:isCreature(),
    player = t:isPlayer(), localPlayer = t:isLocalPlayer(), npc = t:isNpc(), monster = t:isMonster(),
    container = t:isContainer(),
  }, {
    item = expected.item or false, effect = expected.effect or false, missile = expected.missile or false,
    creature = expected.creature or false, player = false, localPlayer = false, npc = false, monster = false,
    container = false,
  })
end
local someone = Creature.create()
someone:setId(77)
-- Item's table takes items only, also for the names it shares with Thing.
local lines, ok, count = logsOf(Item.getId, someone)
T.ok('Item:getId on a creature warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING), table.concat(lines, '|'))
T.eq('and answers 0, while Thing.getId gives its id', { count, Thing.getId(someone) }, { 0, 77 })
lines, ok, count = logsOf(Item.getCount, someone)
T.ok('Item:getCount on a creature warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING), table.concat(lines, '|'))
T.eq('and answers 0', count, 0)
lines, ok = logsOf(Effect.setId, Missile.create(), 1)
T.ok('Effect:setId on a missile warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING))

-- Names that only items have.
for _, name in ipairs({ 'isFluidContainer', 'getClothSlot', 'isDualWield' }) do
  T.eq(name .. ' only on Item', { Thing[name], Creature.create()[name], Effect.create()[name],
                                  type(Item[name]) }, { nil, nil, nil, 'function' })
end
T.eq('the item-only names read the type', { Item.create(FLUID):isFluidContainer(), Item.create(PLAIN):isFluidContainer(),
                                            Item.create(DUALWIELD):isDualWield(), Item.create(CLOTH):getClothSlot() },
     { true, false, true, 5 })

-- Type flags: a creature has none; hasExpireStop and hasWearout read their own flags on every
-- kind, not the ammunition flag.
local creature = Creature.create()
T.eq('type flags of a creature', { creature:isGround(), creature:isStackable(), creature:isAmmo(),
                                   creature:hasExpireStop(), creature:hasWearout() }, { false, false, false, false, false })
local expiry = {
  { 'expire stop', EXPIRESTOP, { ammo = false, expireStop = true, wearout = false, itemExpireStop = true,
                                 itemWearOut = false } },
  { 'wear out', WEAROUT, { ammo = false, expireStop = false, wearout = true, itemExpireStop = false,
                           itemWearOut = true } },
  { 'ammunition', AMMO, { ammo = true, expireStop = false, wearout = false, itemExpireStop = false,
                          itemWearOut = false } },
}
for _, case in ipairs(expiry) do
  local item = Item.create(case[2])
  T.eq('expiry flags of an item of ' .. case[1], {
    ammo = item:isAmmo(), expireStop = Thing.hasExpireStop(item), wearout = item:hasWearout(),
    itemExpireStop = item:hasExpireStop(), itemWearOut = item:hasWearOut(),
  }, case[3])
end
T.eq('type flags through Thing', { Item.create(STACKABLE):isStackable(), Item.create(PLAIN):isStackable(),
                                  Item.create(100):isGround(), Item.create(143):isTopEffect() }, { true, false, true, true })

-- Stack priorities; a splash counts as ground up to version 800.
T.eq('stack priorities', { Creature.create():getStackPriority(), Item.create(PLAIN):getStackPriority(),
                           Item.create(100):getStackPriority(), Item.create(103):getStackPriority() }, { 4, 5, 0, 3 })
g_game.setClientVersion(800)
T.eq('a splash at 800', Item.create(SPLASH):getStackPriority(), 0)
g_game.setClientVersion(810)
T.eq('a splash at 810', Item.create(SPLASH):getStackPriority(), 5)

-- Item.create: only the low 16 bits of the id count, an id outside the table gives 0.
local ids = { { 'nil', nil, 0 }, { '0', 0, 0 }, { 'a valid id', 105, 105 }, { 'the item count', ITEM_TYPES, 0 },
              { '65536 plus a valid id', 65536 + 105, 105 }, { 'a negative id', -5, 0 } }
for _, case in ipairs(ids) do
  T.eq('Item.create with ' .. case[1], Item.create(case[2]):getId(), case[3])
end
T.raises('Item.create with text', "'string'", Item.create, 'sword')

-- Counts and subtypes.
local stack = Item.create(STACKABLE)
stack:setCount(70000)
T.eq('setCount keeps the low 16 bits', { stack:getCountOrSubType(), stack:getCount() }, { 4464, 4464 })
local single = Item.create(PLAIN)
single:setCount(7)
T.eq('a non-stackable item counts 1', { single:getCount(), single:getCountOrSubType() }, { 1, 7 })
g_game.setClientVersion(862)
T.eq('getSubType at 862', single:getSubType(), 1)
g_game.setClientVersion(863)
T.eq('getSubType at 863', single:getSubType(), 0)
local fluid = Item.create(FLUID)
fluid:setCount(3)
T.eq('getSubType of a fluid container', fluid:getSubType(), 3)
single:setTooltip('a note')
single:setTier(2)
T.eq('tooltip, tier and the item values', { single:getTooltip(), single:getTier(), single:getDurationTime(),
                                           single:getCharges() }, { 'a note', 2, 0, 0 })
T.eq('clone copies the values', { single:clone():getTooltip(), single:clone():getId(), single:clone() ~= single },
     { 'a note', PLAIN, true })

-- Effect and Missile ids.
local effect = Effect.create()
effect:setId(5)
T.eq('Effect:setId with an unknown id keeps 0', effect:getId(), 0)
effect:setId(1)
effect:setId(5)
T.eq('Effect:setId with an unknown id keeps the old one', effect:getId(), 1)
local missile = Missile.create()
missile:setId(1)
T.eq('Missile:setId(1)', missile:getId(), 1)
missile:setId(5)
T.eq('Missile:setId out of range gives 0', missile:getId(), 0)
missile:setId(65536 + 1)
effect:setId(65536 * 3)
T.eq('setId reads the low 16 bits', { missile:getId(), effect:getId() }, { 1, 1 })
T.eq('a new effect has no position', Effect.create():getPosition(), nil)
T.raises('setPath with one position', "'nil'", missile.setPath, missile, { x = 1, y = 1, z = 7 })
T.raises('setPath on nil with nil converts first', "'nil'", Missile.setPath, nil, nil, { x = 1, y = 1, z = 7 })
lines, ok = logsOf(Missile.setPath, nil, { x = 1, y = 1, z = 7 }, { x = 2, y = 1, z = 7 })
T.ok('setPath on nil warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING))

-- Stack position, tile and parent.
lines, ok, count = logsOf(Item.create(PLAIN).getStackPos, Item.create(PLAIN))
T.ok('a new thing has stack position -1', ok and count == -1)
T.ok('and logs it', #lines == 1 and string.find(lines[1], 'got a thing with invalid stackpos', 1, true) ~= nil,
     table.concat(lines, '|'))
T.eq('a new thing has no tile and no parent', { Item.create(PLAIN):getTile(), Item.create(PLAIN):getParentContainer() },
     {})
local at = { x = 300, y = 300, z = 7 }
local placed = Item.create(PLAIN)
g_map.addThing(placed, at, -1)
T.eq('a thing on the map', { pos = placed:getPosition(), tile = placed:getTile() == g_map.getTile(at),
                             stackPos = placed:getStackPos() }, { pos = at, tile = true, stackPos = 0 })
placed:setPosition(at)
T.eq('setPosition without its second argument', placed:getPosition(), at)
g_map.cleanTile(at)

-- Marks and highlights.
local marked = Item.create(PLAIN)
marked:setMarked('red')
T.ok('setMarked', marked:isMarked())
marked:setMarked('white')
T.ok('opaque white removes the mark', not marked:isMarked())
marked:setHighlight('#00ff00')
T.ok('setHighlight', marked:isHighlighted())
marked:setHighlight('#ffffff')
T.ok('opaque white removes the highlight', not marked:isHighlighted())
marked:setAnimate(false)
T.ok('setAnimate', not marked:canAnimate())
marked:setShader('')
marked:setShader('no such shader')
T.eq('getExactSize without arguments is that of zeros', marked:getExactSize(), marked:getExactSize(0, 0, 0, 0, 0))

-- Scale: at once without a duration.
local scaled = Item.create(PLAIN)
T.eq('the scale starts at 1', scaled:getScaleFactor(), 1)
scaled:setScaleFactor(2.0, 0)
T.eq('setScaleFactor(2, 0) at once', scaled:getScaleFactor(), 2)

-- Market data through Thing and Item, and on nil.
local market = Item.create(134)
T.eq('market data through Item and Thing', Item.getMarketData(market), Thing.getMarketData(market))
T.eq('getMeanPrice through Item', { Item.create(146):getMeanPrice(), Item.getMeanPrice(Item.create(3043)) }, { 15, 10000 })
lines, ok, count = logsOf(Thing.getMarketData, nil)
T.ok('getMarketData on nil warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING))
T.eq('getMarketData on nil is the zero record', count, { category = 0, name = '', requiredLevel = 0,
                                                        restrictVocation = 0, showAs = 0, tradeAs = 0 })
T.eq('getPosition on nil', select(3, logsOf(Thing.getPosition, nil)), nil)

g_game.setClientVersion(0)
