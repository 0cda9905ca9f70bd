-- Framework script API suite. Run by quillon with this folder as its data directory, or by the
-- script tests, which set QLN_SUITE_HOST and read QLN_SUITE_RESULT instead of the exit status
-- (g_app.setExitCode).

dofile('/harness.lua')

T.run('/globals.lua')
T.run('/platform.lua')
T.run('/app.lua')
T.run('/clock.lua')
T.run('/logger.lua')
T.run('/dispatcher.lua')
T.run('/resources.lua')
T.run('/stats.lua')
T.run('/configs.lua')
T.run('/modules.lua')
T.run('/uiclasses.lua')

T.finish()
