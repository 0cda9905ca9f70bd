T.group('a nil self: the warning and each default')
for _, case in ipairs({
  { 'getRect', { x = 0, y = 0, width = 0, height = 0 } },
  { 'getParent', nil },
  { 'getChildren', {} },
  { 'getColor', { r = 255, g = 255, b = 255, a = 255 } },
  { 'getId', '' },
  { 'getChildCount', 0 },
  { 'isVisible', false },
  { 'getCenter', { x = 0, y = 0 } },
  { 'getSize', { width = -1, height = -1 } },
  { 'setX', nil },
}) do
  T.eq(case[1] .. ' on nil', UIWidget[case[1]](nil, 5), case[2])
end
-- The log reaches scripts on the next pass.
T.later(function()
  T.group('a nil self: the warnings')
  T.eq('one warning per call, at warning level',
    T.countLogged(3, 'member function call skipped because the passed object is nil'), 10)
end)

T.group('missing, surplus and wrong arguments')
local w = UIWidget.create()
w:setRect({ x = 1, y = 2, width = 3, height = 4 })
w:setX(5, 6)
T.eq('surplus arguments are dropped', w:getX(), 5)
w:setX()
T.eq('a missing number is 0', w:getX(), 0)
w:setVisible()
T.eq('a missing flag is false', w:isExplicitlyVisible(), false)
w:setText('x')
w:setText()
T.eq('a missing text is empty', w:getText(), '')
T.raises('a table for a number', 'attempt to cast', function() w:setX({}) end)
T.raises('a string for a widget', 'attempt to cast', function() w:addChild('child') end)
T.raises('a number for self', 'attempt to cast', function() UIWidget.getId(7) end)
w:destroy()

