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
extern const std::string_view solidColorFragment;
extern const std::string_view colorWhereVisibleFragment;
extern const std::string_view lineVertexShader;
extern const std::string_view lineFragmentShader;

} // namespace shaders
