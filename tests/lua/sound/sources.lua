T.group('SoundSource')
T.eq('bases', { SoundSource.__baseName, CombinedSoundSource.__baseName, StreamSoundSource.__baseName },
  { 'LuaObject', 'SoundSource', 'SoundSource' })
local source = SoundSource.create('ignored', 1)
T.eq('create', source:getClassName(), 'SoundSource')
T.ok('a new source each time', SoundSource.create() ~= source)
T.eq('setName takes a text with a zero byte', select('#', source:setName('music\0tail')), 0)
for _, call in ipairs({
  { 'setGain', 0.5 }, { 'setPosition', { x = 1, y = 2 } }, { 'setVelocity', { x = -1, y = 0 } },
  { 'setFading', 1, 0.5 }, { 'setLooping', true }, { 'setRelative', false }, { 'setReferenceDistance', 64 },
  { 'setEffect', nil }, { 'removeEffect' }, { 'play' }, { 'stop' },
}) do
  T.eq(call[1], { pcall(source[call[1]], source, call[2], call[3]) }, { true })
end
T.eq('a stopped source without sound is not playing', source:isPlaying(), false)
local effect = g_sounds.createSoundEffect()
source:setEffect(effect)
source:removeEffect()
T.eq('members on nil are skipped', { SoundSource.isPlaying(nil), SoundSource.play(nil) }, { false })
T.raises('setGain refuses a table', nil, source.setGain, source, {})

T.group('StreamSoundSource')
local stream = g_sounds.play('song')
T.eq('class', stream:getClassName(), 'StreamSoundSource')
T.eq('waiting counts as playing', stream:isPlaying(), true)
stream:stop()
T.eq('its own stop', stream:isPlaying(), false)
SoundSource.play(stream)
T.eq('its own play, also through the base table', stream:isPlaying(), true)
stream:setLooping(true)
T.eq('still playing', stream:isPlaying(), true)
stream:stop()
