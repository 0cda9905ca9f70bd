-- The login window: the account field takes the focus, Tab moves to the hidden password field,
-- and Enter (or the button) logs in, which for now greets the account in the status line. The
-- password never leaves its field here.
Login = {}

local window

-- The window is built through the g_ui and UIWidget script functions; without them the module
-- stays idle.
local function uiAvailable()
  return g_ui and g_ui.displayUI and g_ui.importStyle and UIWidget and UIWidget.getChildById
end

local function logIn()
  local account = window:getChildById('accountEdit'):getText()
  window:getChildById('statusLabel'):setText('Welcome, ' .. account)
end

function Login.init()
  if not uiAvailable() then return end
  g_fonts.importFont('/fonts/quillon-8x12')
  g_ui.importStyle('/styles/10-basics.wyui')
  g_ui.importStyle('/styles/20-windows.wyui')
  window = g_ui.displayUI('/login/login.wyui')
  if not window then return end
  window.onKeyPress = function(self, key)
    if key == 5 then -- Enter: the single-line fields leave it to the window
      logIn()
      return true
    end
    return false
  end
  window:getChildById('loginButton').onClick = function() logIn() return true end
  window:getChildById('quitButton').onClick = function() g_app.exit() return true end
  window:getChildById('accountEdit'):focus()
end

function Login.terminate()
  if window then
    window:destroy()
    window = nil
  end
end
