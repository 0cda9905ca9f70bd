-- The game session from scripts against the loopback game server. The host (the script session
-- test of tests/gameserver) starts the server, names its port in GAME_PORT and gives
-- serverMessages(opcode), the number of client messages with that opcode the server has had.
-- The file returns its steps: the host runs each one and then moves the network on until the
-- step's `done` answers true.
local steps = {}
local function step(run, done) steps[#steps + 1] = { run = run, done = done } end

local function loginWorld()
  g_game.loginWorld('123456', 'secret', 'Testland', '127.0.0.1', GAME_PORT, 'Knight', 'token', 'session-key', '')
end

local pings, modes

step(function()
  T.group('game session over loopback')
  local version = g_game.getProtocolVersion()
  g_game.setProtocolVersion(0)
  T.raises('a login at version 0', 'Must set a valid game protocol version before logging.', loginWorld)
  T.eq('the refusal changed nothing', { g_game.isLogging(), g_game.getLocalPlayer(), g_game.getProtocolGame() },
    { false, nil, nil })
  g_game.setProtocolVersion(version)
  loginWorld()
  T.ok('an accepted login is logging', g_game.isLogging())
  local player, protocol = g_game.getLocalPlayer(), g_game.getProtocolGame()
  T.raises('a second login', 'Unable to login into a world while already online or logging.', loginWorld)
  T.ok('the second login kept the session', g_game.getLocalPlayer() == player and g_game.getProtocolGame() == protocol)
  T.eq('the names of the session', { g_game.getCharacterName(), g_game.getWorldName() }, { 'Knight', 'Testland' })
-- Going online sends the fight modes once; wait until the server has them so the
-- count below sees only the setter's message.
end, function() return g_game.isOnline() and serverMessages(0xA0) > 0 end)

step(function()
  T.eq('online', { g_game.isOnline(), g_game.isLogging(), g_game.getServerBeat(), g_game.isConnectionOk() },
    { true, false, 75, true })
  T.ok('messages were counted', g_game.getRecivedPacketsCount() > 0 and g_game.getRecivedPacketsSize() > 0)
  modes = serverMessages(0xA0)
  g_game.setFightMode(1)
  T.eq('a fight mode set online', g_game.getFightMode(), 1)
  -- The second ping finds the first in flight: the server never answers it.
  pings = serverMessages(0x1D)
  g_game.ping()
  g_game.ping()
  -- The logout follows the pings on the wire, so once it is in, so is every ping.
  g_game.forceLogout()
end, function() return serverMessages(0x14) > 0 end)

step(function()
  T.eq('two pings send one', serverMessages(0x1D) - pings, 1)
  T.eq('the fight mode was sent', serverMessages(0xA0) - modes, 1)
  T.eq('forceLogout restores the defaults', {
    online = g_game.isOnline(), logging = g_game.isLogging(), ping = g_game.getPing(), beat = g_game.getServerBeat(),
    fight = g_game.getFightMode(), chase = g_game.getChaseMode(), pvp = g_game.getPVPMode(),
    safeFight = g_game.isSafeFight(), player = g_game.getLocalPlayer(), protocol = g_game.getProtocolGame(),
    character = g_game.getCharacterName(), packets = g_game.getRecivedPacketsCount(),
  }, {
    online = false, logging = false, ping = -1, beat = 50, fight = 2, chase = 0, pvp = 0, safeFight = true,
    character = '', packets = 0,
  })
end)

return steps
