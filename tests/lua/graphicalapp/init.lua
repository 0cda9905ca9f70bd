-- Suite of g_app's graphical half (frame rates, flags, scales, screenshots), run by quillon
-- with this folder as its data directory: the screenshots need the running frame loop.

dofile('/harness.lua')

T.group('frame rates')
T.eq('target rate starts at 60', g_app.getTargetFps(), 60)
T.eq('no maximum rate at first', g_app.getMaxFps(), 0)
g_app.setMaxFps(300)
T.eq('setMaxFps', g_app.getMaxFps(), 300)
g_app.setMaxFps()
T.eq('setMaxFps without a rate stores 0', g_app.getMaxFps(), 0)
g_app.setMaxFps(70000)
T.eq('rates are 16-bit', g_app.getMaxFps(), 70000 % 65536)
g_app.setMaxFps(0)
g_app.setTargetFps(30)
T.eq('setTargetFps', g_app.getTargetFps(), 30)
g_app.resetTargetFps()
T.eq('resetTargetFps', g_app.getTargetFps(), 0)
g_app.setTargetFps(60)
T.eq('no frame counted before the loop', g_app.getFps(), 0)
T.eq('processing rate is a count', type(g_app.getProcessingFps()), 'number')

T.group('flags and scales')
T.eq('not inside an input event', g_app.isOnInputEvent(), false)
T.eq('texts drawn by default', g_app.isDrawingTexts(), true)
g_app.setDrawTexts(false)
T.eq('setDrawTexts', g_app.isDrawingTexts(), false)
g_app.setDrawTexts(true)
T.eq('no encrypted data set', g_app.isEncrypted(), false)
T.eq('not scaled at first', g_app.isScaled(), false)
g_app.setHUDScale(2)
T.eq('a HUD scale of 2 scales', g_app.isScaled(), true)
T.eq('the window keeps the scale', g_window.getDisplayDensity(), 2)
g_app.setHUDScale(1)
T.eq('back to 1', g_app.isScaled(), false)
for _, name in ipairs({ 'optimize', 'forceEffectOptimization', 'setDrawEffectOnTop', 'setLoadingAsyncTexture' }) do
  T.ok(name .. ' takes a flag', pcall(g_app[name], false))
end
for _, name in ipairs({ 'setCreatureInformationScale', 'setAnimatedTextScale', 'setStaticTextScale' }) do
  T.ok(name .. ' takes a scale', pcall(g_app[name], 1.5))
end
T.ok('doMapScreenshot without a map does nothing', pcall(g_app.doMapScreenshot, 'map.png'))

-- A PNG file's size from its header: the signature, then the IHDR chunk.
local function pngSize(bytes)
  if bytes:sub(1, 8) ~= '\137PNG\r\n\26\n' or bytes:sub(13, 16) ~= 'IHDR' then return nil end
  local function u32(at)
    local a, b, c, d = bytes:byte(at, at + 3)
    return ((a * 256 + b) * 256 + c) * 256 + d
  end
  return { width = u32(17), height = u32(21) }
end

T.group('screenshots')
local tmp = g_platform.getTempPath():gsub('/*$', '/')
local folder = string.format('qln-shots-%d', g_platform.getProcessId())
local dir = tmp .. folder
local writable = g_resources.setWriteDir(tmp, false) and g_resources.makeDir(folder) and g_resources.setWriteDir(dir, false)
T.ok('write dir', writable, dir)

local shots = { '/screenshot.png', '/named.png' }
local frames = 0
function g_app.onFps(fps)
  frames = frames + 1
  if frames > 1 then return end
  T.ok('frames counted once the loop runs', fps > 0 and g_app.getFps() > 0, fps)
  T.eq('getGraphicsFps is getFps', g_app.getGraphicsFps(), g_app.getFps())
  if not writable then return T.finish() end

  g_app.doScreenshot('')
  g_app.doScreenshot('named.png')
  local waited = 0
  local poll
  poll = g_dispatcher.cycleEvent(function()
    waited = waited + 1
    local ready = g_resources.fileExists(shots[1]) and g_resources.fileExists(shots[2])
    if not ready and waited < 100 then return end
    poll:cancel()
    local window = g_window.getSize()
    for _, shot in ipairs(shots) do
      local ok, bytes = pcall(g_resources.readFileContents, shot)
      T.ok(shot .. ' written', ok, bytes)
      if ok then
        T.eq(shot .. ' has the window size', pngSize(bytes), { width = window.width, height = window.height })
      end
      g_resources.deleteFile(shot)
    end
    g_resources.setWriteDir(tmp, false)
    g_resources.deleteFile('/' .. folder)
    g_resources.removeSearchPath(tmp)
    T.finish()
  end, 50)
end
