T.group('asset singletons')

-- Before any load every table holds only id 0, the shared null thing type.
local lines, ok, null = logsOf(g_things.getThingType, 0, 0)
T.ok('getThingType(0, 0) before any load', ok and null ~= nil and #lines == 0, table.concat(lines, '|'))
local missing
lines, ok, missing = logsOf(g_things.getThingType, 100, 0)
T.ok('id 100 is the same null type', ok and missing == null)
T.ok('id 100 logs one error', loggedOnce(lines, 'invalid thing type client id 100 in category 0'))
T.eq('getThingTypes(0) holds id 0', #g_things.getThingTypes(0), 1)
T.raises('getThingTypes(4)', 'invalid thing type category 4', g_things.getThingTypes, 4)
T.eq('findThingTypeByAttr with a category above 3', g_things.findThingTypeByAttr(0, 4), {})
T.eq('findThingTypeByAttr finds nothing before a load', g_things.findThingTypeByAttr(0, 0), {})
T.eq('nothing loaded', { g_things.isDatLoaded(), g_things.getDatSignature(), g_things.getContentRevision() },
     { false, 0, 0 })

local loaded
lines, ok, loaded = logsOf(g_things.loadDat, '/no-such-things.dat')
T.ok('a failing loadDat returns false', ok and loaded == false)
T.ok('a failing loadDat logs its line', loggedOnce(lines, "Failed to read dat '/no-such-things.dat'"),
     table.concat(lines, '|'))
T.eq('getRacesByName before a load', g_things.getRacesByName(''), {})

T.eq('no sprites', { g_sprites.getSprSignature(), g_sprites.getSpritesCount() }, { 0, 0 })
lines, ok, loaded = logsOf(g_sprites.loadSpr, '/no-such-sprites')
T.ok('a failing loadSpr returns false', ok and loaded == false)
g_sprites.unload()
T.eq('unload leaves no sprites', { g_sprites.getSprSignature(), g_sprites.getSpritesCount() }, { 0, 0 })

local path = os.tmpname()
os.remove(path)
g_spriteAppearances.saveSheetToFileBySprite(0, path)
g_spriteAppearances.saveSpriteToFile(12345, path)
T.eq('sprite id 0 and an unknown id write nothing', io.open(path, 'r'), nil)
