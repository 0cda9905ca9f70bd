-- Suite of the login module (data/modules/login), run by quillon with this folder as its data
-- directory: the project's data directory is mounted behind it, its fonts and styles are
-- imported as its init.lua imports them, and the module is loaded from its modules folder.

dofile('/harness.lua')

local DATA = g_resources.getWorkDir() .. '../../../data/'

-- Warnings and errors logged while the suite runs (each fails it at the end).
local complaints = {}
-- The logger holds the function weakly: the suite keeps it.
function T.onLog(level, message)
  if level >= 3 then complaints[#complaints + 1] = message end
end
g_logger.setOnLog(T.onLog)

T.group('loading')
T.ok('the data directory', g_resources.addSearchPath(DATA, false), DATA)
for _, folder in ipairs({ 'fonts', 'styles' }) do
  local files = g_resources.listDirectoryFiles('/' .. folder)
  table.sort(files)
  for _, file in ipairs(files) do
    local font = file:match('^(.*)%.wyfont$')
    if font then g_fonts.importFont('/fonts/' .. font) end
    if folder == 'styles' and file:match('%.wyui$') then g_ui.importStyle('/styles/' .. file) end
  end
end
g_mouse.loadCursors('/cursors/cursors')
g_particles.importParticle('/particles/title')
T.ok('the modules folder', g_resources.addSearchPath(DATA .. 'modules', true))
g_modules.discoverModules()
g_modules.ensureModuleLoaded('login')
local login = g_modules.getModule('login')
T.ok('the login module loads', login and login:isLoaded())
local window = g_ui.getRootWidget():getChildById('loginWindow')
T.ok('the login window', window ~= nil)

-- Runs `f` once the loop has made `passes` more passes: a status's layout lands in several
-- (the label's height change, the window's resize, the window's place in the root). The
-- dispatcher holds script functions weakly: the one waiting is kept in the global T, since
-- this file's locals are gone once it has run.
local function after(passes, f)
  if passes == 0 then return f() end
  T.waiting = function() after(passes - 1, f) end
  g_dispatcher.addEvent(T.waiting)
end

local function inside(inner, outer)
  return inner.x >= outer.x and inner.y >= outer.y and inner.x + inner.width <= outer.x + outer.width
    and inner.y + inner.height <= outer.y + outer.height
end

local function describe(r) return string.format('%d,%d %dx%d', r.x, r.y, r.width, r.height) end

-- The texts of the session errors (src/protocol/sessionerror.cpp), of the frame errors
-- (src/net/frameerror.cpp), the game's close before the game started and the system's texts of
-- a failed connect: every reason a game module passes to Login.showConnectionError.
local REASONS = {
  "the account name or password is too long for the server's key",
  'the account name must be a number',
  "the login could not be encrypted with the server's key",
  "the server's first message has a wrong size",
  'the session failed',
  'the server closed the connection before the game started',
  'the server closed the connection',
  'invalid frame size',
  'invalid frame checksum',
  'frame decryption failed',
  'frame decompression failed',
  'invalid frame',
  'Connection refused',
  'Connection reset by peer',
  'Connection timed out',
  'Host not found (non-authoritative), try again later',
}

-- Each case shows a status, as the login module or the demo module sets it.
local cases = {}
for _, reason in ipairs(REASONS) do
  for _, inGame in ipairs({ false, true }) do
    cases[#cases + 1] = {
      name = (inGame and 'lost: ' or 'failed: ') .. reason,
      show = function() Login.showConnectionError(reason, inGame) end,
    }
  end
end
for _, text in ipairs({
  'Logging in needs a game server: none is set up yet.',
  "Accounts are made on the game's website.",
  'Logged out.',
  'Already in the game.',
  'Type any account name: the demo server takes every one.',
  'Demo server at 127.0.0.1:65535: any account logs in.',
  'Logging in to 127.0.0.1:65535 ...',
  'The server refused the login: The character is banned. You can log in again.',
}) do
  cases[#cases + 1] = { name = text, show = function() Login.setStatus(text) end }
end
-- The server's refusal is any text the server sends: a long one without spaces, and one
-- longer than the window keeps.
cases[#cases + 1] = {
  name = 'a refusal of one long word',
  server = true,
  show = function()
    Login.setStatus('The server refused the login: ' .. string.rep('x', 200) .. '. You can log in again.')
  end,
}
cases[#cases + 1] = {
  name = 'a refusal of 60000 bytes',
  server = true,
  show = function() Login.setStatus('The server refused the login: ' .. string.rep('banned ', 8571) .. '.') end,
}
-- Refusals of many short lines, each under the byte cut: the status keeps its first lines.
local function lines(count, text)
  local parts = {}
  for i = 0, count - 1 do parts[#parts + 1] = text and text or ('line ' .. i) end
  return table.concat(parts, '\n')
end
for _, refusal in ipairs({
  { name = 'a refusal of 25 short lines', text = lines(25) },
  { name = 'a refusal of 30 short lines', text = lines(30) },
  { name = 'a refusal of 300 empty lines', text = lines(300, '') },
  { name = 'a refusal of 10 lines of words', text = lines(10, 'You are banned for ' .. string.rep('words ', 4)) },
}) do
  cases[#cases + 1] = {
    name = refusal.name,
    server = true,
    cut = true,
    show = function()
      Login.setStatus('The server refused the login: ' .. refusal.text .. '. You can log in again.')
    end,
  }
end

-- The window as the module builds it, with its one-line status (after the first layout).
local base, status, oneLine

-- The longest status the module composes of the known texts (the server's refusals aside):
-- it wraps, and the window grew to hold it.
local longest = { length = 0 }
local function finishing()
  T.group('growing and shrinking back')
  T.ok('the longest status wraps: ' .. tostring(longest.text), longest.height and longest.height >= 3 * oneLine,
    tostring(longest.height))
  T.ok('the window grew', longest.window and longest.window.height > base.height)
  Login.setStatus('Logged out.')
  after(4, function()
    T.eq('a short status: the window as built', window:getRect(), base)
    T.eq('one line', status:getHeight(), oneLine)
    g_logger.setOnLog(nil)
    T.eq('nothing logged', complaints, {})
    T.finish()
  end)
end

T.group('the status stays inside the window')
local index = 0
local function nextCase()
  index = index + 1
  local c = cases[index]
  if not c then return finishing() end
  c.show()
  -- The module's handlers must outlive a collection: the window holds them.
  collectgarbage('collect')
  after(4, function()
    local rect = window:getRect()
    local content = window:getPaddingRect()
    local label = status:getRect()
    local text = status:getTextSize()
    local textRect = { x = label.x, y = label.y, width = text.width, height = text.height }
    T.ok(c.name .. ': the label inside the window', inside(label, content),
      describe(label) .. ' in ' .. describe(content))
    T.ok(c.name .. ': the text inside the window', inside(textRect, content),
      describe(textRect) .. ' in ' .. describe(content))
    T.ok(c.name .. ': the window on the screen', inside(rect, g_ui.getRootWidget():getRect()), describe(rect))
    -- The window grew by the lines beyond the first, and keeps its width and middle.
    T.eq(c.name .. ': the window holds the lines', rect.height - label.height, base.height - oneLine)
    T.eq(c.name .. ': the width', rect.width, base.width)
    T.ok(c.name .. ': centred', math.abs((rect.y + rect.height / 2) - (base.y + base.height / 2)) <= 1,
      describe(rect) .. ' against ' .. describe(base))
    -- The link above the status keeps clear of the buttons.
    local link = window:getChildById('createAccountLabel'):getRect()
    local button = window:getChildById('loginButton'):getRect()
    T.ok(c.name .. ': below the buttons', link.y >= button.y + button.height, describe(link))
    -- A text of many lines is cut after its first lines, the last one ending in the dots,
    -- all inside the window.
    local drawn = status:getDrawText()
    local drawnLines = select(2, drawn:gsub('\n', '')) + 1
    T.ok(c.name .. ': at most 12 lines', drawnLines <= 12, tostring(drawnLines))
    if c.cut then
      T.ok(c.name .. ': cut with "..."', drawn:sub(-3) == '...', drawn)
      T.ok(c.name .. ': its first line kept', drawn:find('The server refused the login: ', 1, true) == 1, drawn)
    end
    for _, id in ipairs({ 'accountLabel', 'accountEdit', 'passwordEdit', 'loginButton', 'quitButton' }) do
      local r = window:getChildById(id):getRect()
      T.ok(c.name .. ': ' .. id .. ' on the screen', inside(r, g_ui.getRootWidget():getRect()), describe(r))
    end
    local shown = status:getText()
    if not c.server and #shown > longest.length then
      longest = { length = #shown, text = shown, height = label.height, window = rect }
    end
    nextCase()
  end)
end

if window then
  -- A status of many lines set before the window's first layout is cut at the width the label
  -- takes in it, not at the width it had before.
  Login.setStatus('The server refused the login: ' .. lines(30) .. '. You can log in again.')
  after(4, function()
    local drawn = window:getChildById('statusLabel'):getDrawText()
    T.eq('a status set before the first layout: its first line', drawn:match('^[^\n]*'),
      'The server refused the login: line 0')
    T.eq('a status set before the first layout: its lines', select(2, drawn:gsub('\n', '')) + 1, 12)
    Login.setStatus('Not connected')
    after(4, function()
      base = window:getRect()
      status = window:getChildById('statusLabel')
      oneLine = status:getHeight()
      T.eq('the window as login.wyui sizes it', base.height, 236)
      T.eq('its first status is one line', status:getDrawText(), 'Not connected')
      -- The client's window as it opens, at its smallest size: every case must fit in it.
      local screen = g_ui.getRootWidget():getRect()
      T.eq('the client window at its smallest size', { screen.width, screen.height }, { 600, 480 })
      nextCase()
    end)
  end)
else
  T.finish()
end
