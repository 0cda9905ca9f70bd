T.group('geometry fixture')
local root = T.scratch()
local w = UIWidget.create()
root:addChild(w)
w:setRect({ x = 10, y = 10, width = 20, height = 20 })
w:setMargin(5)
w:setPadding(5)
for _, case in ipairs({
  { 'getRect', w:getRect(), { x = 10, y = 10, width = 20, height = 20 } },
  { 'getX, getY', { w:getX(), w:getY() }, { 10, 10 } },
  { 'getSize', w:getSize(), { width = 20, height = 20 } },
  { 'getCenter', w:getCenter(), { x = 19, y = 19 } },
  { 'last pixel inside', w:containsPoint({ x = 29, y = 29 }), true },
  { 'one past the right edge', w:containsPoint({ x = 30, y = 29 }), false },
  { 'margin corner', w:containsMarginPoint({ x = 34, y = 34 }), true },
  { 'past the margin', w:containsMarginPoint({ x = 35, y = 34 }), false },
  { 'padding corner', w:containsPaddingPoint({ x = 24, y = 24 }), true },
  { 'past the padding', w:containsPaddingPoint({ x = 25, y = 24 }), false },
  { 'margin rect', w:getMarginRect(), { x = 5, y = 5, width = 30, height = 30 } },
  { 'padding rect', w:getPaddingRect(), { x = 15, y = 15, width = 10, height = 10 } },
  { 'margins', { w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft() }, { 5, 5, 5, 5 } },
  { 'paddings', { w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft() }, { 5, 5, 5, 5 } },
}) do
  T.eq(case[1], case[2], case[3])
end
w:setRect({ x = -3, y = 0, width = 4, height = 1 })
T.eq('centre of -3..0 truncates toward zero', w:getCenter().x, -1)

T.group('intersections that only touch')
w:setRect({ x = 10, y = 10, width = 20, height = 20 })
w:setMargin(0)
w:setPadding(0)
for _, case in ipairs({
  { 'touching the right column', 'intersects', { x = 29, y = 12, width = 5, height = 5 }, true },
  { 'one pixel further right', 'intersects', { x = 30, y = 12, width = 5, height = 5 }, false },
  { 'touching the bottom row', 'intersects', { x = 12, y = 29, width = 5, height = 5 }, true },
  { 'touching the margin', 'intersectsMargin', { x = 29, y = 29, width = 1, height = 1 }, true },
  { 'inside the padding', 'intersectsPadding', { x = 29, y = 29, width = 1, height = 1 }, true },
}) do
  T.eq(case[1], w[case[2]](w, case[3]), case[4])
end
w:setPadding(1)
T.eq('the padding column is outside', w:intersectsPadding({ x = 29, y = 12, width = 5, height = 5 }), false)

T.group('position setters')
for _, case in ipairs({
  { 'setX', function() w:setX(3) end, { x = 3, y = 10 } },
  { 'setY', function() w:setY(4) end, { x = 3, y = 4 } },
  { 'setPosition', function() w:setPosition({ x = 7, y = 8 }) end, { x = 7, y = 8 } },
  { 'setX with two numbers takes the first', function() w:setX(5, 6) end, { x = 5, y = 8 } },
  { 'setX without a number takes 0', function() w:setX() end, { x = 0, y = 8 } },
}) do
  case[2]()
  T.eq(case[1], w:getPosition(), case[3])
end
w:setMinWidth(30)
T.eq('a limit applies at once', w:getWidth(), 30)
T.eq('limits read back', { w:getMinWidth(), w:getMaxWidth(), w:getMinSize() }, { 30, -1, { width = 30, height = -1 } })

T.group('margin auto flags')
local m = g_ui.loadUIFromString('UIWidget\n  margin: 4 auto\n', root)
T.eq('auto margins are 0', { m:getMarginLeft(), m:getMarginRight(), m:getMarginTop() }, { 0, 0, 4 })
root:destroy()
