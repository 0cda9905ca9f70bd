Login = {}

local window

-- The span is underlined only while the pointer is on it: 0x01 leads the span text otherwise.
local CREATE_ACCOUNT = 'No account yet? [text-event]%sCreate account[/text-event]'

local function setStatus(text)
  window:getChildById('statusLabel'):setText(text)
end

function Login.init()
  window = g_ui.displayUI('/login/login.wyui')
  if not window then
    g_logger.error('login: the login window could not be built')
    return
  end

  window:getChildById('loginButton').onClick = function()
    setStatus('Logging in needs a game server: none is set up yet.')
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
end

function Login.terminate()
  if window then
    window:destroy()
    window = nil
  end
end
