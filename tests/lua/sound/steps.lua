-- Checks that wait for the sound poll: each step runs a while after the one before it, on the
-- logic task, and an error in one counts as a failure without stopping the others.
local steps = {}

function later(millis, name, fn)
  steps[#steps + 1] = { millis = millis, name = name, fn = fn }
end

-- The dispatcher holds script functions weakly: each scheduled one stays referenced here, or a
-- garbage collection (the sound poll runs one after many finished sounds) would expire it.
local scheduled = {}

function runSteps()
  local i = 0
  local function nextStep()
    i = i + 1
    local step = steps[i]
    if not step then
      T.finish()
      return
    end
    scheduled[i] = function()
      T.group(step.name)
      local ok, err = pcall(step.fn)
      if not ok then T.ok('runs', false, tostring(err)) end
      nextStep()
    end
    g_dispatcher.scheduleEvent(scheduled[i], step.millis)
  end
  nextStep()
end
