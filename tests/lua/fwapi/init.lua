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

local passed, failed = T.counts()
print(string.format('%d passed, %d failed', passed, failed))
QLN_SUITE_RESULT = { passed = passed, failed = failed }
-- Under quillon the status reports the result once the program has stopped in order.
if not QLN_SUITE_HOST then
  g_app.setExitCode(failed > 0 and 1 or 0)
  g_app.exit()
end
