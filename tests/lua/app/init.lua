-- Application lifecycle suite, run by quillon with this folder as its data directory.
-- A suite reports failure through its exit status: g_app.setExitCode(n) sets the status the
-- program returns after its normal, ordered stop (g_app.exit()).

local passed, failed = 0, 0
local function check(name, condition, detail)
  if condition then
    passed = passed + 1
  else
    failed = failed + 1
    print('FAIL ' .. name .. (detail and (' - ' .. tostring(detail)) or ''))
  end
end

-- The status is read after the loop has stopped, so it may be set after g_app.exit().
local function report()
  print(string.format('%d passed, %d failed', passed, failed))
  g_app.setExitCode(failed > 0 and 1 or 0)
end

check('not running while init.lua runs', not g_app.isRunning())
check('startup options are text', type(g_app.getStartupOptions()) == 'string')
check('os', g_app.getOs() == 'linux', g_app.getOs())
check('exit code starts at 0', g_app.getExitCode() == 0, g_app.getExitCode())

local runs, fpsCalls = 0, 0
function g_app.onRun()
  runs = runs + 1
end

function g_app.onFps(fps)
  fpsCalls = fpsCalls + 1
  if fpsCalls > 1 then return end
  check('onRun ran once before the first rate report', runs == 1, runs)
  check('running once the loop reports its rate', g_app.isRunning())
  check('the rate is a frame count', type(fps) == 'number' and fps > 0, fps)

  -- A scheduled event runs on the logic task, later than an immediate one.
  local order = {}
  g_dispatcher.scheduleEvent(function()
    table.insert(order, 'scheduled')
    check('events run in order', table.concat(order, ' ') == 'now scheduled', table.concat(order, ' '))
    local exits = 0
    function g_app.onExit() exits = exits + 1 return true end
    g_app.exit()
    check('exit stops even when onExit returns true', g_app.isStopping() and exits == 1)
    report()
  end, 50)
  g_dispatcher.addEvent(function() table.insert(order, 'now') end)
end
