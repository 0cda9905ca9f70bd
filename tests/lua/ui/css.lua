T.group('CSS keys')
local root = T.scratch()
for _, case in ipairs({
  -- keys, display, clipping
  { 'display: FLEX', 4, false },
  { 'display: none', 0, false },
  { 'display: inline-block', 3, false },
  { 'overflow: auto', 2, false },
  { 'overflow: hidden', 2, true },
  { 'overflow: scroll', 2, true },
  { 'overflow: clip\nflex: 1 1 auto\ngap: 4px', 2, true },
}) do
  local w = g_ui.loadUIFromString('UIWidget\n  ' .. case[1]:gsub('\n', '\n  ') .. '\n', root)
  T.eq(case[1] .. ': display', w and w:getDisplay(), case[2])
  T.eq(case[1] .. ': clipping', w and w:isClipping(), case[3])
end
local bogus = g_ui.loadUIFromString('UIWidget\n  display: Bogus\n', root)
T.eq('an unknown display word keeps the display', bogus and bogus:getDisplay(), 2)
T.later(function()
  T.group('CSS keys: errors')
  T.eq('the display error names the word in lower case', T.countLogged(4, "Invalid display value 'bogus'"), 1)
end)
root:destroy()
