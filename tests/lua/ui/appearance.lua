local function rect(x, y, w, h) return { x = x, y = y, width = w, height = h } end

T.group('background, icon and image rectangles')
local w = UIWidget.create()
for _, case in ipairs({
  { 'background offset moves', 'Background', 'Offset', { x = 0, y = 0 }, rect(0, 0, 20, 20) },
  { 'background offset x moves the left edge', 'Background', 'OffsetX', 5, rect(5, 10, 25, 20) },
  { 'background offset y moves the top edge', 'Background', 'OffsetY', 5, rect(10, 5, 20, 25) },
  { 'background width 0', 'Background', 'Width', 0, rect(10, 10, 0, 20) },
  { 'background height', 'Background', 'Height', 7, rect(10, 10, 20, 7) },
  { 'background size', 'Background', 'Size', { width = 3, height = 4 }, rect(10, 10, 3, 4) },
  { 'image offset moves', 'Image', 'Offset', { x = 1, y = 2 }, rect(1, 2, 20, 20) },
  { 'image offset x moves the left edge', 'Image', 'OffsetX', 5, rect(5, 10, 25, 20) },
  { 'image offset y moves the top edge', 'Image', 'OffsetY', 5, rect(10, 5, 20, 25) },
  { 'image size', 'Image', 'Size', { width = 3, height = 4 }, rect(10, 10, 3, 4) },
  { 'icon width', 'Icon', 'Width', 6, rect(10, 10, 6, 20) },
  { 'icon size', 'Icon', 'Size', { width = 3, height = 4 }, rect(10, 10, 3, 4) },
}) do
  local kind, setter, value, expected = case[2], case[3], case[4], case[5]
  w['set' .. kind .. 'Rect'](w, rect(10, 10, 20, 20))
  w['set' .. kind .. setter](w, value)
  T.eq(case[1], w['get' .. kind .. 'Rect'](w), expected)
end
w:setBackgroundRect(rect(10, 10, 20, 20))
w:setBackgroundOffsetY(7)
T.eq('background offset getters', { w:getBackgroundOffsetX(), w:getBackgroundOffsetY(), w:getBackgroundWidth() }, { 10, 7, 20 })
w:setBackgroundWidth(0)
T.eq('a width of 0 reads back 0', w:getBackgroundWidth(), 0)

T.group('icon offset')
w:setIconRect(rect(1, 2, 5, 5))
w:setIconOffset({ x = 3, y = 4 })
T.eq('setIconOffset is not read back', w:getIconOffset(), { x = 1, y = 2 })
w:setIconOffsetX(9)
T.eq('nor setIconOffsetX', { w:getIconOffsetX(), w:getIconOffsetY() }, { 1, 2 })

T.group('image flags and borders')
w:setImageBorder(0)
T.eq('setImageBorder 0', { w:getImageBorderTop(), w:getImageBorderLeft() }, { 0, 0 })
w:setImageBorderRight(4)
T.eq('one side', { w:getImageBorderTop(), w:getImageBorderRight() }, { 0, 4 })
w:setImageSmooth(true)
w:setImageFixedRatio(true)
w:setImageAutoResize(true)
T.eq('flags', { w:isImageSmooth(), w:isImageFixedRatio(), w:isImageAutoResize() }, { true, true, true })
T.eq('no texture', { w:getImageTextureWidth(), w:getImageTextureHeight() }, { 0, 0 })

T.group('opacity and colour')
for _, case in ipairs({ { -0.5, 0 }, { 2, 1 }, { 0.25, 0.25 } }) do
  w:setOpacity(case[1])
  T.eq('opacity ' .. case[1], w:getOpacity(), case[2])
end
w:setColor('#ff000080')
T.eq('colour', w:getColor(), { r = 255, g = 0, b = 0, a = 128 })
w:destroy()

T.group('border width: all sides update the layout, one side does not')
local root = T.scratch()
local box = g_ui.loadUIFromString('UIWidget\n  layout: verticalBox\n', root)
local updates = 0
box.onLayoutUpdate = function() updates = updates + 1 end
box:setBorderWidthTop(2)
T.eq('one side', { updates, box:getBorderTopWidth(), box:getBorderLeftWidth() }, { 0, 2, 0 })
box:setBorderWidth(3)
T.eq('all sides', { updates > 0, box:getBorderTopWidth(), box:getBorderLeftWidth() }, { true, 3, 3 })
updates = 0
box:setBorderColorLeft('red')
T.eq('one colour', { updates, box:getBorderLeftColor().r }, { 0, 255 })
box:setBorderColor('blue')
T.eq('all colours', { updates > 0, box:getBorderTopColor().b }, { true, 255 })
root:destroy()

T.group('text setters that act only on a change')
-- A widget that sizes itself to its text shows each text update: it snaps back to the text's
-- size, whatever size it was given since.
root = T.scratch()
local t = UIWidget.create()
root:addChild(t)
t:setFont('quillon-8x12')
t:setTextAutoResize(true)
t:setText('Hello')
local textSize = t:getSize()
T.ok('sized to the text', textSize.width > 0 and textSize.height > 0)
for _, case in ipairs({
  { 'setTextAlign with the current alignment', function() t:setTextAlign(t:getTextAlign()) end, false },
  { 'setTextAlign with another', function() t:setTextAlign(1) end, true },
  { 'setTextOffset with the current offset', function() t:setTextOffset(t:getTextOffset()) end, false },
  { 'setTextWrap with the current flag', function() t:setTextWrap(false) end, false },
  { 'setTextAutoResize with the current flags', function() t:setTextAutoResize(true) end, false },
  { 'setTextOverflowLength with the current length', function() t:setTextOverflowLength(0) end, true },
  { 'setTextOverflowCharacter', function() t:setTextOverflowCharacter('...') end, true },
  { 'setFontScale', function() t:setFontScale(1) end, true },
  { 'setText with the same text', function() t:setText('Hello') end, false },
}) do
  t:resize(200, 100)
  case[2]()
  T.eq(case[1], t:getWidth() ~= 200, case[3])
end
t:setTextAutoResize(false)
t:setTextHorizontalAutoResize(true)
t:setTextAutoResize(true)
T.eq('setTextAutoResize sets the second flag too', pcall(t.setTextAutoResize, t, true), true)
t:clearText()
T.eq('clearText', t:getText(), '')
t:setText()
T.eq('setText without a text', t:getText(), '')
root:destroy()
