T.group('ThingType')

-- The flag fixture: item 100 + b carries flag bit b alone (see the suite's asset writer).
local dir = QLN_CLIENTAPI_ASSETS or os.getenv('QLN_CLIENTAPI_ASSETS')
if not dir then return end
g_resources.addSearchPath(dir, true)
g_game.setClientVersion(900)
T.ok('loadDat of the flag types', g_things.loadDat('/flags'))
g_game.enableFeature(100)
T.ok('the catalogue flags laid over them', g_things.loadAppearances('/flags-catalogue'))
g_game.disableFeature(100)
g_resources.removeSearchPath(dir)

local function item(id) return g_things.getThingType(id, 0) end

-- Every boolean getter and the bit it reads: each must be true on the one type of that bit.
local flags = {
  { 'isGround', 0 }, { 'isGroundBorder', 1 }, { 'isOnBottom', 2 }, { 'isOnTop', 3 }, { 'isContainer', 4 },
  { 'isStackable', 5 }, { 'isForceUse', 6 }, { 'isMultiUse', 7 }, { 'isWritable', 8 }, { 'isChargeable', 9 },
  { 'isWritableOnce', 10 }, { 'isFluidContainer', 11 }, { 'isSplash', 12 }, { 'isNotWalkable', 13 },
  { 'isNotMoveable', 14 }, { 'blockProjectile', 15 }, { 'isNotPathable', 16 }, { 'isPickupable', 17 },
  { 'isHangable', 18 }, { 'isHookSouth', 19 }, { 'isHookEast', 20 }, { 'isRotateable', 21 }, { 'hasLight', 22 },
  { 'isDontHide', 23 }, { 'isTranslucent', 24 }, { 'hasDisplacement', 25 }, { 'hasElevation', 26 },
  { 'hasFloorChange', 48 }, { 'isLyingCorpse', 27 }, { 'isAnimateAlways', 28 }, { 'hasMiniMapColor', 29 },
  { 'hasLensHelp', 30 }, { 'isFullGround', 31 }, { 'isIgnoreLook', 32 }, { 'isCloth', 33 }, { 'isMarketable', 34 },
  { 'isUsable', 35 }, { 'isWrapable', 36 }, { 'isUnwrapable', 37 }, { 'isTopEffect', 43 }, { 'hasWearOut', 38 },
  { 'hasClockExpire', 39 }, { 'hasExpire', 40 }, { 'hasExpireStop', 41 }, { 'isPodium', 42 }, { 'isAmmo', 47 },
  { 'isDualWield', 49 }, { 'hasSkillWheelGem', 50 },
}
for _, case in ipairs(flags) do
  local set = {}
  for id = 100, 150 do
    if item(id)[case[1]](item(id)) then set[#set + 1] = id - 100 end
  end
  T.eq(case[1] .. ' reads bit ' .. case[2], set, { case[2] })
end

-- hasAttribute maps attribute codes to bits: 251, 252 and 254 to 44, 48 and 9; 38 has none.
local attributes = { { 251, 44 }, { 252, 48 }, { 254, 9 }, { 5, 5 }, { 44, 45 }, { 38 } }
for _, case in ipairs(attributes) do
  local set = {}
  for id = 100, 150 do
    if item(id):hasAttribute(case[1]) then set[#set + 1] = id - 100 end
  end
  T.eq('hasAttribute(' .. case[1] .. ')', set, { case[2] })
end

-- The values some flags carry.
T.eq('values of the flag types', {
  ground = item(100):getGroundSpeed(), text = item(108):getMaxTextLength(), light = item(122):getLight(),
  displacement = item(125):getDisplacement(), dx = item(125):getDisplacementX(), dy = item(125):getDisplacementY(),
  elevation = item(126):getElevation(), minimap = item(129):getMinimapColor(), lens = item(130):getLensHelp(),
  cloth = item(133):getClothSlot(), action = item(144):getDefaultAction(),
  gem = { item(150):getSkillWheelGemQualityId(), item(150):getSkillWheelGemVocationId() },
}, {
  ground = 5, text = 5, light = { intensity = 5, color = 5 }, displacement = { x = 5, y = 5 }, dx = 5,
  dy = 5, elevation = 5, minimap = 5, lens = 5, cloth = 5, action = 5, gem = { 3, 4 },
})
T.eq('getMarketData', item(134):getMarketData(), { category = 5, name = 'm', requiredLevel = 5,
                                                    restrictVocation = 5, showAs = 5, tradeAs = 5 })
T.eq('getNpcSaleData', item(146):getNpcSaleData(), {
  { name = 'trader', location = 'harbour', salePrice = 0, buyPrice = 10, currencyObjectTypeId = 0,
    currencyQuestFlagDisplayName = '' },
  { name = 'trader', location = 'harbour', salePrice = 0, buyPrice = 21, currencyObjectTypeId = 0,
    currencyQuestFlagDisplayName = '' } })
T.eq('getMeanPrice: the truncated mean, 0 without entries, 10000 for 3043',
     { item(146):getMeanPrice(), item(100):getMeanPrice(), item(3043):getMeanPrice() }, { 15, 0, 10000 })
T.eq('the layout of a loaded type', {
  id = item(105):getId(), category = item(105):getCategory(), size = item(105):getSize(), w = item(105):getWidth(),
  h = item(105):getHeight(), layers = item(105):getLayers(), px = item(105):getNumPatternX(),
  phases = item(105):getAnimationPhases(), sprites = #item(105):getSprites(), name = item(105):getName(),
}, { id = 105, category = 0, size = { width = 1, height = 1 }, w = 1, h = 1, layers = 1, px = 1, phases = 1,
     sprites = 1, name = '' })

-- setPathable changes the catalogue's type for everything of it.
local pathable = item(101)
pathable:setPathable(false)
T.ok('setPathable(false) sets isNotPathable', item(101):isNotPathable())
pathable:setPathable(true)
T.ok('setPathable(true) clears it', not item(101):isNotPathable())

-- A created type belongs to no catalogue.
local new = ThingType.create()
T.eq('ThingType.create()', {
  id = new:getId(), category = new:getCategory(), width = new:getWidth(), size = new:getSize(),
  light = new:getLight(), sprites = new:getSprites(), market = new:getMarketData(), sale = new:getNpcSaleData(),
  price = new:getMeanPrice(), name = new:getName(), description = new:getDescription(),
}, { id = 0, category = 4, width = -1, size = { width = -1, height = -1 }, light = { intensity = 0, color = 215 },
     sprites = {}, market = { category = 0, name = '', requiredLevel = 0, restrictVocation = 0, showAs = 0,
                              tradeAs = 0 }, sale = {}, price = 0, name = '', description = '' })

-- osvLuz remembers the colour of its first call and restores it for values outside 0 to 215.
local luz = {
  { 'fresh, 216 leaves the colour', { 216 }, 215 },
  { '10 sets it', { 10 }, 10 },
  { '10 then 255 restores it', { 10, 255 }, 215 },
  { '10 then 300 restores it', { 10, 300 }, 215 },
  { '10 then -1 restores it', { 10, -1 }, 215 },
  { '215 sets 215', { 3, 215 }, 215 },
  { '0 sets 0', { 0 }, 0 },
}
for _, case in ipairs(luz) do
  local t = ThingType.create()
  for _, value in ipairs(case[2]) do t:osvLuz(value) end
  T.eq('osvLuz: ' .. case[1], t:getLight().color, case[3])
end
local lit = item(122)
lit:osvLuz(10)
lit:osvLuz(216)
T.eq('osvLuz restores a loaded light colour', lit:getLight(), { intensity = 5, color = 5 })

-- osvTinta takes a colour text or the empty text (untinted, also on a type never tinted).
local tinted = ThingType.create()
for _, text in ipairs({ '', '#ff0000', '' }) do
  local lines, ok, results = logsOf(function() return select('#', tinted:osvTinta(text)) end)
  T.ok('osvTinta(' .. string.format('%q', text) .. ')', ok and results == 0 and #lines == 0, table.concat(lines, '|'))
end

-- A nil object: the warning and the default of each result type.
local nilCases = {
  { 'getId', 0 }, { 'isGround', false }, { 'getName', '' }, { 'getSprites', {} }, { 'getNpcSaleData', {} },
  { 'getSize', { width = -1, height = -1 } }, { 'getDisplacement', { x = 0, y = 0 } },
  { 'getLight', { intensity = 0, color = 215 } },
  { 'getMarketData', { category = 0, name = '', requiredLevel = 0, restrictVocation = 0, showAs = 0, tradeAs = 0 } },
}
for _, case in ipairs(nilCases) do
  local lines, ok, result = logsOf(ThingType[case[1]], nil)
  T.ok(case[1] .. ' on nil warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING), table.concat(lines, '|'))
  T.eq(case[1] .. ' on nil', result, case[2])
end
T.eq('hasAttribute with a missing argument reads 0', item(100):hasAttribute(), true)
T.raises('hasAttribute with text', "'string'", item(100).hasAttribute, item(100), 'ground')

g_game.setClientVersion(0)
