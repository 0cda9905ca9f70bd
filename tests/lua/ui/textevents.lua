-- Text-event spans: markup, hit areas and the listener switches. The areas are found by
-- probing getTextByPos along a row, so the font's glyph widths need not be known here.

local root = T.scratch()

local function label(text, listener, rect)
  local w = UIWidget.create()
  root:addChild(w)
  w:setFont('quillon-8x12')
  w:setTextAlign(5) -- top left
  w:setRect(rect or { x = 10, y = 20, width = 300, height = 40 })
  if listener then w:setEventListener(listener) end
  w:setText(text)
  return w
end

-- The runs of x (from left to right) at row y whose getTextByPos is not empty.
local function runs(w, y)
  local found, current = {}, nil
  local r = w:getRect()
  for x = r.x - 2, r.x + r.width + 2 do
    local text = w:getTextByPos({ x = x, y = y })
    if text ~= '' and current and current.text == text and current.last == x - 1 then
      current.last = x
    elseif text ~= '' then
      current = { text = text, first = x, last = x }
      found[#found + 1] = current
    else
      current = nil
    end
  end
  return found
end

local function texts(list)
  local out = {}
  for i, run in ipairs(list) do out[i] = run.text end
  return out
end

T.group('text-event markup')
for _, case in ipairs({
  { 'one span', 'ab [text-event]cd[/text-event] ef', 1, 'ab cd ef', { 'cd' } },
  { 'two spans', '[text-event]one[/text-event] and [text-event]two[/text-event]', 1, 'one and two', { 'one', 'two' } },
  { 'hover listener', 'x [text-event]hover[/text-event]', 2, 'x hover', { 'hover' } },
  { 'no underline byte', 'x [text-event]\1quiet[/text-event] y', 1, 'x quiet y', { 'quiet' } },
  { 'unclosed span stays', 'x [text-event]open', 1, 'x [text-event]open', {} },
  { 'closing marker alone', 'x [/text-event]', 1, 'x [/text-event]', {} },
  { 'without a listener the markers stay', 'ab [text-event]cd[/text-event]', nil, 'ab [text-event]cd[/text-event]', {} },
  { 'nested opening: the inner one starts the span', '[text-event]a[text-event]b[/text-event]', 1, 'a[text-event]b', { 'a[text-event]b' } },
}) do
  local w = label(case[2], case[3])
  T.eq(case[1] .. ': text', w:getText(), case[4])
  T.eq(case[1] .. ': areas', texts(runs(w, 25)), case[5])
  w:destroy()
end

T.group('text-event areas')
local w = label('ab [text-event]cd[/text-event] ef', 1)
local run = runs(w, 25)[1]
T.ok('the span starts after "ab "', run and run.first > 10 + 8)
T.eq('the right edge is inside the area', w:getTextByPos({ x = run.last, y = 25 }), 'cd')
T.eq('one past the right edge is not', w:getTextByPos({ x = run.last + 1, y = 25 }), '')
T.eq('below the line there is nothing', texts(runs(w, 20 + 12)), {})
w:removeEventListener(1)
T.eq('removing the listener drops the areas', texts(runs(w, 25)), {})
T.eq('the text keeps no markers', w:getText(), 'ab cd ef')
w:destroy()

-- A move lands with the geometry event of a later pass.
local moved = label('ab [text-event]cd[/text-event] ef', 1)
root:removeChild(moved)
g_ui.getRootWidget():addChild(moved)
moved:move(50, 100)
T.later(function()
  T.group('text-event areas after a move')
  T.eq('the areas follow the widget', texts(runs(moved, 105)), { 'cd' })
  T.eq('and leave the old place', texts(runs(moved, 25)), {})
  moved:destroy()
end)

w = label('ab [text-event]cd[/text-event]', nil)
w:setEventListener(3)
T.eq('listening for both kinds computes no areas', texts(runs(w, 25)), {})
T.eq('both bits set', { w:hasEventListener(1), w:hasEventListener(2) }, { true, true })
w:setEventListener(1)
T.eq('a bit already set changes nothing', texts(runs(w, 25)), {})
w:setTextOverflowLength(0) -- lays the text out again
T.eq('the next layout finds the span', texts(runs(w, 25)), { 'cd' })
T.eq('and takes the markers out', w:getText(), 'ab cd')
w:destroy()

T.group('a span over two lines')
w = label('[text-event]aaaa bbbb[/text-event]', 1, { x = 10, y = 20, width = 50, height = 40 })
w:setTextWrap(true)
w:setText('[text-event]aaaa bbbb[/text-event]')
T.ok('wrapped', w:getDrawText():find('\n', 1, true) ~= nil, w:getDrawText())
T.eq('first line', texts(runs(w, 25)), { 'aaaa bbbb' })
T.eq('second line', texts(runs(w, 37)), { 'aaaa bbbb' })
w:destroy()

T.group('coloured text with spans')
w = label('', nil)
w:setColoredText('{[text-event]red[/text-event] x, #ff0000} [text-event]plain[/text-event]')
T.eq('markers removed at once, listener or not', w:getText(), 'red x plain')
w:setEventListener(1)
T.eq('each span covers its own characters', texts(runs(w, 25)), { 'red', 'plain' })
w:destroy()

root:destroy()
