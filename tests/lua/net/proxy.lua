-- g_proxy against the fake relay of the suite's host: the script table's rules, a protocol that
-- travels over the relay to the host's peer (which sends one framed message, checksum on, sizes
-- below 1405, takes the reply and closes), and the end of it all with removeProxy and clear.
-- It leaves no proxy behind: "127.0.0.1" means the relay while one is configured.

return function(done)
  T.group('g_proxy against a fake relay')
  local port = tonumber(os.getenv('QLN_TEST_PROXY_PORT') or '')
  local target = tonumber(os.getenv('QLN_TEST_PROXY_TARGET_PORT') or '')
  if not port or not target then
    print('note: QLN_TEST_PROXY_PORT or QLN_TEST_PROXY_TARGET_PORT is not set (the netsuite test sets them); this group is skipped')
    return done()
  end
  local key = '127.0.0.1:' .. port

  T.eq('no proxies at first', g_proxy.getProxies(), {})
  T.eq('no ping without proxies', g_proxy.getPing(), 0)
  g_proxy.setMaxActiveProxies(-5)
  g_proxy.setMaxActiveProxies(2)
  g_proxy.addProxy('127.0.0.1', port, 10)
  g_proxy.addProxy('127.0.0.1', port, 99)
  local proxies = g_proxy.getProxies()
  local keys = {}
  for k in pairs(proxies) do keys[#keys + 1] = k end
  T.eq('one proxy under "host:port"', keys, { key })
  T.eq('its ping is a number', type(proxies[key]), 'number')

  local steps
  local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() else done() end
  end
  -- Checks the condition every 10 ms; a failure once the time is up.
  local function waitUntil(name, condition, millis)
    local left = math.floor((millis or 10000) / 10)
    local function poll()
      if condition() then return nextStep() end
      left = left - 1
      if left <= 0 then
        T.ok(name, false, 'not within the time')
        return nextStep()
      end
      g_dispatcher.scheduleEvent(poll, 10)
    end
    poll()
  end
  local function debugLine() return g_proxy.getProxiesDebugInfo()[key] or '' end
  -- The first frame in is the answer to the first ping: the link is then ready.
  local function framesIn() return tonumber(debugLine():match(' In: (%d+) ') or '0') end

  local protocol, connects, errors = nil, 0, {}
  steps = {
    function() waitUntil('the link answers its first ping', function() return framesIn() >= 1 end) end,
    function()
      local line = debugLine()
      local score, ping = line:match('^P: (%d+) RP: (%d+) In: %d+ %(%d+%)  Out: %d+ %(%d+%) Conns: 1 Sess: 0 R: 127%.0%.0%.1$')
      T.ok('the debug line', score ~= nil, line)
      T.eq('the first priority stays', tonumber(score), 10 + tonumber(ping or 0))
      local measured = g_proxy.getProxies()[key]
      T.eq('getPing is the measured ping, or 0 while it is 0', g_proxy.getPing(), measured)

      protocol = Protocol.create()
      protocol:enableChecksum()
      protocol.onConnect = function(self) connects = connects + 1 end
      protocol.onRecv = function(self, msg)
        T.eq('the peer text over the relay', msg:getString(), 'relayed hello')
        local reply = OutputMessage.create()
        reply:addString('relayed reply')
        self:send(reply)
        self:recv()
      end
      protocol.onError = function(self, message, value)
        errors[#errors + 1] = { message, value }
      end
      -- "127.0.0.1" goes to the relay while a proxy is configured.
      protocol:connect('127.0.0.1', target)
      T.eq('onConnect at once', connects, 1)
      T.eq('connected', protocol:isConnected(), true)
      T.eq('not connecting', protocol:isConnecting(), false)
      T.eq('no connection of its own', protocol:getConnection(), nil)
      protocol:recv()
      -- The peer closes once it has the reply: the relay closes the session.
      waitUntil('the session ends', function() return #errors > 0 end)
    end,
    function()
      T.eq('one onError with the end of file', errors, { { 'End of file', 2 } })
      T.eq('disconnected', protocol:isConnected(), false)
      g_proxy.removeProxy('127.0.0.1', port + 1)
      T.ok('removeProxy of another port changes nothing', g_proxy.getProxies()[key] ~= nil)
      g_proxy.removeProxy('127.0.0.1', port)
      T.eq('removeProxy', g_proxy.getProxies(), {})

      -- clear ends the sessions as well as the proxies.
      g_proxy.addProxy('127.0.0.1', port, 0)
      errors = {}
      protocol = Protocol.create()
      protocol.onError = function(self, message, value) errors[#errors + 1] = { message, value } end
      protocol:connect('proxy', target)
      g_proxy.clear()
      T.eq('clear empties the table', g_proxy.getProxies(), {})
      waitUntil('clear ends the session', function() return #errors > 0 end)
    end,
    function()
      T.eq('the cleared session ends with the end of file', errors, { { 'End of file', 2 } })
      nextStep()
    end,
  }
  nextStep()
end
