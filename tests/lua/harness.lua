-- Shared by the script suites (each suite folder links it as harness.lua): the T table of
-- checks and run(file), which runs one group file and counts an error as a failure.
local passed, failed = 0, 0
local group = ''

local function describe(value)
  if type(value) == 'string' then return string.format('%q', value) end
  if type(value) ~= 'table' then return tostring(value) end
  local keys = {}
  for k in pairs(value) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. describe(value[k]) end
  return '{' .. table.concat(parts, ', ') .. '}'
end

local function deepEqual(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= 'table' then return a == b end
  for k, v in pairs(a) do if not deepEqual(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

local function fail(name, detail)
  failed = failed + 1
  print('FAIL ' .. group .. ': ' .. name .. (detail and (' - ' .. detail) or ''))
end

T = {}

function T.group(name) group = name end

function T.ok(name, condition, detail)
  if condition then passed = passed + 1 else fail(name, detail) end
end

function T.eq(name, actual, expected)
  if deepEqual(actual, expected) then
    passed = passed + 1
  else
    fail(name, 'got ' .. describe(actual) .. ', expected ' .. describe(expected))
  end
end

-- The call must raise a script error whose text contains `pattern` (plain text).
function T.raises(name, pattern, f, ...)
  local ok, err = pcall(f, ...)
  if ok then
    fail(name, 'no error')
  elseif pattern and not string.find(tostring(err), pattern, 1, true) then
    fail(name, 'error ' .. describe(tostring(err)) .. ' lacks ' .. describe(pattern))
  else
    passed = passed + 1
  end
end

-- Every group runs even when an earlier one breaks off with an error.
function T.run(file)
  local ok, err = pcall(dofile, file)
  if not ok then fail(file, 'stopped: ' .. tostring(err)) end
end

-- Prints the closing line and reports the result: to the host's test through QLN_SUITE_RESULT,
-- or, under quillon, through the exit status once the program has stopped in order.
function T.finish()
  print(string.format('%d passed, %d failed', passed, failed))
  QLN_SUITE_RESULT = { passed = passed, failed = failed }
  if not QLN_SUITE_HOST then
    g_app.setExitCode(failed > 0 and 1 or 0)
    g_app.exit()
  end
end
