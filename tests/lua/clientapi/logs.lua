-- logsOf(f, ...): the messages logged while f runs (a list of texts) and f's pcall results.
-- The logger keeps its recent messages; replaying them before and after tells the new ones.
local function history()
  local lines = {}
  g_logger.setOnLog(function(level, message) lines[#lines + 1] = message end)
  g_logger.fireOldMessages()
  g_logger.setOnLog(nil)
  return lines
end

function logsOf(f, ...)
  local before = #history()
  local results = { pcall(f, ...) }
  local after = history()
  local new = {}
  for i = before + 1, #after do new[#new + 1] = after[i] end
  return new, unpack(results)
end

-- Whether exactly one message was logged and it contains the text.
function loggedOnce(lines, text)
  return #lines == 1 and string.find(lines[1], text, 1, true) ~= nil
end

NIL_OBJECT_WARNING = 'Lua warning: member function call skipped because the passed object is nil'
