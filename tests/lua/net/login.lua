-- LoginHttp against the TLS login server of the suite's host (its CA is trusted through
-- QUILLON_CA_FILE): a login reaches EnterGame.loginSuccess, a refused one EnterGame.loginFailed.

return function(done)
  T.group('LoginHttp')
  local port = tonumber(os.getenv('QLN_TEST_LOGIN_PORT') or '')
  if not port then
    print('note: QLN_TEST_LOGIN_PORT is not set (the netsuite test sets it); this group is skipped')
    return done()
  end
  T.ok('each create makes a new object', LoginHttp.create() ~= LoginHttp.create())

  local steps
  local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() else done() end
  end
  local function unexpected(name)
    return function(...)
      T.ok(name .. ' is not raised', false, table.concat({ tostring((select(1, ...))), tostring((select(2, ...))) }, ' '))
      nextStep()
    end
  end

  steps = {
    function()
      EnterGame = {
        loginSuccess = function(id, session, worlds, characters)
          T.eq('success: its request id', id, 1)
          T.eq('success: the session as JSON text', session, '"suite-session"')
          T.eq('success: the worlds', worlds, '[{"name":"Tessaly"}]')
          T.eq('success: the characters', characters, '[]')
          nextStep()
        end,
        loginFailed = unexpected('loginFailed'),
      }
      -- The object is dropped at once: the login still delivers.
      LoginHttp.create():httpLogin('localhost', '/login', port, 'player@example.org', 'suite-password', 1, false)
      collectgarbage()
      collectgarbage()
    end,
    function()
      EnterGame = {
        loginSuccess = unexpected('loginSuccess'),
        loginFailed = function(id, message, status)
          T.eq('refused: its request id', id, 2)
          T.eq('refused: the message', message, 'Wrong password.')
          T.eq('refused: the status', status, 401)
          nextStep()
        end,
      }
      local login = LoginHttp.create()
      login:httpLogin('localhost', '/refused', port, 'player@example.org', 'wrong', 2, false)
    end,
  }
  nextStep()
end
