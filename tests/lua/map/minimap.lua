-- g_minimap: the file and the image calls.

local a = { x = 100, y = 100, z = 7 }

T.group('g_minimap')
T.eq('loadWymm of a missing file', g_minimap.loadWymm('missing'), false)
T.eq('osvConhecido without a block', g_minimap.osvConhecido(a), false)
T.eq('saveImage returns nothing', select('#', g_minimap.saveImage('shot.png', { x = 0, y = 0, width = 10, height = 10 })), 0)
T.eq('saveImage wrote no file', g_resources.fileExists('/shot.png'), false)
g_minimap.clean()

