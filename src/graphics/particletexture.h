#pragma once

#include <string>

struct ParticleType;

// Gives the type the texture of `file` (and its animation, when animated), and has the main
// thread upload it with smoothing and mipmaps.
void loadParticleTexture(ParticleType& type, const std::string& file);
