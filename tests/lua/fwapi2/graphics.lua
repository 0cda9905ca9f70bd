T.group('g_atlas')
if QLN_SUITE_HOST then
  T.eq('no atlas in either pool', g_atlas.getStats(), 'map=disabled | fg=disabled')
else
  -- Under quillon the draw pools were started with their atlases.
  local stats = g_atlas.getStats()
  T.ok('both pools have an atlas', stats:find('^map=size=') ~= nil and stats:find(' | fg=size=', 1, true) ~= nil, stats)
end

T.group('g_graphics')
if not QLN_PASS then return end
T.eq('viewport', g_graphics.getViewportSize(), { width = 320, height = 240 })
for _, name in ipairs({ 'getVendor', 'getRenderer', 'getVersion' }) do
  local text = g_graphics[name]()
  T.ok(name, type(text) == 'string' and #text > 0, tostring(text))
end
T.eq('the driver texts as read at start', g_graphics.getRenderer(), QLN_INSPECT('renderer'))
