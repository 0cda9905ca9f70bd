T.group('UIWidget.create')
for _, case in ipairs({
  { 'with a dot', function() return UIWidget.create() end },
  { 'with a colon', function() return UIWidget:create() end },
  { 'with extra arguments', function() return UIWidget.create(1, 2) end },
}) do
  local w = case[2]()
  T.eq(case[1] .. ': a widget', w and w:getClassName(), 'UIWidget')
  T.eq(case[1] .. ': no parent', w:getParent(), nil)
  T.eq(case[1] .. ': own index -1', w:getChildIndex(), -1)
  w:destroy()
end

T.group('child indexes and siblings')
local p = UIWidget.create()
local a, b, c = UIWidget.create(), UIWidget.create(), UIWidget.create()
p:addChild(a)
p:addChild(b)
local other = UIWidget.create()
other:addChild(c)
for _, case in ipairs({
  { 'index of a', p:getChildIndex(a), 1 },
  { 'index of b', p:getChildIndex(b), 2 },
  { 'own index of b', b:getChildIndex(), 2 },
  { 'index of a widget of another parent', p:getChildIndex(c), -1 },
  { 'next of a', a:getNextWidget(), b },
  { 'next of b', b:getNextWidget(), nil },
  { 'previous of a', a:getPrevWidget(), nil },
  { 'previous of b', b:getPrevWidget(), a },
  { 'child -1', p:getChildByIndex(-1), b },
  { 'child 0', p:getChildByIndex(0), nil },
  { 'child 3', p:getChildByIndex(3), nil },
  { 'first child', p:getFirstChild(), a },
  { 'last child', p:getLastChild(), b },
  { 'first child of a leaf', a:getFirstChild(), nil },
  { 'next without a parent', p:getNextWidget(), nil },
  { 'children of a leaf', a:getChildren(), {} },
  { 'reverse children of a leaf', a:getReverseChildren(), {} },
  { 'hasChildren', p:hasChildren(), true },
}) do
  T.eq(case[1], case[2], case[3])
end
local d = UIWidget.create()
p:addChild(d)
T.eq('reverse children', p:getReverseChildren(), { d, b, a })
T.eq('children', p:getChildren(), { a, b, d })
p:destroy()
other:destroy()

T.group('second names')
local w = UIWidget.create()
w:setId('first')
T.eq('setId', w:getId(), 'first')
w:setWidgetId('second')
T.eq('setWidgetId is setId', w:getId(), 'second')
w:rotate(30)
T.eq('rotate', w:getRotation(), 30)
w:setRotation(45)
T.eq('setRotation is rotate', w:getRotation(), 45)
w:setDisabled(true)
T.eq('setDisabled true', w:isEnabled(), false)
w:setDisabled(false)
T.eq('setDisabled false', w:isEnabled(), true)
T.eq('the same function under two names', UIWidget.setId ~= nil and UIWidget.setWidgetId ~= nil, true)
w:destroy()
