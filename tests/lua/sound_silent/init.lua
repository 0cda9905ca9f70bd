-- Sound script suite without a sound device (its test sets ALSOFT_DRIVERS to a backend that
-- does not exist): everything answers, nothing plays. Run by quillon with this folder as its
-- data directory.

dofile('/harness.lua')

T.group('no device')
T.eq('audio off', g_sounds.isAudioEnabled(), false)
g_sounds.enableAudio()
T.eq('still off after enableAudio', g_sounds.isAudioEnabled(), false)
T.eq('play gives nil', g_sounds.play('beep'), nil)
g_sounds.preload('beep')
T.eq('still nil after preload', g_sounds.play('beep'), nil)
local channel = g_sounds.getChannel(1)
T.eq('a channel plays nothing', channel:play('beep'), nil)
channel:enqueue('beep')
channel:disable()
channel:enable()
T.eq('enable keeps the channel on', channel:isEnabled(), true)
g_sounds.stopAll()
local effect = g_sounds.createSoundEffect()
T.eq('effects exist', effect:getClassName(), 'SoundEffect')
T.eq('a preset is no script error', { pcall(effect.setPreset, effect, 'generic') }, { true })
local source = SoundSource.create()
T.eq('a script source answers', { pcall(source.play, source) }, { true })
T.eq('EAX reverb is known without a device', type(g_sounds.isEaxEnabled()), 'boolean')

T.finish()
