T.group('StaticText, AnimatedText')

local WHITE = { r = 255, g = 255, b = 255, a = 255 }

local text = StaticText.create()
T.eq('a new text is white', text:getColor(), WHITE)
T.eq('create drops its arguments', StaticText.create('x', 5):getColor(), WHITE)
text:setColor({ r = 10, g = 20, b = 30, a = 40 })
T.eq('setColor', text:getColor(), { r = 10, g = 20, b = 30, a = 40 })

-- The speaker and mode of the first message hold the text; another speaker or mode is refused.
local speech = StaticText.create()
local steps = {
  { 'the first message from anyone', 'Ann', 1, true },
  { 'another speaker', 'Bob', 1, false },
  { 'another mode', 'Ann', 3, false },
  { 'the same speaker and mode', 'Ann', 1, true },
}
for _, step in ipairs(steps) do
  T.eq('addMessage: ' .. step[1], speech:addMessage(step[2], step[3], 'hello'), step[4])
end
-- More than ten messages drop the oldest; the text still takes more.
local many = StaticText.create()
local taken = 0
for i = 1, 14 do
  if many:addMessage('Ann', 1, 'line ' .. i) then taken = taken + 1 end
end
T.eq('a long talk is taken whole', taken, 14)
local lines, ok, added = logsOf(StaticText.addMessage, nil, 'Ann', 1, 'x')
T.ok('addMessage on nil warns and gives false', ok and loggedOnce(lines, NIL_OBJECT_WARNING) and added == false)

text:setText('plain')
lines, ok = logsOf(text.setFont, text, 'no-such-font')
T.ok('an unknown font is logged', ok and #lines == 1 and string.find(lines[1], 'no-such-font', 1, true) ~= nil,
     table.concat(lines, '|'))

-- Animated texts come from the program; on nil the empty values hold.
local defaults = { { 'getText', '' }, { 'getOffset', { x = 0, y = 0 } }, { 'getColor', WHITE } }
for _, case in ipairs(defaults) do
  local result
  lines, ok, result = logsOf(AnimatedText[case[1]], nil)
  T.ok('AnimatedText:' .. case[1] .. ' on nil warns', ok and loggedOnce(lines, NIL_OBJECT_WARNING))
  T.eq('AnimatedText:' .. case[1] .. ' on nil', result, case[2])
end
lines, ok, added = logsOf(StaticText.getColor, nil)
T.eq('StaticText:getColor on nil is white', added, WHITE)
T.eq('AnimatedText has no create', AnimatedText.create, nil)
