-- The map view's shaders: programs over the map frame buffer that receive the map uniforms.
MapShaders = {}

local SHADERS = {
  { name = 'Map - Nevoa', file = '/shaders/map/nevoa.frag' },
}

function MapShaders.init()
  if not g_shaders then return end
  for _, shader in ipairs(SHADERS) do
    g_shaders.createFragmentShader(shader.name, shader.file, true)
    g_shaders.setupMapShader(shader.name)
  end
end

function MapShaders.terminate()
end
