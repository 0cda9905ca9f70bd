-- Script suite of the map widget, run by quillon with this folder as its data directory: the
-- names the client registers on UIMap and the seven its start-up adds.

dofile('/harness.lua')

T.logged = {}
g_logger.setOnLog(function(level, message) T.logged[#T.logged + 1] = message end)

local function fresh() return UIMap.create() end

T.group('defaults')
do
  local map = fresh()
  T.eq('zoom', map:getZoom(), 11)
  T.eq('zoom limits', { map:getMaxZoomIn(), map:getMaxZoomOut() }, { 3, 513 })
  T.eq('visible dimension', map:getVisibleDimension(), { width = 15, height = 11 })
  T.ok('keeps the aspect ratio', map:isKeepAspectRatioEnabled())
  T.ok('draws names', map:isDrawingNames())
  T.ok('draws health bars', map:isDrawingHealthBars())
  T.ok('draws the mana bar', map:isDrawingManaBar())
  T.ok('limits the visible dimension', map:isLimitedVisibleDimension())
  T.ok('no limited visible range', not map:isLimitVisibleRangeEnabled())
  T.eq('no camera', map:getCameraPosition(), nil)
  T.eq('floor view mode', map:getFloorViewMode(), 0)
  map:destroy()
end

T.group('zoom')
do
  local map = fresh()
  local changes = {}
  map.onZoomChange = function(self, new, old) changes[#changes + 1] = { new, old } end
  T.eq('setZoom below the limit', map:setZoom(1), false)
  T.eq('stored at the limit', map:getZoom(), 3)
  T.eq('zoomIn at the limit', map:zoomIn(), false)
  T.eq('raises nothing', #changes, 0)
  T.eq('setZoom far out', map:setZoom(1000), false)
  T.eq('stored at the outer limit', map:getZoom(), 513)
  map:setZoom(11)
  T.eq('zoomIn from 11', map:zoomIn(), true)
  T.eq('steps by two', map:getZoom(), 9)
  T.eq('onZoomChange(new, old)', changes, { { 9, 11 } })
  map:setZoom(4)
  map:zoomIn()
  T.eq('one step when two would pass the limit', map:getZoom(), 3)
  map:setZoom(511)
  T.eq('zoomOut from 511', map:zoomOut(), true)
  T.eq('reaches 513', map:getZoom(), 513)
  T.eq('zoomOut at 513', map:zoomOut(), false)
  map:setLimitVisibleDimension(false)
  map:setVisibleDimension({ width = 11, height = 11 })
  map:setZoom(12)
  T.eq('an even zoom at ratio 1 asks for 13 x 13', map:getVisibleDimension(), { width = 13, height = 13 })
  map:destroy()
end

T.group('queries')
do
  local map = fresh()
  map:setCameraPosition({ x = 100, y = 100, z = 7 })
  T.ok('another floor is out of range', not map:isInRange({ x = 100, y = 100, z = 6 }))
  T.eq('a point left of the map has no position', map:getPosition({ x = -5, y = 10 }), nil)
  T.eq('osvSomExterno', map:osvSomExterno(), true)
  map:setCameraPosition({ x = 100, y = 100, z = 0 })
  T.eq('osvCoberto on floor 0', map:osvCoberto(), false)
  map:setDrawLights(false)
  T.ok('setDrawLights(false) switches lights off', not map:isDrawingLights())
  T.eq('setWeather answers true', map:setWeather('clear', 0), true)
  T.eq('setWeatherNow answers true', map:setWeatherNow('clear', 0), true)
  map:destroy()
end

T.group('nil widget')
do
  local before = #T.logged
  T.eq('getVisibleDimension on nil', UIMap.getVisibleDimension(nil), { width = -1, height = -1 })
  T.group('anchor layout')
  T.ok('UIMapAnchorLayout finds the anchor layout names', UIMapAnchorLayout.create ~= nil and
    UIMapAnchorLayout.create == UIAnchorLayout.create)
  T.ok('and its methods', UIMapAnchorLayout.addAnchor == UIAnchorLayout.addAnchor)
  g_dispatcher.scheduleEvent(function()
    T.group('nil widget')
    T.ok('the nil call warned', #T.logged > before)
  end, 10)
end

T.group('shader')
do
  g_shaders.createFragmentShaderFromCode('uimap-test', [[
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); }
]])
  local map = fresh()
  -- Programs are made, and map shaders switched, on the window's thread: later passes see them.
  g_dispatcher.scheduleEvent(function()
    map:setShader('uimap-test', 0, 0)
    g_dispatcher.scheduleEvent(function()
      T.group('shader')
      T.ok('getShader after the window dispatcher ran', map:getShader() ~= nil)
      T.ok('no switch in progress', not map:isSwitchingShader())
      map:destroy()
      T.finish()
    end, 200)
  end, 200)
end
