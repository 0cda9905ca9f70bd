-- The layouts, UITextEdit and UIQrCode. A text edit stands in for a plain widget where a layout
-- needs a parent.

T.group('layouts')
local parent = UITextEdit.create()
local vertical = UIVerticalLayout.create(parent)
local horizontal = UIHorizontalLayout.create(parent)
local grid = UIGridLayout.create(parent)
local anchors = UIAnchorLayout.create(parent)
T.eq('classes and bases', { vertical:getClassName(), UIVerticalLayout.__baseName, UIBoxLayout.__baseName,
  UIGridLayout.__baseName, UIAnchorLayout.__baseName, UILayout.__baseName },
  { 'UIVerticalLayout', 'UIBoxLayout', 'UILayout', 'UILayout', 'UILayout', 'LuaObject' })
T.ok('parent', vertical:getParentWidget() == parent)
T.eq('no parent', UIVerticalLayout.create(nil):getParentWidget(), nil)
T.eq('isUIBoxLayout', { vertical:isUIBoxLayout(), horizontal:isUIBoxLayout(), grid:isUIBoxLayout(),
  anchors:isUIBoxLayout() }, { true, true, false, false })
T.eq('kinds', { vertical:isUIVerticalLayout(), horizontal:isUIHorizontalLayout(), anchors:isUIAnchorLayout(),
  vertical:isUIHorizontalLayout(), grid:isUIAnchorLayout() }, { true, true, true, false, false })
T.eq('isUIGridLayout through both tables', { UIGridLayout.isUIGridLayout(grid), UILayout.isUIGridLayout(grid),
  UILayout.isUIGridLayout(vertical) }, { true, true, false })
T.ok('the grid row is its own entry', rawget(UIGridLayout, 'isUIGridLayout') ~= nil)

local passes = 0
parent.onLayoutUpdate = function() passes = passes + 1 end
vertical:update()
T.eq('an update reaches the parent', passes, 1)
vertical:disableUpdates()
vertical:disableUpdates()
vertical:update()
vertical:enableUpdates()
vertical:update()
T.eq('updates nest', { passes, vertical:isUpdateDisabled() }, { 1, true })
vertical:enableUpdates()
vertical:update()
T.eq('as many enables run again', { passes, vertical:isUpdateDisabled() }, { 2, false })
vertical:enableUpdates()
vertical:enableUpdates()
T.eq('extra enables stay at 0', vertical:isUpdateDisabled(), false)
vertical:disableUpdates()
T.eq('one disable after extra enables disables', vertical:isUpdateDisabled(), true)
vertical:enableUpdates()

-- A setter during the update schedules a later update instead of nesting.
local nested, updatingInside = 0, nil
parent.onLayoutUpdate = function()
  nested = nested + 1
  updatingInside = grid:isUpdating()
  if nested == 1 then grid:setCellSize({ width = 30, height = 20 }) end
end
grid:update()
T.eq('no nested update', { nested, updatingInside, grid:isUpdating() }, { 1, true, false })
T.eq('the value is stored', grid:getCellSize(), { width = 30, height = 20 })
parent.onLayoutUpdate = nil

grid:setCellWidth(44)
T.eq('setCellWidth changes the width only', grid:getCellSize(), { width = 44, height = 20 })
grid:setCellHeight(7)
T.eq('setCellHeight changes the height only', grid:getCellSize(), { width = 44, height = 7 })
grid:setNumColumns(3)
grid:setNumLines(65537)
grid:setCellSpacing(2)
T.eq('grid values', { grid:getNumColumns(), grid:getNumLines(), grid:getCellSpacing() }, { 3, 1, 2 })
vertical:setAlignBottom(true)
T.eq('align bottom', vertical:isAlignBottom(), true)
local detached = UIGridLayout.create(nil)
detached:setCellSize({ width = 1, height = 1 })
T.eq('a layout without parent stores its values', detached:getCellSize(), { width = 1, height = 1 })
detached:setParent(parent)
T.ok('setParent', detached:getParentWidget() == parent)

T.group('UITextEdit')
local e = UITextEdit.create(1, 2)
T.eq('create', { e:getClassName(), UITextEdit.__baseName, e:getCursorPos(), e:hasSelection() },
  { 'UITextEdit', 'UIWidget', 0, false })
T.eq('defaults', { e:isEditable(), e:isSelectable(), e:isCursorVisible(), e:isChangingCursorImage(),
  e:isTextHidden(), e:isShiftNavigation(), e:isMultiline(), e:getMaxLength() },
  { true, true, true, true, false, false, false, 0 })
e:appendText('hello world')
T.eq('appendText', { e:getDisplayedText(), e:getCursorPos() }, { 'hello world', 11 })
e:selectAll()
T.eq('selectAll', { e:getSelectionStart(), e:getSelectionEnd(), e:getSelection() }, { 0, 11, 'hello world' })
e:clearSelection()
T.eq('clearSelection', e:hasSelection(), false)
e:setMaxLength(3)
T.eq('setMaxLength does not cut', { e:getDisplayedText(), e:getMaxLength() }, { 'hello world', 3 })
e:appendText('x')
T.eq('but refuses more', e:getDisplayedText(), 'hello world')
e:setMaxLength(0)

-- The switch setters touch only their bit: nothing is laid out or redisplayed.
e:setSelection(0, 5)
for _, switch in ipairs({ 'Multiline', 'Editable', 'Selectable', 'CursorVisible', 'ShiftNavigation' }) do
  local getter = switch == 'CursorVisible' and 'isCursorVisible' or ('is' .. switch)
  local before = e[getter](e)
  e['set' .. switch](e, not before)
  T.eq(switch .. ' flips', e[getter](e), not before)
  e['set' .. switch](e, before)
end
e:setChangeCursorImage(false)
T.eq('setChangeCursorImage', e:isChangingCursorImage(), false)
T.eq('the flags left the rest alone', { e:getSelection(), e:getCursorPos(), e:getDisplayedText() },
  { 'hello', 11, 'hello world' })
e:setTextHidden(true)
T.eq('setTextHidden redisplays', { e:getDisplayedText(), e:hasSelection() }, { '***********', false })
e:selectAll()
T.eq('a hidden text is not copied or cut', { e:copy(), e:cut(), e:getDisplayedText() }, { '', '', '***********' })
e:setTextHidden(false)
e:setSelection(6, 11)
T.eq('cut', { e:cut(), e:getDisplayedText(), e:getCursorPos() }, { 'world', 'hello ', 6 })
T.eq('cut without a selection', { e:cut(), e:getDisplayedText() }, { '', 'hello ' })
e:setValidCharacters('abc')
e:paste('abd')
T.eq('valid characters', e:getDisplayedText(), 'hello ')
e:setValidCharacters('')
e:setSelectionColor('#ff0000')
T.eq('selection colour', e:getSelectionColor(), tocolor('#ff0000'))
T.eq('no size before a rectangle', { e:getTextVirtualSize(), e:getTextTotalSize() },
  { { width = -1, height = -1 }, { width = -1, height = -1 } })
T.eq('nil object', UITextEdit.getTextVirtualSize(nil), { width = -1, height = -1 })
T.eq('getTextPos without glyphs', e:getTextPos({ x = 5, y = 5 }), 0)

T.group('UIQrCode')
local q = UIQrCode.create()
T.eq('create', { q:getClassName(), UIQrCode.__baseName, q:getCode(), q:getCodeBorder() },
  { 'UIQrCode', 'UIWidget', '', 1 })
q:setCodeBorder(2)
T.eq('border before a code', { q:getCode(), q:getCodeBorder() }, { '', 2 })
q:setCode('HELLO', 4)
T.eq('setCode keeps the stored border', { q:getCode(), q:getCodeBorder() }, { 'HELLO', 2 })
q:setCodeBorder(4)
T.eq('setCodeBorder stores it', { q:getCode(), q:getCodeBorder() }, { 'HELLO', 4 })
q:setCode('', 1)
T.eq('an empty code', q:getCode(), '')
