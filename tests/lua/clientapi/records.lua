T.group('records')

T.eq('the race of an unknown id is the empty race', g_things.getRaceData(7),
     { raceId = 0, name = '', boss = false,
       outfit = { type = 0, auxType = 0, head = 0, body = 0, legs = 0, feet = 0 } })
g_game.enableFeature(12)
g_game.enableFeature(44)
T.eq('the outfit of a race follows the features',
     g_things.getRaceData(4294967295).outfit, { type = 0, auxType = 0, addons = 0, head = 0, body = 0, legs = 0,
                                               feet = 0, mount = 0 })
g_game.disableFeature(12)
g_game.disableFeature(44)
