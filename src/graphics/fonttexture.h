#pragma once

#include <memory>
#include <string>

#include "core/geometry.h"

class Texture;

struct FontTexture
{
    std::shared_ptr<Texture> texture;
    Size size;
};

// The glyph texture of `file`, without smoothing, its upload handed to the main thread; no
// texture when the file cannot be loaded.
FontTexture loadFontTexture(const std::string& file);
