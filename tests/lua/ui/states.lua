T.group('onEnabled')
local w = UIWidget.create()
local seen = {}
w.onEnabled = function(self, enabled) seen[#seen + 1] = enabled end
w:disable()
w:disable()
T.eq('one event for two disables', seen, { false })
w:setEnabled(true)
w:enable()
T.eq('one more for the enable', seen, { false, true })

T.group('16-bit and flag accessors')
for _, case in ipairs({
  { 'auto-repeat delay 70000', function() w:setAutoRepeatDelay(70000) return w:getAutoRepeatDelay() end, 4464 },
  { 'auto-repeat delay 500', function() w:setAutoRepeatDelay(500) return w:getAutoRepeatDelay() end, 500 },
  { 'hasEventListener(0)', function() w:setEventListener(3) return w:hasEventListener(0) end, false },
  { 'hasEventListener shares a bit', function() return w:hasEventListener(6) end, true },
  { 'removeEventListener', function() w:removeEventListener(1) return w:hasEventListener(1) end, false },
  { 'clipping is the flag off HTML', function() w:setClipping(true) return w:isClipping() end, true },
  { 'clipping cleared', function() w:setClipping(false) return w:isClipping() end, false },
  { 'setVisible without an argument hides', function() w:setVisible() return w:isExplicitlyVisible() end, false },
  { 'isHovered of a widget nobody points at', function() return w:isHovered(true) end, false },
  { 'isChildHovered', function() return w:isChildHovered() end, false },
}) do
  T.eq(case[1], case[2](), case[3])
end
w:destroy()

T.group('display and setConditionIf')
local root = T.scratch()
local d = UIWidget.create()
root:addChild(d)
T.eq('inline at first', d:getDisplay(), 2)
for _, case in ipairs({
  -- condition or display, display after, visible after
  { 'false hides', function() d:setConditionIf(false) end, 0, false },
  { 'true restores', function() d:setConditionIf(true) end, 2, true },
  { 'block', function() d:setDisplay(1) end, 1, true },
  { 'false again', function() d:setConditionIf(false) end, 0, false },
  { 'false twice keeps the saved kind', function() d:setConditionIf(false) end, 0, false },
  { 'and true shows the widget again', function() d:setConditionIf(true) end, 1, true },
  { 'true on a displayed widget', function() d:setConditionIf(true) end, 1, true },
  { 'display none hides', function() d:setDisplay(0) end, 0, false },
  { 'leaving none shows', function() d:setDisplay(4) end, 4, true },
}) do
  case[2]()
  T.eq(case[1], { d:getDisplay(), d:isExplicitlyVisible() }, { case[3], case[4] })
end
d:hide()
T.eq('hidden with a display kind is effectively visible', d:isEffectivelyVisible(), true)
d:setDisplay(0)
T.eq('hidden with display none is not', d:isEffectivelyVisible(), false)
root:destroy()
