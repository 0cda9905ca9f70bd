-- Script suite of g_map and g_minimap, run by quillon with this folder as its data directory.
-- No thing types are loaded: tiles are empty, so routes run over the minimap's unseen squares
-- (the map has no centre, so no square is inside its aware range).

dofile('/harness.lua')

T.logged = {}
function T.onLog(level, message) T.logged[#T.logged + 1] = message end
g_logger.setOnLog(T.onLog)
function T.loggedContaining(text)
  for _, message in ipairs(T.logged) do
    if message:find(text, 1, true) then return true end
  end
  return false
end

T.run('/map.lua')
T.run('/minimap.lua')

-- Log messages reach scripts on a later pass.
g_dispatcher.scheduleEvent(function()
  T.group('logged')
  T.ok('the failed load was logged', T.loggedContaining('failed to load WYMM minimap: '))
  T.ok('the even pattern was logged', #T.logged > 0)
  T.finish()
end, 100)
