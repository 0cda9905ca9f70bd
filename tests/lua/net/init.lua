-- Script suite of networking: g_crypt, the message classes, and servers and protocols in the
-- real frame loop. Its host (the netsuite test) starts loopback peers and names their ports in
-- QLN_TEST_* variables; a group whose peer is missing says so and is skipped.

dofile('/harness.lua')

T.run('/crypt.lua')
T.run('/messages.lua')

-- Groups that wait for the network: each returns a function that starts it and calls its
-- argument once it has finished. They run one after the other; none may take longer than
-- GROUP_TIME milliseconds.
local GROUP_TIME = 40000
local waiting = { '/protocol.lua', '/rawpeer.lua' }

-- g_http against the host's cpp-httplib server.
waiting[#waiting + 1] = '/http.lua'
-- g_http WebSockets against the host's scripted WebSocket servers.
waiting[#waiting + 1] = '/websocket.lua'

-- LoginHttp against the host's TLS login server.
waiting[#waiting + 1] = '/login.lua'

-- g_proxy and a protocol over the host's fake relay; last, as it changes where "127.0.0.1" goes
-- while it runs.
waiting[#waiting + 1] = '/proxy.lua'

local function runNext(index)
  local file = waiting[index]
  if not file then
    T.finish()
    return
  end
  local finished = false
  local guard
  local function done()
    if finished then return end
    finished = true
    if guard then guard:cancel() end
    -- The next group starts on a fresh dispatcher pass, outside the network handler.
    g_dispatcher.addEvent(function() runNext(index + 1) end)
  end
  guard = g_dispatcher.scheduleEvent(function()
    T.ok(file .. ' finished in time', false)
    done()
  end, GROUP_TIME)
  local ok, err = pcall(function() dofile(file)(done) end)
  if not ok then
    T.ok(file .. ' started', false, tostring(err))
    done()
  end
end

runNext(1)
