-- Entry script of the default data directory.
g_logger.info("init.lua: data directory loaded")

-- The fonts under /fonts, then the look of every window: the style files under /styles, both
-- in the order of their names (the first font imported after the default one becomes the
-- widgets' default until g_gameConfig.loadFonts names one).
if g_fonts then
  local fonts = g_resources.listDirectoryFiles('/fonts')
  table.sort(fonts)
  for _, file in ipairs(fonts) do
    local name = file:match('^(.*)%.wyfont$')
    if name then g_fonts.importFont('/fonts/' .. name) end
  end
  -- The fonts the game setup names for creature names, texts over the map and widgets.
  if g_gameConfig then g_gameConfig.loadFonts() end
end
if g_ui then
  local styles = g_resources.listDirectoryFiles('/styles')
  table.sort(styles)
  for _, file in ipairs(styles) do
    if file:match('%.wyui$') then g_ui.importStyle('/styles/' .. file) end
  end
end
-- The project's own cursors (the text fields show "text") and particle effects, before any
-- window that names them.
if g_mouse then g_mouse.loadCursors('/cursors/cursors') end
if g_particles then g_particles.importParticle('/particles/title') end

-- The frame-rate cap: "maxFps" of the player's settings, else of config.ini's [graphics]
-- section, else 60 frames a second. 0 lifts it: the loop then draws as fast as it can.
if g_app then
  local DEFAULT_MAX_FPS = 60
  local function frameRate(text, from)
    if text == nil or text == '' then return nil end
    local fps = tonumber(text)
    if not fps or fps < 0 or fps > 65535 or fps ~= math.floor(fps) then
      g_logger.warning('maxFps of ' .. from .. ' is not a frame rate from 0 to 65535: ' .. text)
      return nil
    end
    return fps
  end
  -- The value of a key of config.ini (names compare without case, as the program reads them).
  local function configIniValue(section, key)
    if not g_resources.fileExists('/config.ini') then return nil end
    local ok, text = pcall(g_resources.readFileContents, '/config.ini')
    if not ok then return nil end
    local current
    for line in text:gmatch('[^\r\n]+') do
      local name = line:match('^%s*%[%s*(.-)%s*%]')
      if name then
        current = name:lower()
      elseif current == section then
        local k, v = line:match('^%s*([^=;#]-)%s*=%s*([^;#]-)%s*$')
        if k and k:lower() == key:lower() then return v end
      end
    end
    return nil
  end
  local settings = g_configs and g_configs.getSettings()
  g_app.setMaxFps(frameRate(settings and settings:getValue('maxFps'), 'the settings')
                  or frameRate(configIniValue('graphics', 'maxFps'), 'config.ini') or DEFAULT_MAX_FPS)
end

-- Modules live one folder below the "modules" folder, which is mounted at the root.
if g_modules and g_resources then
  g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
  g_modules.discoverModules()
  g_modules.autoLoadModules(9999)
end

-- QUILLON_SCREENSHOT=/path/to/file.png saves the window once the first frames are drawn, then
-- closes the client (scripts/screenshot.sh).
local screenshot = os.getenv('QUILLON_SCREENSHOT')
if screenshot and screenshot ~= '' then
  local dir, name = screenshot:match('^(.*)/([^/]+)$')
  if not dir then dir, name = g_resources.getWorkDir(), screenshot end
  if dir == '' then dir = '/' end
  if not g_resources.setWriteDir(dir, false) then
    g_logger.error('screenshot: cannot write to ' .. dir)
    g_app.setExitCode(1)
    g_app.exit()
  else
    local saved = false
    function g_app.onFps()
      if saved then return end
      saved = true
      g_app.doScreenshot(name)
      local waited = 0
      local poll
      poll = g_dispatcher.cycleEvent(function()
        waited = waited + 1
        local written = g_resources.fileExists('/' .. name)
        if not written and waited < 200 then return end
        poll:cancel()
        if not written then
          g_logger.error('screenshot: ' .. screenshot .. ' was not written')
          g_app.setExitCode(1)
        end
        g_app.exit()
      end, 50)
    end
  end
end
