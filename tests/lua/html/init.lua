-- Script suite of g_html and the document helpers of UIWidget, run by quillon with this folder
-- as its data directory. A small stub library stands in for the data directory's hooks.

dofile('/harness.lua')

g_ui.importStyle('/styles.wyui')
created = {}
function UIWidget:onCreateByHTML(tag) table.insert(created, tag) end

local function ids(widget)
  local out = {}
  for _, child in ipairs(widget:getChildren()) do table.insert(out, child:getId()) end
  return table.concat(out, ' ')
end

T.group('g_html.load')
local id = g_html.load('suite', 'page.html', nil)
T.ok('an id', id > 0)
local box = g_html.getRootWidget(id)
T.eq('the root widget', box and box:getId(), 'box')
T.eq('under the UI root', box:getParent(), g_ui.getRootWidget())
T.eq('one widget per element and text', #created, 5)
T.eq('a white-space file gives 0', g_html.load('suite', 'blank.html', box), 0)
T.raises('a missing file', "unable to open file '/modules/suite/none.html'", g_html.load, 'suite', 'none.html', box)
T.eq('an unknown id builds nothing', g_html.createWidgetFromHTML('<p></p>', box, 9999), nil)
T.eq('getRootWidget of an unknown id', g_html.getRootWidget(9999), nil)

T.group('document helpers')
box:prepend('<p id="first">x</p>')
box:prepend('<p id="zero">y</p>')
box:append('<p id="last">z</p>')
T.eq('two prepends, then an append after them', ids(box), 'zero first a b last')
T.eq('querySelector', box:querySelector('#b'), box:getChildById('b'))
T.eq('querySelectorAll with no match is an empty table', box:querySelectorAll('span'), {})
T.eq('querySelectorAll finds the ps', #box:querySelectorAll('p'), 5)
T.eq('remove counts the widgets it destroyed', box:remove('#a, #nothing, span'), 1)
T.eq('remove left the others', ids(box), 'zero first b last')
local only = box:html('<span id="only">s</span>')
T.eq('html replaces the children', ids(box), 'only')
T.eq('html returns the new widget', only, box:getChildById('only'))
T.eq('a widget not built from HTML inserts nothing', g_ui.getRootWidget():append('<p></p>'), nil)
T.eq('and removes nothing', g_ui.getRootWidget():remove('p'), 0)
local plain = g_ui.createWidget('UIWidget', g_ui.getRootWidget())
g_ui.createWidget('UIWidget', plain):setId('inner')
T.eq('html on it gives nil', plain:html('<p></p>'), nil)
T.eq('and keeps its children', ids(plain), 'inner')
T.ok('html on the root keeps the document', not g_ui.getRootWidget():html('<p></p>') and not box:isDestroyed())
plain:destroy()

T.group('g_html.destroy')
g_html.destroy(id)
T.ok('the widgets went', box:isDestroyed())
g_html.destroy(id)
T.eq('a second destroy does nothing', g_html.getRootWidget(id), nil)

T.finish()
