-- The hooks the HTML layer calls on the widgets of a document. HTML is code-bearing: a
-- document's script, its "on..." attributes and its "{{" expressions run as Lua in the
-- environment of its module, so documents come from the module's own files and outside text
-- only ever reaches them escaped.

local environments = {}

-- One environment per module: reads fall back to the globals, writes stay in it.
local function moduleEnvironment(module)
  local env = environments[module]
  if not env then
    env = setmetatable({}, { __index = _G })
    environments[module] = env
  end
  return env
end

local function compile(module, code, name)
  local chunk, err = loadstring(code, '=' .. module .. ':' .. name)
  if not chunk then
    g_logger.error('html: ' .. err)
    return nil
  end
  setfenv(chunk, moduleEnvironment(module))
  return chunk
end

-- The value of an expression, or nil (with the error logged) when it fails.
local function evaluate(module, expression, self)
  local chunk = compile(module, 'local self = ... return ' .. expression, expression)
  if not chunk then return nil end
  local ok, result = pcall(chunk, self)
  if not ok then
    g_logger.error('html: ' .. tostring(result))
    return nil
  end
  return result
end

function UIWidget:__scriptHtml(module, script, html)
  local chunk = compile(module, 'local self = ... ' .. script, 'script')
  if chunk then
    local ok, err = pcall(chunk, self)
    if not ok then g_logger.error('html: ' .. tostring(err)) end
  end
end

function UIWidget:__applyOrBindHtmlAttribute(name, value, inheritable, module, html)
  if name:sub(1, 1) == '*' then
    local key = name:sub(2)
    local result = evaluate(module, value, self)
    if key == 'text' then
      self:setText(result ~= nil and tostring(result) or '')
    elseif key == 'condition-if' then
      self:setConditionIf(result and true or false)
    elseif key == 'mergeStyle' and type(result) == 'table' then
      self:mergeStyle(result)
    end
    return
  end
  if name == 'text' then
    self:setText(value)
  elseif name == 'title' then
    self.htmlTitle = value
  else
    self.htmlAttributes = self.htmlAttributes or {}
    self.htmlAttributes[name] = value
  end
end

function UIWidget:__childFor(module, expression, html, count)
  local variable, list = expression:match('^%s*([%a_][%w_]*)%s+in%s+(.+)$')
  if not variable then
    g_logger.error('html: "*for" needs "name in list": ' .. expression)
    return
  end
  local items = evaluate(module, list, self)
  if type(items) ~= 'table' then return end
  local env = moduleEnvironment(module)
  for _, item in ipairs(items) do
    local saved = env[variable]
    env[variable] = item
    self:append(html)
    env[variable] = saved
  end
end

function UIWidget:addOptionFromHtml(text, value)
  self.htmlOptions = self.htmlOptions or {}
  table.insert(self.htmlOptions, { text = text, value = value })
  if self.addOption then self:addOption(text, value) end
end

function UIWidget:__onHtmlProcessFinished(inherited)
  self.htmlInherited = inherited
end

-- The widget events an "on..." attribute can take, by the attribute's name: the event field
-- in lower case ("onmouserelease" for onMouseRelease). The attribute's code runs with `self`
-- and the event's arguments as `...`, and its result is the event's. A click is handled
-- unless the code returns false, as a link with an onclick acts on its click.
local events = {}
for _, name in ipairs({ 'onClick', 'onDoubleClick', 'onMousePress', 'onMouseRelease', 'onMouseMove', 'onMouseWheel',
                        'onKeyText', 'onKeyDown', 'onKeyPress', 'onKeyUp', 'onDragEnter', 'onDragLeave', 'onDragMove',
                        'onDrop', 'onHoverChange', 'onFocusChange', 'onChildFocusChange', 'onTextChange',
                        'onTextClick', 'onTextHoverChange', 'onFontChange', 'onCheckChange', 'onEnabled',
                        'onVisibilityChange', 'onGeometryChange', 'onWidthChange', 'onHeightChange', 'onResize',
                        'onLayoutUpdate', 'onStyleApply', 'onIdChange', 'onDestroy' }) do
  events[name:lower()] = name
end
local clicks = { onClick = true, onDoubleClick = true }

local function bindEvent(widget, module, field, attribute, code)
  local chunk = compile(module, 'return function(self, ...) ' .. code .. '\nend', attribute)
  if not chunk then return end
  local handler = chunk()
  widget[field] = function(...)
    local ok, result = pcall(handler, ...)
    if not ok then
      g_logger.error('html: ' .. tostring(result))
      return false
    end
    if clicks[field] then return result ~= false end
    return result
  end
end

function UIWidget:onCreateByHTML(tag, attributes, module, html)
  for name, code in pairs(attributes) do
    local field = events[name:lower()]
    if field and code ~= '' then
      bindEvent(self, module, field, name, code)
    end
  end
end
