-- g_http WebSockets against the scripted servers of the suite's host: one that opens, takes two
-- messages and answers, and one that refuses the upgrade. The host checks what its server
-- received: "first", "second" and the close frame.

return function(done)
  T.group('g_http WebSocket')
  local port = tonumber(os.getenv('QLN_TEST_WS_PORT') or '')
  local refusingPort = tonumber(os.getenv('QLN_TEST_WS_REFUSING_PORT') or '')
  if not port or not refusingPort then
    print('note: QLN_TEST_WS_PORT or QLN_TEST_WS_REFUSING_PORT is not set (the netsuite test sets them); this group is skipped')
    return done()
  end

  local function refused()
    local url = 'ws://127.0.0.1:' .. refusingPort .. '/'
    local expected = 'close_code::error WebsocketSession error receiving header ' .. url .. ': status 404 instead of 101'
    local id
    local errors = 0
    g_http.onWsOpen = function(gotId) T.ok('refused: never opens', false, tostring(gotId)) end
    g_http.onWsError = function(gotId, message)
      errors = errors + 1
      T.eq('refused: its id', gotId, id)
      T.eq('refused: the error', message, expected)
    end
    g_http.onWsClose = function(gotId, message)
      T.eq('refused: one error before the close', errors, 1)
      T.eq('refused: the close carries the error', message, expected)
      done()
    end
    id = g_http.ws(url, 5)
  end

  local url = 'ws://127.0.0.1:' .. port .. '/live'
  local id
  local opened = false
  g_http.onWsOpen = function(gotId, message)
    opened = true
    T.eq('open: its id', gotId, id)
    T.eq('open: the text', message, 'code::websocket_open')
    T.eq('wsSend answers true', g_http.wsSend(id, 'second'), true)
  end
  g_http.onWsMessage = function(gotId, message)
    T.eq('message: its id', gotId, id)
    T.eq('message: the text', message, 'hello script')
    T.eq('wsClose answers true', g_http.wsClose(id), true)
  end
  g_http.onWsError = function(gotId, message) T.ok('no error', false, message) end
  g_http.onWsClose = function(gotId, message)
    T.ok('close: after the open', opened)
    T.eq('close: its id', gotId, id)
    T.eq('close: a normal close', message, 'close_code::normal')
    refused()
  end
  id = g_http.ws(url, 5)
  T.ok('ws: an id', type(id) == 'number' and id > 0, tostring(id))
  -- Sent before the open: it goes out first.
  g_http.wsSend(id, 'first')
end
