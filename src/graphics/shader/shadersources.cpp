/*
 * Holds the painter's GLSL as raw string constants. Most come in pairs: a "main" piece declares
 * and calls calculatePosition, calculatePixel or lightFactor, and another piece defines it, so one
 * vertex main joins positionVertex and one fragment main joins a pixel piece. Uniform and
 * attribute names match those PainterShaderProgram binds and looks up. The rest are whole shaders.
 */
#include "graphics/shader/shadersources.h"

namespace shaders {

// The coordinate is treated as the 2D point (s, t, 1) so that the matrix can translate as well as
// scale. With 1/256 on the first two diagonal entries, (128, 64) maps to (0.5, 0.25).
const std::string_view texturedVertexMain = R"glsl(
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TextureMatrix;
varying highp vec2 v_TexCoord;
highp vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
}
)glsl";

const std::string_view plainVertexMain = R"glsl(
highp vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
}
)glsl";

// The vertex goes through transform and then projection as (x, y, 1). The product's third
// component becomes clip z, and w is fixed at 1.
const std::string_view positionVertex = R"glsl(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
highp vec4 calculatePosition()
{
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)glsl";

// Opacity scales alpha only, and the colour channels stay as calculatePixel returned them.
const std::string_view opacityFragmentMain = R"glsl(
uniform lowp float u_Opacity;
lowp vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)glsl";

// A texel (1, 1, 1, 1) times u_Color (1, 0, 0, 0.5) gives half-transparent red.
const std::string_view textureTimesColorFragment = R"glsl(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel()
{
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)glsl";

const std::string_view textureCopyFragment = R"glsl(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main()
{
    gl_FragColor = texture2D(u_Tex0, v_TexCoord);
}
)glsl";

const std::string_view solidColorFragment = R"glsl(
uniform lowp vec4 u_Color;
lowp vec4 calculatePixel()
{
    return u_Color;
}
)glsl";

// Texels with alpha above 0.01 are drawn flat in u_Color, and the rest come out fully transparent,
// giving a silhouette of the visible part.
const std::string_view colorWhereVisibleFragment = R"glsl(
uniform vec4 u_Color;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0.0, 0.0, 0.0, 0.0);
}
)glsl";

// A channel counts as on above 0.5. With no MASK_CHANNEL or another value, yellow (red and green
// on) is the target. For example, texel (0.9, 0.8, 0.1, 1) hits by default but not for channel 1.
const std::string_view outfitMaskFragment = R"glsl(
uniform vec4 u_Color;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    vec4 t = texture2D(u_Tex0, v_TexCoord);
    bvec3 on = greaterThan(t.rgb, vec3(0.5));
#if MASK_CHANNEL == 1
    bool hit = on.r && !on.g && !on.b;
#elif MASK_CHANNEL == 2
    bool hit = !on.r && on.g && !on.b;
#elif MASK_CHANNEL == 3
    bool hit = !on.r && !on.g && on.b;
#else
    bool hit = on.r && on.g && !on.b;
#endif
    // A mask already separated by colour (a creature texture's slot) is opaque white.
    if ((hit || all(on)) && t.a > 0.01)
        return u_Color;
    return vec4(0.0, 0.0, 0.0, 0.0);
}
)glsl";

// v_Position is the transformed position before projection. The light map coordinates come from
// u_LightMatrix applied to that same point, not to the projected one.
const std::string_view litVertexShader = R"glsl(
attribute highp vec2 a_Vertex;
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
uniform highp mat3 u_TextureMatrix;
uniform highp mat3 u_LightMatrix;
varying highp vec2 v_TexCoord;
varying highp vec2 v_LightCoord;
varying highp vec2 v_Position;
void main()
{
    gl_Position = vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
    highp vec2 position = (u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy;
    v_LightCoord = (u_LightMatrix * vec3(position, 1.0)).xy;
    v_Position = position;
}
)glsl";

// Opacity scales alpha first, and light then scales only rgb, so light never changes transparency.
const std::string_view litOpacityFragmentMain = R"glsl(
uniform lowp float u_Opacity;
lowp vec4 calculatePixel();
lowp vec3 lightFactor();
void main()
{
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
    gl_FragColor.rgb *= lightFactor();
}
)glsl";

const std::string_view litTextureCopyFragment = R"glsl(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
lowp vec3 lightFactor();
void main()
{
    gl_FragColor = texture2D(u_Tex0, v_TexCoord);
    gl_FragColor.rgb *= lightFactor();
}
)glsl";

// step(e, x) is 1 when x >= e, so inside is 1 only for left <= x < right and top <= y < bottom.
// With a rectangle of (0, 0, 100, 50), the position (100, 10) gives inside.x = 0 and so white.
const std::string_view lightFactorFragment = R"glsl(
varying highp vec2 v_LightCoord;
uniform sampler2D u_LightMap;
#ifdef LIGHT_RECT
varying highp vec2 v_Position;
// Left, top, right and bottom edges (the last two exclusive) in target pixels.
uniform highp vec4 u_LightRect;
#endif
lowp vec3 lightFactor()
{
    lowp vec3 light = texture2D(u_LightMap, v_LightCoord).rgb;
#ifdef LIGHT_RECT
    highp vec2 inside = step(u_LightRect.xy, v_Position) * (vec2(1.0) - step(u_LightRect.zw, v_Position));
    return mix(vec3(1.0), light, inside.x * inside.y);
#else
    return light;
#endif
}
)glsl";

const std::string_view lightTexelFragment = R"glsl(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main()
{
    gl_FragColor = vec4(texture2D(u_Tex0, v_TexCoord).rgb, 1.0);
}
)glsl";

// Unlike positionVertex, only xy of the product is kept, and both z and w are fixed at 1.
const std::string_view lineVertexShader = R"glsl(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)glsl";

// A flat u_Color, with no opacity uniform.
const std::string_view lineFragmentShader = R"glsl(
uniform vec4 u_Color;
void main()
{
    gl_FragColor = u_Color;
}
)glsl";

} // namespace shaders
