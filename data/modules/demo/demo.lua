-- The live demo. scripts/run.sh starts the demo game server and passes its address and key:
--   --demo-server 127.0.0.1:PORT --demo-key MODULUS [--demo-login] [--demo-rain]
--   [--demo-weather clear|rain] [--demo-screenshot FILE]
-- With them, this module loads the island's asset set, sets the versions and features of the
-- world file the server reads, hands the key to g_crypt and makes the login window's "Log in"
-- enter the island. In the game the map fills the window and follows the player, with the
-- player's name and portrait of health and mana above it (the map shows a monster's name and
-- health bar only within 3 tiles of the player, 5 at vocation 2), and a line of the player's
-- statistics in the top left corner; the arrow keys walk, and a timer turns rain and mist on
-- and off. When the game ends the login window returns, its status saying how the session
-- ended (logged out, the connection lost, the login refused or failed) and that the user can
-- log in again.
-- --demo-login logs in at once (for the screenshot test, which also names the file the window
-- is saved to once the map shows: the weather then stays clear). Without the options the
-- login window behaves as before. --demo-rain starts the first rain as the game starts instead of
-- after the first interval (the benchmark of the live world measures it). --demo-weather holds one
-- weather for the whole game instead of the timer: clear, or rain with mist at their full
-- strength from the first frame on (the tests that look at the rain need a picture that no
-- easing or timer changes meanwhile).
Demo = {}

local WORLD_FILE = '/island/world.wyml'
local THINGS = '/island/island'
local WORLD_NAME = 'Island'
local KEY_EXPONENT = '65537'
local WEATHER_EVERY = 20000
local RAIN_INTENSITY = 0.6
local MIST_DENSITY = 0.5
-- The screenshot waits for the first map frame prepared after the map is known to be on the
-- screen, looking every SCREENSHOT_POLL ms and giving up after SCREENSHOT_WAIT ms.
local SCREENSHOT_POLL = 50
local SCREENSHOT_WAIT = 60000

-- The player's portrait above its head: the frame with the health and mana strips.
local PORTRAIT_FRAME = 1
local STATS_FORMAT = '%s   Level %d   Health %d/%d   Mana %d/%d   Capacity %d'
local PLAYER_EVENTS = { 'onHealthChange', 'onManaChange', 'onLevelChange', 'onFreeCapacityChange' }

local options
local host, port
local mapPanel
local statsLabel
local weatherEvent
local screenshotEvent
local raining = false
-- Set once the window was asked to close during a game: the logout goes first.
local closing = false
-- Set while this module ends the game itself: the server's close then answers a logout.
local loggingOut = false
-- Set once the session failed with a connection error or the server refused the login: that
-- text stays on the screen when the session ends.
local sessionFailed = false
-- How long the close waits for the server to end the session.
local LOGOUT_WAIT = 3000
-- The dispatcher holds script functions weakly: every function this module schedules is kept
-- in a variable of the module, or a garbage collection could drop it before it runs.
local exitEvent
local screenshotPoll
local savedPoll
-- Arrow keys: up 14, down 15, left 16, right 17; directions north 0, east 1, south 2, west 3.
local DIRECTIONS = { [14] = 0, [17] = 1, [15] = 2, [16] = 3 }

-- The demo options of the command line; nil without --demo-server.
local function readOptions()
  local words = {}
  for word in g_app.getStartupOptions():gmatch('%S+') do table.insert(words, word) end
  local found = {}
  local i = 1
  while i <= #words do
    local word = words[i]
    if word == '--demo-login' then
      found.login = true
    elseif word == '--demo-rain' then
      found.rain = true
    elseif (word == '--demo-server' or word == '--demo-key' or word == '--demo-screenshot' or
        word == '--demo-weather') and words[i + 1] then
      found[word:sub(8)] = words[i + 1]
      i = i + 1
    end
    i = i + 1
  end
  if not found.server then return nil end
  return found
end

-- The versions and features of the world file, and the island's thing types and pictures.
local function loadWorld()
  local config = g_configs.load(WORLD_FILE)
  local world = config and config:getNode('world')
  if type(world) ~= 'table' then
    g_logger.error('demo: ' .. WORLD_FILE .. ' has no world')
    return false
  end
  local clientVersion = tonumber(world['client-version'])
  g_game.setClientVersion(clientVersion)
  g_game.setProtocolVersion(tonumber(world['protocol-version']) or clientVersion)
  for _, feature in ipairs(world.features or {}) do
    g_game.enableFeature(tonumber(feature))
  end
  if not g_things.loadDat(THINGS) or not g_sprites.loadSpr(THINGS) then
    g_logger.error('demo: the island\'s asset set did not load from ' .. THINGS)
    return false
  end
  return true
end

local function logIn(account, password)
  if g_game.isOnline() then return 'Already in the game.' end
  if account == '' then return 'Type any account name: the demo server takes every one.' end
  sessionFailed = false
  loggingOut = false
  g_game.loginWorld(account, password, WORLD_NAME, host, port, account, '', '', '')
  return 'Logging in to ' .. host .. ':' .. port .. ' ...'
end

local function walk(self, key)
  local direction = DIRECTIONS[key]
  if direction == nil or not g_game.isOnline() then return false end
  g_game.walk(direction)
  return true
end

-- Rain with mist (the map shader "Map - Nevoa", which the rain switches on), then clear again.
local function switchWeather()
  if not mapPanel then return end
  raining = not raining
  mapPanel:setWeather(raining and 'rain' or 'clear', raining and RAIN_INTENSITY or 0)
  mapPanel:setMist(raining and MIST_DENSITY or 0)
end

-- --demo-weather rain: the mist first, so that the rain it tempers starts at its tempered
-- strength too; both are there in full from the first frame.
local function holdRain()
  raining = true
  mapPanel:setMistNow(MIST_DENSITY)
  mapPanel:setWeatherNow('rain', RAIN_INTENSITY)
end

local function saveScreenshot(file)
  local dir, name = file:match('^(.*)/([^/]+)$')
  if not dir or not g_resources.setWriteDir(dir == '' and '/' or dir, false) then
    g_logger.error('demo: cannot write the screenshot to ' .. file)
    return
  end
  if g_resources.fileExists('/' .. name) then g_resources.deleteFile('/' .. name) end
  g_app.doScreenshot(name)
  local waited = 0
  local poll
  savedPoll = function()
    waited = waited + 1
    if g_resources.fileExists('/' .. name) then
      poll:cancel()
      g_logger.info('demo: the screenshot is saved')
    elseif waited > 200 then
      poll:cancel()
      g_logger.error('demo: the screenshot ' .. file .. ' was not written')
    end
  end
  poll = g_dispatcher.cycleEvent(savedPoll, 50)
end

local function showStats()
  local player = g_game.getLocalPlayer()
  if not statsLabel or not player then return end
  statsLabel:setText(STATS_FORMAT:format(player:getName(), player:getLevel(), player:getHealth(),
    player:getMaxHealth(), player:getMana(), player:getMaxMana(), player:getFreeCapacity()))
end

-- Follows the player's statistics while the game lasts (nil takes the handlers off).
local function followStats(handler)
  local player = g_game.getLocalPlayer()
  if not player then return end
  for _, event in ipairs(PLAYER_EVENTS) do player[event] = handler end
end

local function onGameStart()
  Login.setVisible(false)
  local root = g_ui.getRootWidget()
  mapPanel = UIMap.create()
  mapPanel:setId('gameMapPanel')
  root:addChild(mapPanel)
  mapPanel:fill('parent')
  local player = g_game.getLocalPlayer()
  mapPanel:followCreature(player)
  player:setOsvIndicador(PORTRAIT_FRAME)
  mapPanel:setKeepAspectRatio(true)
  mapPanel.onKeyPress = walk
  mapPanel:focus()
  statsLabel = g_ui.createWidget('Label', mapPanel)
  statsLabel:setId('statsLabel')
  statsLabel:setBackgroundColor('#00000099')
  statsLabel:setPadding(3)
  statsLabel:setPosition({ x = 4, y = 4 })
  followStats(showStats)
  showStats()
  if options['weather'] then
    if options['weather'] == 'rain' then holdRain() end
  elseif not options['screenshot'] then
    weatherEvent = g_dispatcher.cycleEvent(switchWeather, WEATHER_EVERY)
    if options['rain'] then switchWeather() end
  end
end

-- The first map description has arrived: the island is on the map.
local function onMapKnown()
  if not mapPanel then return end
  g_logger.info('demo: the map shows the island')
  if options['screenshot'] and not screenshotEvent then
    -- Every map frame prepared from now on holds the island.
    local wanted = g_app.getPreparedMapFrame() + 1
    local waited = 0
    screenshotPoll = function()
      waited = waited + SCREENSHOT_POLL
      if g_app.getShownMapFrame() >= wanted then
        screenshotEvent:cancel()
        saveScreenshot(options['screenshot'])
      elseif waited >= SCREENSHOT_WAIT then
        screenshotEvent:cancel()
        g_logger.error('demo: no frame of the island was shown in ' .. SCREENSHOT_WAIT .. ' ms')
      end
    end
    screenshotEvent = g_dispatcher.cycleEvent(screenshotPoll, SCREENSHOT_POLL)
  end
end

-- Stops the game's timers and takes its screen down; nothing happens when they are gone.
local function takeDownGame()
  if weatherEvent then weatherEvent:cancel() weatherEvent = nil end
  if screenshotEvent then screenshotEvent:cancel() screenshotEvent = nil end
  raining = false
  followStats(nil)
  statsLabel = nil
  if mapPanel then
    mapPanel:destroy()
    mapPanel = nil
  end
end

local function onGameEnd()
  takeDownGame()
  Login.setVisible(true)
  -- The game raises no error when the server closes a game: unless this module logged out,
  -- the server ended it.
  if loggingOut then
    Login.setStatus('Logged out.')
  elseif not sessionFailed then
    Login.showConnectionError('the server closed the connection', true)
  end
  g_logger.info('demo: the game ended; the login window shows')
  if closing then g_app.exit() end
end

-- Raised before the session ends, so whether the game had started is still known.
local function onConnectionError(message)
  -- The server's refusal says more than its close that follows.
  if sessionFailed and not g_game.isOnline() then return end
  sessionFailed = true
  Login.showConnectionError(message, g_game.isOnline())
end

local function onLoginError(message)
  sessionFailed = true
  Login.setStatus('The server refused the login: ' .. tostring(message) .. '. You can log in again.')
end

local function exitAfterLogout()
  g_app.exit()
end

-- Closing the window (or SIGTERM) during a game logs out first: the server ends the session,
-- and the game's end closes the client; after LOGOUT_WAIT it closes anyway.
local function onClose()
  if closing or not g_game.isOnline() then return false end
  closing = true
  loggingOut = true
  g_game.safeLogout()
  exitEvent = g_dispatcher.scheduleEvent(exitAfterLogout, LOGOUT_WAIT)
  return true
end

function Demo.init()
  options = readOptions()
  if not options then return end
  host, port = options.server:match('^([^:]+):(%d+)$')
  port = tonumber(port)
  if not host or not port or not options.key then
    g_logger.error('demo: --demo-server wants HOST:PORT and --demo-key the server\'s key')
    return
  end
  if not loadWorld() then return end
  g_crypt.rsaSetPublicKey(options.key, KEY_EXPONENT)
  Login.onLogIn = logIn
  g_game.onGameStart = onGameStart
  g_game.onGameEnd = onGameEnd
  g_game.onMapKnown = onMapKnown
  g_game.onConnectionError = onConnectionError
  g_game.onLoginError = onLoginError
  g_app.onClose = onClose
  Login.setStatus('Demo server at ' .. host .. ':' .. port .. ': any account logs in.')
  if options.login then
    Login.setStatus(logIn('demo', 'demo'))
  end
end

function Demo.terminate()
  if not options then return end
  loggingOut = true
  -- The client is closing already: the end of a game still running must not ask for it again.
  closing = false
  if exitEvent then exitEvent:cancel() exitEvent = nil end
  -- A game still running ends here, through onGameEnd; a game that ended before has gone
  -- through it already.
  if g_game.isOnline() then g_game.forceLogout() end
  takeDownGame()
  Login.onLogIn = nil
  g_game.onGameStart = nil
  g_game.onGameEnd = nil
  g_game.onMapKnown = nil
  g_game.onConnectionError = nil
  g_game.onLoginError = nil
  g_app.onClose = nil
  options = nil
end
