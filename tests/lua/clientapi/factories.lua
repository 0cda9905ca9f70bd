T.group('factories and globals')

local creates = { 'ProtocolGame', 'Creature', 'ThingType', 'Effect', 'Missile', 'StaticText', 'UIItem', 'UIEffect',
                  'UIMissile', 'UISprite', 'UICreature', 'UIMap', 'UIMinimap', 'UIProgressRect', 'UIGraph' }
for _, name in ipairs(creates) do
  local a = _G[name].create(1, 'extra', {})
  local b = _G[name].create()
  T.eq(name .. '.create with extra arguments', a and a:getClassName(), name)
  T.ok(name .. '.create twice gives two objects', a ~= b)
end
T.eq('a created widget has no parent', UIMap.create():getParent(), nil)

T.eq('Item.create makes an item', Item.create():getClassName(), 'Item')
T.eq('Item.create(-1) makes an item', Item.create(-1):getClassName(), 'Item')
local lines, ok, effect = logsOf(AttachedEffect.create, 5, 4)
T.ok('AttachedEffect.create(5, 4) is nil', ok and effect == nil)
T.ok('AttachedEffect.create(5, 4) logs its line',
     loggedOnce(lines, 'AttachedEffectManager::getInstance(5, 4): invalid thing with id or category.'))
lines, ok, effect = logsOf(AttachedEffect.create, 0, 0)
T.ok('AttachedEffect.create(0, 0) is nil with one line', ok and effect == nil and #lines == 1)

-- From (100, 100): the angle and the direction of each target.
local from = { x = 100, y = 100, z = 7 }
local targets = {
  { 'east', 101, 100, 0, 1 }, { 'north', 100, 99, math.pi / 2, 0 }, { 'south', 100, 101, 3 * math.pi / 2, 2 },
  { 'west', 99, 100, math.pi, 3 }, { 'north-east', 101, 99, math.pi / 4, 4 },
  { 'south-west', 99, 101, 5 * math.pi / 4, 6 }, { 'same square', 100, 100, -1, 8 },
}
for _, t in ipairs(targets) do
  local to = { x = t[2], y = t[3], z = 3 }
  T.ok('angle ' .. t[1], math.abs(getAngleFromPos(from, to) - t[4]) < 1e-5, tostring(getAngleFromPos(from, to)))
  T.eq('direction ' .. t[1], getDirectionFromPos(from, to), t[5])
end

T.eq('getOutfitColor(133) is the colour of 0', getOutfitColor(133), getOutfitColor(0))
T.eq('getOutfitColor(0) is white', getOutfitColor(0), { r = 255, g = 255, b = 255, a = 255 })
T.eq('a negative index is the colour of 0', getOutfitColor(-1), getOutfitColor(0))
