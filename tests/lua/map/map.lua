-- g_map: names, tiles, the centre and the three searches.

local a = { x = 100, y = 100, z = 7 }

T.group('names')
local mapNames = {
  'isLookPossible', 'addThing', 'addStaticText', 'addAnimatedText', 'getThing', 'removeThingByPos',
  'removeThing', 'removeThingColor', 'colorizeThing', 'clean', 'cleanTile', 'cleanTexts', 'getTile',
  'getTiles', 'setCentralPosition', 'getCentralPosition', 'getCreatureById', 'removeCreatureById',
  'getSpectators', 'getSpectatorsInRange', 'getSpectatorsInRangeEx', 'findPath', 'createTile',
  'setWidth', 'setHeight', 'getSize', 'beginGhostMode', 'endGhostMode', 'findItemsById',
  'setFloatingEffect', 'isDrawingFloatingEffects', 'getMinimapColor', 'isSightClear', 'findEveryPath',
  'getSpectatorsByPattern',
}
local minimapNames = { 'clean', 'loadImage', 'saveImage', 'loadWymm', 'saveWymm', 'osvConhecido' }
T.eq('35 map names', #mapNames, 35)
for _, name in ipairs(mapNames) do T.eq('g_map.' .. name, type(g_map[name]), 'function') end
for _, name in ipairs(minimapNames) do T.eq('g_minimap.' .. name, type(g_minimap[name]), 'function') end

T.group('tiles and centre')
T.eq('getCentralPosition before a centre', g_map.getCentralPosition(), nil)
T.eq('no tile', g_map.getTile({ x = 10, y = 10, z = 7 }), nil)
local tile = g_map.createTile({ x = 10, y = 10, z = 7 })
T.ok('createTile gives a tile', tile ~= nil)
T.ok('getTile finds it', g_map.getTile({ x = 10, y = 10, z = 7 }) ~= nil)
g_map.createTile({ x = 11, y = 10, z = 6 })
T.eq('getTiles(-1): every floor', #g_map.getTiles(-1), 2)
T.eq('getTiles(7)', #g_map.getTiles(7), 1)
T.eq('getTiles above the highest floor', #g_map.getTiles(16), 0)
T.eq('createTile outside the map', g_map.createTile({ x = 65535, y = 0, z = 7 }), nil)
T.eq('isLookPossible without a tile', g_map.isLookPossible({ x = 1, y = 1, z = 7 }), false)
T.eq('findItemsById of nothing', g_map.findItemsById(100, 10), {})
g_map.setWidth(18)
g_map.setHeight(14)
T.eq('getSize', g_map.getSize(), { width = 18, height = 14 })

-- A colon call hands the g_map table over as the position, read as (0, 0, 0).
g_map:createTile()
T.ok('the colon call made the tile at 0,0,0', g_map.getTile({ x = 0, y = 0, z = 0 }) ~= nil)
g_map.clean()
T.eq('clean', #g_map.getTiles(-1), 0)

T.group('findPath')
local dirs, code = g_map.findPath(a, a, 100, 0)
T.eq('to itself', { dirs, code }, { {}, 1 })
dirs, code = g_map.findPath(a, { x = 100, y = 100, z = 6 }, 100, 0)
T.eq('to another floor', { dirs, code }, { {}, 2 })
dirs, code = g_map.findPath(a, { x = 103, y = 100, z = 7 }, 1000, 0)
T.eq('unseen squares without flag 1', { dirs, code }, { {}, 4 })
dirs, code = g_map.findPath(a, { x = 103, y = 100, z = 7 }, 1000, 1)
T.eq('three steps east', { dirs, code }, { { 1, 1, 1 }, 0 })
dirs, code = g_map.findPath(a, { x = 103, y = 100, z = 7 }, 0, 1)
T.eq('no node allowed', { dirs, code }, { {}, 3 })
T.eq('first value alone', (g_map.findPath(a, { x = 100, y = 99, z = 7 }, 100, 1)), { 0 })
T.raises('a position that is no table', nil, g_map.findPath, 5, a, 100, 0)

T.group('findEveryPath')
local result = g_map.findEveryPath(a, 0, {})
T.eq('maxDistance 0: the start alone', result, { ['100,100,7'] = { 0, 0, -1, '' } })
result = g_map.findEveryPath(a, 1, { allowUnseen = 1 })
local count = 0
for _ in pairs(result) do count = count + 1 end
T.eq('one step over unseen squares', count, 9)
T.eq('an entry', result['101,100,7'], { 100, 1, 1, '100,100,7' })
T.eq('a diagonal entry', result['99,99,7'], { 300, 1, 7, '100,100,7' })
local function reached(options)
  local n = 0
  for _ in pairs(g_map.findEveryPath(a, 1, options)) do n = n + 1 end
  return n
end
T.eq('allowUnseen = true is on', reached({ allowUnseen = true }), 9)
T.eq('allowUnseen = false is off', reached({ allowUnseen = false }), 1)
T.eq('allowUnseen = "0" is off', reached({ allowUnseen = '0' }), 1)
T.eq('allowUnseen = "" is off', reached({ allowUnseen = '' }), 1)
T.eq('allowUnseen = "false" is on', reached({ allowUnseen = 'false' }), 9)
T.raises('a nil option table', nil, g_map.findEveryPath, a, 1, nil)
T.raises('a destination with a letter', nil, g_map.findEveryPath, a, 1, { destination = '1,a,3' })
T.eq('a destination of two numbers is ignored', reached({ allowUnseen = 1, destination = '1,2' }), 9)
T.eq('isSightClear over nothing', g_map.isSightClear(a, { x = 110, y = 104, z = 7 }), true)
T.eq('getMinimapColor of nothing', g_map.getMinimapColor(a), 255)

T.group('getSpectatorsByPattern')
g_map.createTile(a)
T.eq('rows by line breaks', g_map.getSpectatorsByPattern(a, '111\n111\n111', 0), {})
T.eq('rows by commas', g_map.getSpectatorsByPattern(a, '+++,+++,+++', 0), {})
T.logged = {}
T.eq('an even pattern', g_map.getSpectatorsByPattern(a, '11\n11', 0), {})
T.eq('the spectators of an empty map', g_map.getSpectators(a, false), {})
g_map.clean()

