T.group('registration')

local singletons = { 'g_things', 'g_sprites', 'g_spriteAppearances', 'g_map', 'g_minimap', 'g_game',
                     'g_gameConfig', 'g_client', 'g_attachedEffects', 'g_paperdolls' }
for _, name in ipairs(singletons) do
  T.eq(name .. ' is a table', type(_G[name]), 'table')
end
for _, name in ipairs({ 'getOutfitColor', 'getAngleFromPos', 'getDirectionFromPos' }) do
  T.eq(name .. ' is a global function', type(_G[name]), 'function')
end

-- Every class with its base, in declaration order.
local classes = {
  { 'ProtocolGame', 'Protocol' }, { 'Container', 'LuaObject' }, { 'AttachableObject', 'LuaObject' },
  { 'Thing', 'AttachableObject' }, { 'Creature', 'Thing' }, { 'ThingType', 'LuaObject' }, { 'Item', 'Thing' },
  { 'Effect', 'Thing' }, { 'Missile', 'Thing' }, { 'AttachedEffect', 'LuaObject' }, { 'Paperdoll', 'LuaObject' },
  { 'StaticText', 'LuaObject' }, { 'AnimatedText', 'LuaObject' }, { 'Player', 'Creature' }, { 'Npc', 'Creature' },
  { 'Monster', 'Creature' }, { 'LocalPlayer', 'Player' }, { 'Tile', 'AttachableObject' }, { 'UIItem', 'UIWidget' },
  { 'UIEffect', 'UIWidget' }, { 'UIMissile', 'UIWidget' }, { 'UISprite', 'UIWidget' }, { 'UICreature', 'UIWidget' },
  { 'UIMap', 'UIWidget' }, { 'UIMinimap', 'UIWidget' }, { 'UIProgressRect', 'UIWidget' }, { 'UIGraph', 'UIWidget' },
  { 'UIMapAnchorLayout', 'UIAnchorLayout' },
}
T.eq('twenty-eight classes', #classes, 28)

-- The chain of methods tables from a class up to LuaObject, by __name.
local function chain(name)
  local names, t = {}, _G[name]
  while t and #names < 20 do
    names[#names + 1] = rawget(t, '__name')
    local mt = getmetatable(t)
    t = mt and mt.__index
  end
  return names
end

for _, c in ipairs(classes) do
  local name, base = c[1], c[2]
  local t = _G[name]
  T.eq(name .. ' __name', t and rawget(t, '__name'), name)
  T.eq(name .. ' __baseName', t and rawget(t, '__baseName'), base)
  local names = chain(name)
  T.eq(name .. ' reaches its base first', names[2], base)
  T.eq(name .. ' chain ends at LuaObject', names[#names], 'LuaObject')
end

for _, name in ipairs({ 'Player', 'Npc', 'Monster', 'UIMapAnchorLayout' }) do
  local own = {}
  for k in pairs(_G[name]) do own[#own + 1] = k end
  table.sort(own)
  T.eq(name .. ' has no names of its own', own, { '__baseName', '__name' })
end

T.eq('a pushed creature names its own class', Creature.create():getClassName(), 'Creature')
T.eq('a pushed item names its own class', Item.create(0):getClassName(), 'Item')
T.eq('ProtocolGame finds Protocol names through its chain', type(ProtocolGame.create().send), 'function')
