T.group('g_ui')
local root = g_ui.getRootWidget()
T.eq('the root', root:getId(), 'root')
local loaded = g_ui.loadUI('/ui/panel.wyui', root)
local displayed = g_ui.displayUI('/ui/panel.wyui')
for _, case in ipairs({
  { 'loadUI builds the main widget', loaded and loaded:getId(), 'suitePanel' },
  { 'displayUI builds the same', displayed and displayed:getId(), 'suitePanel' },
  { 'both under the root', { loaded:getParent(), displayed:getParent() }, { root, root } },
  { 'with the same size', displayed:getSize(), loaded:getSize() },
  { 'and the same children', displayed:getChildCount(), loaded:getChildCount() },
  { 'displayed last', root:getLastChild(), displayed },
}) do
  T.eq(case[1], case[2], case[3])
end
loaded:destroy()
displayed:destroy()

T.group('g_ui lookups that give nil')
for _, case in ipairs({
  { 'a missing layout file', function() return g_ui.loadUI('/ui/none.wyui', root) end },
  { 'no widget is dragged', g_ui.getDraggingWidget },
  { 'no widget is pressed', g_ui.getPressedWidget },
  { 'an unknown style', function() return g_ui.getStyle('NoSuchStyle') end },
}) do
  T.eq(case[1], case[2](), nil)
end

T.group('g_ui grab flags')
local w = UIWidget.create()
root:addChild(w)
for _, case in ipairs({
  { 'nothing grabbed', function() end, false, false },
  { 'mouse grabbed', function() w:grabMouse() end, true, false },
  { 'keyboard grabbed too', function() w:grabKeyboard() end, true, true },
  { 'mouse given back', function() w:ungrabMouse() end, false, true },
  { 'keyboard given back', function() w:ungrabKeyboard() end, false, false },
}) do
  case[2]()
  T.eq(case[1], { g_ui.isMouseGrabbed(), g_ui.isKeyboardGrabbed() }, { case[3], case[4] })
end
w:destroy()
g_ui.setDebugBoxesDrawing(true)
T.eq('debug boxes', g_ui.isDrawingDebugBoxes(), true)
g_ui.setDebugBoxesDrawing(false)

T.group('g_ui styles and widgets')
local made = g_ui.createWidget('UIWidget', root)
T.eq('createWidget', made and made:getParent(), root)
made:destroy()
local fromString = g_ui.loadUIFromString('UIWidget\n  id: fromString\n  text: hi\n', root)
T.eq('loadUIFromString', { fromString:getId(), fromString:getText() }, { 'fromString', 'hi' })
fromString:destroy()
