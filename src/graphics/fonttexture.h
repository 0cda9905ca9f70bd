#pragma once

#include <memory>
#include <string>

class Texture;
class Image;

struct FontTexture
{
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Image> image; // the decoded sheet, for measuring glyphs
};

// The glyph texture of `file` from the texture manager, without smoothing, its upload handed
// to the main thread; no texture when the file cannot be loaded.
FontTexture loadFontTexture(const std::string& file);
