-- Sound script suite: g_sounds and the sound classes on OpenAL Soft's null device. Run by quillon
-- with this folder as its data directory (beep.ogg: a tenth of a second; song.ogg: three seconds).
-- The groups that need the logic task's polls run as steps after the loop has started; the
-- suite finishes after the last of them.

dofile('/harness.lua')
dofile('/steps.lua')

T.run('/manager.lua')
T.run('/sources.lua')
T.run('/effects.lua')
T.run('/channels.lua')

runSteps()
