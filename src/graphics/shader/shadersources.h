#pragma once

#include <string_view>

// The painter's GLSL snippets. A stage's shader is made by joining two snippets; the precision
// words vanish on desktop GL through the defines put in front of every source.
namespace shaders {

extern const std::string_view texturedVertexMain;
extern const std::string_view plainVertexMain;
extern const std::string_view positionVertex;
extern const std::string_view opacityFragmentMain;
extern const std::string_view textureTimesColorFragment;
// A whole fragment shader: the texel as it is (what texture times colour gives for opaque white
// at full opacity, with less work per pixel).
extern const std::string_view textureCopyFragment;
extern const std::string_view solidColorFragment;
extern const std::string_view colorWhereVisibleFragment;
// The colour where the texel is the mask colour that MASK_CHANNEL names (1 red, 2 green,
// 3 blue, 4 yellow) or opaque white (a mask separated by colour beforehand), nothing
// elsewhere; a "#define MASK_CHANNEL n" line goes first.
extern const std::string_view outfitMaskFragment;
// The light layer's programs: the vertex stage of every lit program (the textured one's outputs,
// plus the light map's coordinates and the target position), the fragment mains of the lit
// programs (opacity, then light; the texel as it is, then light) and the light factor they call:
// the light map's texel. With a "#define LIGHT_RECT" line first, the factor is the texel inside
// the layer's rectangle and white outside it; without it, for draws that lie inside the
// rectangle, it spares every pixel that test.
extern const std::string_view litVertexShader;
extern const std::string_view litOpacityFragmentMain;
extern const std::string_view litTextureCopyFragment;
extern const std::string_view lightFactorFragment;
// A whole fragment shader: the light map's texel, opaque (the multiply takes the colour only).
extern const std::string_view lightTexelFragment;
extern const std::string_view lineVertexShader;
extern const std::string_view lineFragmentShader;

} // namespace shaders
