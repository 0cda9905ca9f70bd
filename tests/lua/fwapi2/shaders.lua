T.group('shader classes')
T.eq('PainterShaderProgram chains to LuaObject', PainterShaderProgram.__baseName, 'LuaObject')
T.eq('ShaderProgram', ShaderProgram.__baseName, 'LuaObject')
T.eq('no create', { ShaderProgram.create, PainterShaderProgram.create }, {})
T.eq('ShaderProgram has no names', PainterShaderProgram.addMultiTexture ~= nil and ShaderProgram.addMultiTexture, nil)

T.group('g_shaders')
T.eq('unknown program', g_shaders.getShader('suite none'), nil)
if not QLN_PASS then return end

local fragment = [[
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
uniform float u_ItemId;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color * u_ItemId; }
]]
g_shaders.createShader('suite plain')
g_shaders.createFragmentShaderFromCode('suite code', fragment)
g_shaders.createFragmentShaderFromCode('suite broken', 'this is no shader')
g_shaders.createFragmentShader('suite file', '/suite', true)
-- Relative to this script, which runs on the logic thread, not on the main thread that loads it.
g_shaders.createFragmentShader('suite relative', 'suite.frag', false)
T.eq('programs are made on the main thread', g_shaders.getShader('suite plain'), nil)
QLN_PASS()
local plain = g_shaders.getShader('suite plain')
T.ok('createShader', plain ~= nil)
T.eq('a PainterShaderProgram', plain and plain:getClassName(), 'PainterShaderProgram')
T.ok('createFragmentShaderFromCode', g_shaders.getShader('suite code') ~= nil)
T.ok('createFragmentShader', g_shaders.getShader('suite file') ~= nil)
T.ok('a file name relative to the calling script', g_shaders.getShader('suite relative') ~= nil)
T.eq('a program that does not compile is not kept', g_shaders.getShader('suite broken'), nil)
T.eq('the same program each time', g_shaders.getShader('suite code'), g_shaders.getShader('suite code'))

g_shaders.setupItemShader('suite code')
g_shaders.setupOutfitShader('suite code')
g_shaders.setupMountShader('suite code')
g_shaders.setupMapShader('suite code')
g_shaders.setupItemShader('suite none')
QLN_PASS()
T.eq('setupItemShader finds the uniform', QLN_INSPECT('itemuniform', 'suite code'), true)

g_shaders.addMultiTexture('suite code', '/tile')
g_shaders.getShader('suite file'):addMultiTexture('/tile')
g_shaders.getShader('suite file'):addMultiTexture('/missing')
T.eq('textures are added on the main thread', QLN_INSPECT('multitextures', 'suite code'), 0)
QLN_PASS()
T.eq('g_shaders.addMultiTexture', QLN_INSPECT('multitextures', 'suite code'), 1)
T.eq('PainterShaderProgram:addMultiTexture', QLN_INSPECT('multitextures', 'suite file'), 1)
T.eq('member on nil is skipped', select('#', PainterShaderProgram.addMultiTexture(nil, '/tile')), 0)

T.eq('clear returns nothing', select('#', g_shaders.clear(1, 2)), 0)
T.ok('cleared only once the main thread runs', g_shaders.getShader('suite plain') == plain)
QLN_PASS()
T.eq('cleared', { g_shaders.getShader('suite plain'), g_shaders.getShader('suite code') }, {})
T.eq('a held program lives on', plain:getClassName(), 'PainterShaderProgram')
