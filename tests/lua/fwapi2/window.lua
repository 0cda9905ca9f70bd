T.group('g_window')
T.eq('platform type', g_window.getPlatformType(), 'SDL2-GL')
T.eq('density', g_window.getDisplayDensity(), 1)
if not QLN_PASS then return end

-- Geometry is what the main thread last took from the system, read fresh on every call.
for _, s in ipairs({ { 640, 500 }, { 700, 520 } }) do
  QLN_EVENT('size', s[1], s[2])
  QLN_PASS()
  T.eq('getSize', g_window.getSize(), { width = s[1], height = s[2] })
  T.eq('getWidth and getHeight', { g_window.getWidth(), g_window.getHeight() }, s)
end
QLN_EVENT('moved', 12, 34)
QLN_PASS()
T.eq('getPosition', g_window.getPosition(), { x = 12, y = 34 })
T.eq('getX and getY', { g_window.getX(), g_window.getY() }, { 12, 34 })
T.eq('unmaximized geometry follows', { g_window.getUnmaximizedSize(), g_window.getUnmaximizedPos() },
  { { width = 700, height = 520 }, { x = 12, y = 34 } })

local display = g_window.getDisplaySize()
T.ok('display size', display.width > 0 and display.height > 0, tostring(display.width))
T.eq('display width and height', { g_window.getDisplayWidth(), g_window.getDisplayHeight() },
  { display.width, display.height })

-- A poll asked for by the logic task runs on the main thread.
QLN_EVENT('size', 650, 490)
T.eq('poll returns nothing', select('#', g_window.poll()), 0)
T.eq('poll waits for the main thread', g_window.getSize(), { width = 700, height = 520 })
QLN_PASS()
T.eq('posted poll ran', g_window.getSize(), { width = 650, height = 490 })

-- Window operations wait for the main thread's next pass.
g_window.setTitle('suite title\0hidden')
T.eq('title not yet set', QLN_INSPECT('title') == 'suite title', false)
QLN_PASS()
T.eq('title stops at a zero byte', QLN_INSPECT('title'), 'suite title')

local before = QLN_INSPECT('sdlsize')
g_window.setMinimumSize({ width = 100, height = 80 })
g_window.resize({ width = 90, height = 300 })
QLN_PASS()
T.eq('resize below the minimum is refused', QLN_INSPECT('sdlsize'), before)
g_window.resize({ width = 320, height = 200 })
T.eq('resize waits', QLN_INSPECT('sdlsize'), before)
QLN_PASS()
T.eq('resize', QLN_INSPECT('sdlsize'), { width = 320, height = 200 })
g_window.move({ x = 5, y = 6 })
QLN_PASS()

g_window.setClipboardText('suite clip')
QLN_PASS()
T.eq('clipboard', g_window.getClipboardText(), 'suite clip')

g_window.hide()
T.eq('still visible until the main thread hides it', g_window.isVisible(), true)
QLN_PASS()
T.eq('hidden', g_window.isVisible(), false)
g_window.show()
QLN_PASS()
T.eq('shown', g_window.isVisible(), true)

QLN_EVENT('focus')
QLN_PASS()
T.eq('focus', g_window.hasFocus(), true)
QLN_EVENT('blur')
QLN_PASS()
T.eq('focus lost', g_window.hasFocus(), false)
QLN_EVENT('focus')
QLN_PASS()

QLN_EVENT('motion', 40, 50)
QLN_PASS()
T.eq('mouse position', g_window.getMousePosition(), { x = 40, y = 50 })

-- Keys: the key table holds codes 0 to 150; any other code is never pressed.
QLN_EVENT('keydown', 4, 97, 0x40) -- A with left Ctrl
QLN_PASS()
T.eq('key pressed', g_window.isKeyPressed(65), true)
T.eq('other key', g_window.isKeyPressed(66), false)
T.eq('modifiers', g_window.getKeyboardModifiers(), 1)
for _, code in ipairs({ 151, 200, 255 }) do
  T.eq('key ' .. code .. ' outside the table', g_window.isKeyPressed(code), false)
end
QLN_EVENT('keyup', 4, 97, 0)
QLN_PASS()
T.eq('key released', { g_window.isKeyPressed(65), g_window.getKeyboardModifiers() }, { false, 0 })

-- Mouse buttons: 0 asks for any button, n for bit n alone.
local function buttons(codes)
  local r = {}
  for _, c in ipairs(codes) do r[#r + 1] = g_window.isMouseButtonPressed(c) end
  return r
end
local probe = { 0, 1, 2, 3, 31, 32, 40, 255 }
T.eq('no button', buttons(probe), { false, false, false, false, false, false, false, false })
QLN_EVENT('buttondown', 3) -- right
QLN_PASS()
T.eq('right button', buttons(probe), { true, false, true, false, false, false, false, false })
T.eq('g_mouse.isPressed agrees', { g_mouse.isPressed(0), g_mouse.isPressed(1), g_mouse.isPressed(2) },
  { true, false, true })
QLN_EVENT('buttondown', 1) -- left
QLN_PASS()
T.eq('left and right', buttons(probe), { true, true, true, false, false, false, false, false })
QLN_EVENT('buttonup', 3)
QLN_EVENT('buttonup', 1)
QLN_PASS()
T.eq('released', buttons(probe), { false, false, false, false, false, false, false, false })

-- Flags set on the caller's thread, work posted.
g_window.setFullscreen(true)
T.eq('fullscreen', g_window.isFullscreen(), true)
QLN_PASS()
g_window.setFullscreen(false)
T.eq('windowed', g_window.isFullscreen(), false)
QLN_PASS()
g_window.setVerticalSync(true)
T.eq('vertical sync', QLN_INSPECT('vsync'), true)
g_window.setVerticalSync(false)
T.eq('vertical sync off', QLN_INSPECT('vsync'), false)
g_window.setIcon('/tile')
local shown = QLN_INSPECT('cursorcount')
g_window.hideMouse()
T.eq('hideMouse', QLN_INSPECT('cursorcount'), shown - 1)
g_window.showMouse()
T.eq('showMouse', QLN_INSPECT('cursorcount'), shown)
g_window.setMouseCursor(-1)
g_window.restoreMouseCursor()
QLN_PASS()
T.eq('posted work ran without errors', QLN_INSPECT('errors'), 0)

-- A hidden window remembers maximizing for its next show.
g_window.hide()
QLN_PASS()
g_window.maximize()
QLN_PASS()
T.eq('maximized', g_window.isMaximized(), true)
