T.group('loaded thing types')

-- The asset fixture writers put the files in place: through QLN_CLIENTAPI_ASSETS under quillon,
-- as a global under the test host.
local dir = QLN_CLIENTAPI_ASSETS or os.getenv('QLN_CLIENTAPI_ASSETS')
T.ok('the asset fixture is in place', dir ~= nil)
if not dir then return end
g_resources.addSearchPath(dir, true)
g_game.setClientVersion(1098)

local signatures = {}
g_things.onLoadDat = function() signatures[#signatures + 1] = g_things.getDatSignature() end
T.ok('loadDat of the fixture', g_things.loadDat('/things'))
g_things.onLoadDat = nil
T.eq('onLoadDat after the load', signatures, { 0x4A10 })
T.eq('the file as loaded', { g_things.isDatLoaded(), g_things.getDatSignature() }, { true, 0x4A10 })
T.eq('items from 0 to 103', #g_things.getThingTypes(0), 104)
T.eq('one creature, effect and missile', { #g_things.getThingTypes(1), #g_things.getThingTypes(2),
                                            #g_things.getThingTypes(3) }, { 2, 2, 2 })
local stackable = g_things.findThingTypeByAttr(5, 0)
T.eq('two stackable items', #stackable, 2)
T.eq('the results are thing types', stackable[1] and stackable[1]:getClassName(), 'ThingType')
T.eq('one ground', #g_things.findThingTypeByAttr(0, 0), 1)
T.ok('a known id is its own thing type', g_things.getThingType(101, 0) ~= g_things.getThingType(0, 0))
T.ok('a thing type of the table is the object getThingType gives',
     g_things.getThingTypes(0)[102] == g_things.getThingType(101, 0))
local lines, ok, missing = logsOf(g_things.getThingType, 104, 0)
T.ok('an id beyond the table is the null type with its line',
     ok and missing == g_things.getThingType(0, 0) and loggedOnce(lines, 'invalid thing type client id 104 in category 0'))

-- The sprite file: unload empties it but leaves isLoaded as it was.
T.ok('loadSpr of the fixture', g_sprites.loadSpr('/things'))
T.eq('the sprites as loaded', { g_sprites.isLoaded(), g_sprites.getSpritesCount() }, { true, 3 })
T.ok('the file has a signature', g_sprites.getSprSignature() ~= 0)
g_sprites.unload()
T.eq('unload keeps isLoaded', { g_sprites.isLoaded(), g_sprites.getSpritesCount(), g_sprites.getSprSignature() },
     { true, 0, 0 })
T.ok('a failing load clears isLoaded', not g_sprites.loadSpr('/no-such-sprites') and not g_sprites.isLoaded())

g_game.setClientVersion(0)
g_resources.removeSearchPath(dir)
