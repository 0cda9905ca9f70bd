-- The login window: the account field takes the focus, Tab moves to the hidden password field,
-- and Enter or the button logs in. The password never leaves its field here.
Login = {}

local window
local newsPanel
local newsDocument = 0

-- The span is underlined only while the pointer is on it: 0x01 leads the span text otherwise.
local CREATE_ACCOUNT = 'No account yet? [text-event]%sCreate account[/text-event]'

-- The status shows at most this many lines: the window, 236 pixels high with one line, then
-- stays inside the client's window at its smallest (600x480) for lines of up to 22 pixels.
local MAX_STATUS_LINES = 12
local OVERFLOW = '...'

-- The text the status was last given, before any cut, and the label's width when it was shown.
local statusText = ''
local statusWidth

local function lineCount(text)
  return select(2, text:gsub('\n', '')) + 1
end

-- Shows `text` in the label, wrapped at its width; of a text of more lines it keeps the longest
-- start that still fits in them with "..." after it.
local function showStatus(label, text)
  statusWidth = label:getWidth()
  label:setText(text)
  if lineCount(label:getDrawText()) <= MAX_STATUS_LINES then return end
  local fits, overflows = 0, #text
  while overflows - fits > 1 do
    local middle = math.floor((fits + overflows) / 2)
    label:setText(text:sub(1, middle) .. OVERFLOW)
    if lineCount(label:getDrawText()) <= MAX_STATUS_LINES then fits = middle else overflows = middle end
  end
  label:setText(text:sub(1, fits) .. OVERFLOW)
end

local function setStatus(text)
  statusText = text
  showStatus(window:getChildById('statusLabel'), text)
end

-- Another module that knows a game server sets Login.onLogIn(account, password): it logs in
-- and returns the status to show.
local function logIn()
  if Login.onLogIn then
    local account = window:getChildById('accountEdit'):getText()
    local password = window:getChildById('passwordEdit'):getText()
    setStatus(Login.onLogIn(account, password) or '')
    return
  end
  setStatus('Logging in needs a game server: none is set up yet.')
end

function Login.setStatus(text)
  if window then setStatus(text) end
end

-- What to do after a failed login, by its reason: a login block the server's key cannot hold
-- (the game's text for it, src/protocol/sessionerror.cpp) is mended in the login fields; for
-- every other reason the server may be the wrong one or not there.
local LOGIN_ADVICE = {
  ["the account name or password is too long for the server's key"] =
    'Use a shorter account name or password, then log in again.',
}
local ADDRESS_ADVICE = 'Check the server\'s address, then log in again.'

-- A game module's session ended on a connection error (the error's text, as the game raises
-- it): lost when the game had started, otherwise the login failed. Either way the user can
-- log in again.
function Login.showConnectionError(reason, inGame)
  reason = tostring(reason):gsub('^%u', string.lower)
  if inGame then
    Login.setStatus('Connection lost: ' .. reason .. '. You can log in again.')
  else
    Login.setStatus('Could not log in: ' .. reason .. '. ' .. (LOGIN_ADVICE[reason] or ADDRESS_ADVICE))
  end
end

-- Hides the window and the news while the game runs, and shows them again after it.
function Login.setVisible(visible)
  for _, widget in ipairs({ window, newsPanel }) do
    widget:setVisible(visible)
  end
  if visible and window then window:getChildById('accountEdit'):focus() end
end

function Login.init()
  window = g_ui.displayUI('/login/login.wyui')
  if not window then
    g_logger.error('login: the login window could not be built')
    return
  end

  statusText = window:getChildById('statusLabel'):getText()

  window.onKeyPress = function(self, key)
    if key == 5 then -- Enter: the single-line fields leave it to the window
      logIn()
      return true
    end
    return false
  end
  window:getChildById('loginButton').onClick = function()
    logIn()
    return true
  end
  window:getChildById('quitButton').onClick = function()
    g_app.exit()
    return true
  end

  local createAccount = window:getChildById('createAccountLabel')
  createAccount:setText(string.format(CREATE_ACCOUNT, '\1'))
  createAccount.onTextHoverChange = function(self, text, hovered)
    self:setText(string.format(CREATE_ACCOUNT, hovered and '' or '\1'))
  end
  createAccount.onTextClick = function(self, text)
    setStatus('Accounts are made on the game\'s website.')
  end
  window:getChildById('accountEdit'):focus()

  -- The status wraps at the window's inner width below the rest: after each layout of its
  -- children the window ends its bottom padding below the status's last line, so that it grows
  -- and shrinks with the lines.
  window.onLayoutUpdate = function(self)
    local label = self:getChildById('statusLabel')
    -- The cut depends on the width the status wraps at.
    if label:getWidth() ~= statusWidth then showStatus(label, statusText) end
    local status = label:getRect()
    local rect = self:getRect()
    self:resize(rect.width, status.y + status.height + self:getPaddingBottom() - rect.y)
  end

  -- The news: an HTML document of this module in a bare panel left of the window. The panel
  -- grows and shrinks with the screen, and the page is laid out anew at each change.
  newsPanel = g_ui.createWidget('UIWidget', g_ui.getRootWidget())
  if newsPanel then
    newsPanel:setId('newsPanel')
    newsPanel:setRect({ x = 8, y = 8, width = 234, height = 200 })
    newsPanel:setMarginLeft(8)
    newsPanel:setMarginTop(8)
    newsPanel:setMarginRight(158)
    -- Anchor edges: top 1, left 3, right 4, horizontal centre 6.
    newsPanel:addAnchor(3, 'parent', 3)
    newsPanel:addAnchor(1, 'parent', 1)
    newsPanel:addAnchor(4, 'parent', 6)
    local ok, result = pcall(g_html.load, 'login', 'news.html', newsPanel)
    if ok then
      newsDocument = result
      newsPanel.onGeometryChange = function(self, newRect, oldRect)
        local page = g_html.getRootWidget(newsDocument)
        if page and oldRect.width ~= newRect.width then
          page:setWidth('100%')
        end
      end
    else
      g_logger.error('login: the news could not be built: ' .. tostring(result))
    end
  end
end

function Login.terminate()
  if newsDocument ~= 0 then
    g_html.destroy(newsDocument)
    newsDocument = 0
  end
  if newsPanel then
    newsPanel:destroy()
    newsPanel = nil
  end
  if window then
    window:destroy()
    window = nil
  end
end
