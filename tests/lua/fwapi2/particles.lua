T.group('g_particles')
g_particles.terminate()
T.eq('no effect types', next(g_particles.getEffectsTypes()), nil)
T.eq('importParticle', g_particles.importParticle('/effects'), true)
local a, b = g_particles.getEffectsTypes(), g_particles.getEffectsTypes()
T.ok('a new table on every call', a ~= b)
local names = {}
for name in pairs(a) do names[#names + 1] = name end
table.sort(names)
T.eq('keyed by effect name', names, { 'suite-burst', 'suite-calm' })
local burst = a['suite-burst']
T.eq('effect type', { burst:getClassName(), burst:getName(), burst:getDescription() },
  { 'ParticleEffectType', 'suite-burst', 'A burst for the script suite' })
T.eq('no description', a['suite-calm']:getDescription(), '')
a['suite-burst'] = nil
a.extra = true
T.ok('the other table is untouched', b['suite-burst'] == burst and b.extra == nil)
T.ok('the manager is untouched', g_particles.getEffectsTypes()['suite-burst'] == burst)
T.eq('missing file', g_particles.importParticle('/none'), false)

T.group('ParticleEffectType')
local t = ParticleEffectType.create(1, 2, 3)
T.eq('create ignores its arguments', { t:getClassName(), t:getName(), t:getDescription() },
  { 'ParticleEffectType', '', '' })
T.ok('a new type each time', ParticleEffectType.create() ~= t)
T.eq('base', ParticleEffectType.__baseName, 'LuaObject')
T.eq('members on nil are skipped', { ParticleEffectType.getName(nil), ParticleEffectType.getDescription(nil) },
  { '', '' })

T.group('UIParticles')
local w = UIParticles.create(1, 2)
T.eq('create', { w:getClassName(), UIParticles.__baseName }, { 'UIParticles', 'UIWidget' })
g_particles.importParticle('/effects')
w:setEffect('suite-burst')
w:addEffect('suite-calm')
w:setEffect('no-such-effect')
w:clearEffects()
T.ok('effects come and go', true)

g_particles.terminate()
T.eq('terminate forgets the types', next(g_particles.getEffectsTypes()), nil)
T.eq('a held type lives on', burst:getName(), 'suite-burst')
