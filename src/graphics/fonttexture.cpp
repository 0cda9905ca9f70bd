#include "graphics/fonttexture.h"

// Textures arrive with the texture manager; until then fonts cannot load.
FontTexture loadFontTexture(const std::string&) { return {}; }
