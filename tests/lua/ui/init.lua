-- Script suite of the widget class and g_ui, run by quillon with this folder as its data
-- directory: widgets are made with UIWidget.create and g_ui, laid out by the running client.

dofile('/harness.lua')

g_fonts.importFont('/fonts/quillon-8x12')

-- Log messages reach scripts on the next pass; each is kept here for the later checks.
T.logged = {}
-- The logger holds the function weakly: the suite keeps it.
function T.onLog(level, message) T.logged[#T.logged + 1] = { level = level, message = message } end
g_logger.setOnLog(T.onLog)
function T.countLogged(level, text)
  local count = 0
  for _, entry in ipairs(T.logged) do
    if entry.level == level and entry.message:find(text, 1, true) then count = count + 1 end
  end
  return count
end

local laters = {}
function T.later(check) laters[#laters + 1] = check end

-- Widgets of a group hang below one parent that the group destroys at its end.
function T.scratch()
  local parent = UIWidget.create()
  g_ui.getRootWidget():addChild(parent)
  parent:setRect({ x = 0, y = 0, width = 400, height = 300 })
  return parent
end

T.run('/tree.lua')
T.run('/geometry.lua')
T.run('/states.lua')
T.run('/appearance.lua')
T.run('/textevents.lua')
T.run('/css.lua')
T.run('/gui.lua')
T.run('/binder.lua')

-- Checks of what lands on a later pass of the loop: events added now run in the next pass,
-- before the deferred events of this one, hence two hops.
g_dispatcher.addEvent(function()
  g_dispatcher.addEvent(function()
    for _, check in ipairs(laters) do
      local ok, err = pcall(check)
      T.ok('later check', ok, tostring(err))
    end
    g_logger.setOnLog(nil)
    T.finish()
  end)
end)
