T.group('game widgets')

-- Runs after the loaded thing types: items 1 to 103, one effect and one missile.
local item = UIItem.create(1, 2)
T.eq('UIItem.create(1, 2) is an empty item widget',
     { item:getItem(), item:getItemId(), item:getItemCount(), item:getItemSubType(), item:isVirtual(), item:isItemVisible() },
     { nil, 0, 0, 0, false, true })
local changes = 0
item.onItemChange = function() changes = changes + 1 end
item:setItemCount(4)
T.eq('setItemCount without an item raises onItemChange', changes, 1)
item:setItemId(65537)
T.eq('setItemId(65537) shows item 1', item:getItemId(), 1)
item:setItemCount(9)
T.eq('setItemCount sets the raw count', item:getItemCountOrSubType(), 9)
item:setItemSubType(3)
T.eq('setItemSubType is setItemCount', item:getItemCountOrSubType(), 3)
item:clearItem()
T.eq('clearItem releases the item and raises', { item:getItem(), changes }, { nil, 5 })
item:setItemId(-5)
T.eq('a negative id gives item 0', item:getItemId(), 0)
item:setItemId(2 ^ 31 - 1)
T.eq('the largest id gives item 0', item:getItemId(), 0)

local effect = UIEffect.create()
effect:setEffectId(1)
effect:setEffectId(40000)
T.eq('an invalid effect id keeps the effect id', effect:getEffectId(), 1)
effect:clearEffect()
T.eq('clearEffect', { effect:getEffect(), effect:getEffectId() }, { nil, 0 })

local missile = UIMissile.create()
T.eq('getDirection without a missile is 8', missile:getDirection(), 8)
missile:setMissileId(1)
T.eq('a missile faces south', { missile:getMissileId(), missile:getDirection() }, { 1, 2 })
missile:setMissileId(7)
T.eq('an invalid missile id gives 0', missile:getMissileId(), 0)

local sprite = UISprite.create()
sprite:setSpriteId(12)
T.eq('setSpriteId before sprite data keeps the previous id', { sprite:getSpriteId(), sprite:hasSprite() }, { 0, false })

local creature = UICreature.create()
T.eq('a new creature widget', { creature:getCreature(), creature:getDirection(), creature:isCentered(), creature:getCreatureSize() },
     { nil, 8, true, 0 })
creature:setCreatureSize(32)
T.eq('setCreatureSize(32) makes a 32 x 32 widget', { creature:getWidth(), creature:getHeight(), creature:getCreatureSize() },
     { 32, 32, 32 })

local graph = UIGraph.create()
graph:setId('analyser')
local lines = logsOf(graph.addValue, graph, 1, 5)
T.ok('addValue without a graph logs its warning', #lines == 1 and lines[1]:find('graph:addValue(1,value)', 1, true) ~= nil)
T.eq('createGraph returns the index', graph:createGraph(), 1)
for _ = 1, 12 do graph:addValue(1, 1) end
T.eq('the flag left out does not thin the values', graph:getGraphsCount(), 1)
lines = logsOf(graph.setLineWidth, graph, 0, 2)
T.ok('setLineWidth(0, 2) logs its warning', loggedOnce(lines, '[UIGraph::setLineWidth (analyser)] Graph of index 0 out of bounds.'))
graph:clear()
T.eq('clear removes the graphs', graph:getGraphsCount(), 0)

local minimap = UIMinimap.create()
T.eq('a new minimap', { minimap:getZoom(), minimap:getMinZoom(), minimap:getMaxZoom(), minimap:getScale() }, { 0, -5, 5, 1 })
T.eq('its camera is nil', minimap:getCameraPosition(), nil)
T.eq('its tile point is (-1, -1)', minimap:getTilePoint({ x = 1, y = 1, z = 7 }), { x = -1, y = -1 })
minimap:setZoom(-1)
T.eq('zoom -1 halves the scale', minimap:getScale(), 0.5)
T.eq('zoom 6 is refused', minimap:setZoom(6), false)
local zooms = {}
minimap.onZoomChange = function(self, zoom, old) zooms[#zooms + 1] = { zoom, old } end
minimap:setZoom(-1)
minimap:zoomIn()
T.eq('onZoomChange on a change only', zooms, { { 0, -1 } })
minimap:setMixZoom(-7)
T.eq('setMixZoom sets the minimum', minimap:getMinZoom(), -7)
local child = UIWidget.create()
minimap:addChild(child)
minimap:fillPosition(child, { x = 1, y = 1, z = 7 })
T.eq('fillPosition without a map layout does nothing', child:getRect(), { x = 0, y = 0, width = 0, height = 0 })
lines, _, rect = logsOf(UIMinimap.getTileRect, nil, { x = 1, y = 1, z = 7 })
T.eq('getTileRect on nil', rect, { x = 0, y = 0, width = 0, height = 0 })
T.ok('getTileRect on nil warns', loggedOnce(lines, NIL_OBJECT_WARNING))

local progress = UIProgressRect.create()
local events = {}
progress.onProgressUpdate = function(self, percent, remaining, elapsed) events[#events + 1] = { percent, remaining, elapsed } end
progress.onProgressFinish = function() events[#events + 1] = 'finish' end
progress:start()
T.eq('start with duration 0 finishes before it returns', events, { { 100, 0, 0 }, 'finish' })
progress:setPercent(150)
T.eq('setPercent(150)', progress:getPercent(), 100)
progress:setPercent(-3)
T.eq('setPercent(-3)', progress:getPercent(), 0)
progress:setPercent(0 / 0)
T.eq('setPercent(NaN)', progress:getPercent(), 0)
progress:setDuration(500)
T.eq('setDuration', { progress:getDuration(), progress:getTimeElapsed() }, { 500, 0 })
progress:stop()

for _, w in ipairs({ item, effect, missile, sprite, creature, graph, minimap, progress }) do w:destroy() end
