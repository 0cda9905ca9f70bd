-- Client script API suite. Run by quillon with this folder as its data directory, or by the
-- client API tests, which set QLN_SUITE_HOST and read QLN_SUITE_RESULT instead of the exit
-- status (g_app.setExitCode). Some files run from hosts of their own: login.lua and the
-- action files gameactions.lua, worldactions.lua, talkactions.lua and screenactions.lua (with
-- their helpers in serversteps.lua) need the loopback game server (the script session and
-- script action tests of tests/gameserver); localplayer.lua a local player, a settable clock
-- and a map (the local player test of tests/api); creaturekinds.lua creatures that only the
-- server makes (the creature kinds test of tests/api).

dofile('/harness.lua')
dofile('/logs.lua')

T.run('/registration.lua')
T.run('/conversions.lua')
T.run('/factories.lua')
T.run('/singletons.lua')
T.run('/assets.lua')
T.run('/loaded.lua')
T.run('/widgets.lua')
T.run('/records.lua')
T.run('/session.lua')
T.run('/thingtype.lua')
T.run('/tile.lua')
T.run('/things.lua')
T.run('/creature.lua')
T.run('/attachments.lua')
T.run('/texts.lua')

T.finish()
