#include "graphics/particletexture.h"

#include "graphics/particletype.h"

// Textures arrive with the texture manager; until then a textured type draws filled rectangles.
void loadParticleTexture(ParticleType&, const std::string&) {}
