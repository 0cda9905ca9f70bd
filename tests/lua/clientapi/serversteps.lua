-- Steps for the suites of player actions that the script action tests of tests/gameserver run
-- against the loopback game server (scriptactions.h there lists what the host gives). A suite
-- file builds its steps and returns them:
--
--   local S = dofile('/serversteps.lua')
--   local steps = S.new()
--   steps:session(1098, { 12 })              -- the steps after it run in that session
--   steps:sent('mount', function() g_game.mount(true) end, { S.msg(0xD4):u8(1) })
--   steps:waitFor(0xA1, 1, function() g_game.attackNearestTarget() end)
--   return steps
local S = {}
S.__index = S

function S.new() return setmetatable({}, S) end

-- The steps added after this run in a session of that version and features.
function S:session(version, features) self.current = { version, features or {} } end

-- A step of its own: `run` once, then the host polls until `done` (when given) answers true.
function S:step(run, done)
  self[#self + 1] = { session = self.current, run = run, done = done }
end

-- Calls `call`, then waits until the server has had `count` more messages with that opcode.
function S:waitFor(opcode, count, call)
  local before
  self:step(function()
    before = serverMessages(opcode)
    call()
  end, function() return serverMessages(opcode) >= before + count end)
end

-- The client messages `call` sends, up to a ping sent after it as the marker, are compared
-- with `expected` (a list of S.msg builders or hex texts; {} for nothing sent), and the g_game
-- events it raises with `expectedEvents` when that is given. `expected` may instead be a
-- function(messages, events) that makes its own checks.
function S:sent(name, call, expected, expectedEvents)
  local before
  self:step(function()
    before = serverMessageCount()
    events = {}
    local ok, err = pcall(call)
    T.ok(name .. ' runs', ok, tostring(err))
    markServer()
  end, function()
    local count = serverMessageCount()
    if count <= before or serverMessage(count) ~= '1D' then return false end
    local messages = {}
    for i = before + 1, count - 1 do messages[#messages + 1] = serverMessage(i) end
    if type(expected) == 'function' then
      expected(messages, events)
    else
      local hex = {}
      for i, m in ipairs(expected) do hex[i] = type(m) == 'table' and m:hex() or m end
      T.eq(name, messages, hex)
      if expectedEvents then T.eq(name .. ', events', events, expectedEvents) end
    end
    return true
  end)
end

-- A client message body, built the way the protocol writes it (little-endian numbers, texts
-- with a 16-bit length): S.msg(0xF5):u8(3):u16(100):str('x'):pos({x = 1, y = 2, z = 7}):hex().
local Msg = {}
Msg.__index = Msg

function S.msg(opcode) return setmetatable({ bytes = {} }, Msg):u8(opcode) end

function Msg:u8(v)
  self.bytes[#self.bytes + 1] = string.format('%02X', v % 256)
  return self
end

local function wide(self, v, size)
  for _ = 1, size do
    self:u8(v % 256)
    v = math.floor(v / 256)
  end
  return self
end

function Msg:u16(v) return wide(self, v, 2) end
function Msg:u32(v) return wide(self, v, 4) end
function Msg:u64(v) return wide(self, v, 8) end

function Msg:str(s)
  self:u16(#s)
  for i = 1, #s do self:u8(s:byte(i)) end
  return self
end

function Msg:pos(p) return self:u16(p.x):u16(p.y):u8(p.z) end

function Msg:hex() return table.concat(self.bytes, ' ') end

return S
